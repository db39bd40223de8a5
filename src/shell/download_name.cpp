#include "shell/download_name.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringView>

#include <utility>

namespace shell {

namespace {

// A file name may have 255 bytes; this leaves room for " (9999)" and the ".download" of the
// unfinished file.
constexpr qsizetype kNameBytes = 200;
// An "extension" longer than this is part of the name, not a type worth keeping when cutting.
constexpr qsizetype kExtensionBytes = 32;
constexpr int kVariants = 10000;

bool unsafe(QChar c) {
  return c.category() == QChar::Other_Control || QStringView(u"\\/:*?\"<>|").contains(c);
}

qsizetype utf8_bytes(QStringView text) { return text.toUtf8().size(); }

// "stem" and ".ext" (the last dot on); no extension for a name without a dot.
std::pair<QString, QString> split_name(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= 0) return {name, QString()};
  return {name.left(dot), name.mid(dot)};
}

// The longest prefix of `text` of at most `bytes` UTF-8 bytes that ends between characters.
QString cut_to_bytes(const QString& text, qsizetype bytes) {
  qsizetype end = 0, used = 0;
  while (end < text.size()) {
    const qsizetype step = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
    const qsizetype size = utf8_bytes(QStringView(text).mid(end, step));
    if (used + size > bytes) break;
    used += size;
    end += step;
  }
  return text.left(end);
}

bool taken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();  // a dangling link is a name in use too
}

}  // namespace

QString safe_download_name(const QString& suggested) {
  QString name;
  bool in_unsafe_run = false;
  for (const QChar c : suggested.trimmed()) {
    if (unsafe(c)) {
      if (!in_unsafe_run) name += u'_';
      in_unsafe_run = true;
      continue;
    }
    in_unsafe_run = false;
    // With no separators left ".." cannot climb, but it is not left standing either.
    if (c == u'.' && name.endsWith(u'.')) continue;
    name += c;
  }
  // A leading dot would hide the file from the user, and "." or ".." name no file at all.
  qsizetype start = 0;
  while (start < name.size() && (name.at(start) == u'.' || name.at(start).isSpace())) ++start;
  name = name.mid(start).trimmed();

  if (utf8_bytes(name) > kNameBytes) {
    auto [stem, extension] = split_name(name);
    if (utf8_bytes(extension) > kExtensionBytes) {
      stem = name;
      extension.clear();
    }
    name = cut_to_bytes(stem, kNameBytes - utf8_bytes(extension)).trimmed() + extension;
  }
  return name.isEmpty() || name.startsWith(u'.') ? QStringLiteral("download") + name : name;
}

QString reserve_download_path(const QString& folder, const QString& name) {
  const QDir dir(folder);
  const auto [stem, extension] = split_name(name);
  for (int n = 0; n < kVariants; ++n) {
    const QString path = dir.filePath(n == 0 ? name : stem + QStringLiteral(" (") + QString::number(n) + u')' + extension);
    if (taken(unfinished_download_path(path))) continue;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
    // Not a clash with another file: the folder takes no files at all.
    if (!taken(path)) return {};
  }
  return {};
}

QString unfinished_download_path(const QString& path) { return path + QStringLiteral(".download"); }

}  // namespace shell
