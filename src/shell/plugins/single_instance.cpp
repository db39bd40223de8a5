#include "shell/plugins/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace shell {

namespace {
constexpr const char kHello[] = "reveal\n";
constexpr const char kAck[] = "ok\n";
constexpr int kHandOverWaitMs = 3000;
}  // namespace

SingleInstancePlugin::SingleInstancePlugin(std::function<void(Shell&)> on_second_launch)
    : on_second_launch_(std::move(on_second_launch)) {}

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
    probe.write(kHello);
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
        if (!client->canReadLine()) return;
        const QByteArray line = client->readLine();
        if (line == kHello) on_second_launch_(shell);
        client->write(kAck);
        client->flush();
        client->disconnectFromServer();
      });
    }
  });
  return true;
}

}  // namespace shell
