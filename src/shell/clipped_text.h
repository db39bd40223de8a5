#pragma once
// Text a page chose, cut to a length that a log line or a desktop notification can carry. A page
// may send megabytes where a line is expected; what reaches the log or the screen is a bounded
// prefix that says it was cut.

#include <QString>
#include <QUrl>

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

// Enough of an address to recognise it in the log.
inline constexpr std::size_t kLoggedAddressChars = 200;

// At most `max_chars` characters (code points) of the UTF-8 `text`. A longer text is cut at a
// character boundary and ends with "…", which counts as one of the `max_chars`.
std::string clip_text(std::string_view text, std::size_t max_chars);

// An address as the log shows it: encoded, and clipped to kLoggedAddressChars.
QString logged_address(const QUrl& url);
// Any other page-chosen text for the log (a scheme, say), clipped the same way.
QString logged_text(const QString& text);

}  // namespace shell
