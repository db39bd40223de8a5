#include "shell/plugins/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <optional>

#include <unistd.h>

namespace shell {

namespace {
// The hand-over is one line: "reveal", then each argument as a tab and its Base64, so no
// argument's text can end the line or split another.
constexpr const char kHello[] = "reveal";
constexpr const char kAck[] = "ok\n";
constexpr int kHandOverWaitMs = 3000;
// Far above any real command line; a longer line is no launch of ours.
constexpr qint64 kMaxHelloBytes = 64 * 1024;

QByteArray hello_line(const QStringList& arguments) {
  QByteArray line = kHello;
  for (const QString& argument : arguments) line += '\t' + argument.toUtf8().toBase64();
  return line + '\n';
}

std::optional<QStringList> arguments_of(QByteArray line) {
  if (!line.endsWith('\n')) return std::nullopt;
  line.chop(1);
  const QList<QByteArray> parts = line.split('\t');
  if (parts.front() != kHello) return std::nullopt;
  QStringList arguments;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const auto decoded = QByteArray::fromBase64Encoding(parts[i], QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    arguments << QString::fromUtf8(*decoded);
  }
  return arguments;
}
}  // namespace

SingleInstancePlugin::SingleInstancePlugin(SecondLaunch on_second_launch, QStringList own_arguments)
    : on_second_launch_(std::move(on_second_launch)), own_arguments_(std::move(own_arguments)) {}

QString SingleInstancePlugin::socket_path(const std::string& identifier) {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
    // No runtime directory: a private one of our own under the temporary directory.
    dir = QDir::tempPath() + QStringLiteral("/quorvale-%1").arg(getuid());
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  return dir + "/" + QString::fromStdString(identifier) + ".instance";
}

bool SingleInstancePlugin::init(Shell& shell) {
  const QString path = socket_path(shell.config().identifier);

  QLocalSocket probe;
  probe.connectToServer(path);
  if (probe.waitForConnected(1000)) {
    probe.write(hello_line(own_arguments_));
    probe.flush();
    // Whatever the answer, the running instance got the hand-over; this launch ends.
    probe.waitForReadyRead(kHandOverWaitMs);
    probe.disconnectFromServer();
    return false;
  }

  // Nobody answers: whatever socket file is there belongs to an instance that is gone.
  QLocalServer::removeServer(path);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    // Without the socket this instance still runs; later launches simply start on their own.
    server_.reset();
    return true;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this, &shell] {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
      QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      QObject::connect(client, &QLocalSocket::readyRead, client, [this, client, &shell] {
        if (!client->canReadLine()) {
          if (client->bytesAvailable() > kMaxHelloBytes) client->disconnectFromServer();
          return;
        }
        const auto arguments = arguments_of(client->readLine(kMaxHelloBytes + 1));
        if (arguments) on_second_launch_(shell, *arguments);
        client->write(kAck);
        client->flush();
        client->disconnectFromServer();
      });
    }
  });
  return true;
}

}  // namespace shell
