#include "shell/clipped_text.h"

#include <algorithm>

namespace shell {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string clip_text(std::string_view text, std::size_t max_chars) {
  if (max_chars == 0) return {};
  // Walks at most max_chars characters: a huge text costs no more than a short one.
  std::size_t end = 0;
  for (std::size_t chars = 0; end < text.size(); ++chars) {
    if (chars == max_chars) {
      // Too long: keep max_chars - 1 characters and the ellipsis.
      std::size_t cut = end;
      do --cut; while (cut > 0 && continues_character(text[cut]));
      return std::string(text.substr(0, cut)) + std::string(kEllipsis);
    }
    ++end;
    while (end < text.size() && continues_character(text[end])) ++end;
  }
  return std::string(text);
}

QString logged_address(const QUrl& url) {
  // Encoded addresses are ASCII, so the prefix is taken before the (possibly huge) whole is copied.
  const QByteArray encoded = url.toEncoded();
  return QString::fromStdString(clip_text(std::string_view(encoded.constData(), static_cast<std::size_t>(
      std::min<qsizetype>(encoded.size(), kLoggedAddressChars + 1))), kLoggedAddressChars));
}

QString logged_text(const QString& text) {
  // Two UTF-16 units per character at most: enough to tell whether it runs past the limit.
  const QString head = text.left(2 * (static_cast<qsizetype>(kLoggedAddressChars) + 1));
  return QString::fromStdString(clip_text(head.toStdString(), kLoggedAddressChars));
}

}  // namespace shell
