#pragma once
// Files that the application's page saves (a link with a download name, a file the page made).
// Only `main` showing the application's own page saves, and only what comes from the application
// itself (its files and the object URLs its page made) or from the service it talks to; the file goes to the user's download folder
// under a name of its own and the window stays where it was. Everything else is refused and
// logged, and nothing is written.

#include <QUrl>

#include <string_view>

class QWebEngineProfile;

namespace shell {

class WindowRegistry;

// Whether the window `label`, showing `page_url`, may save the file at `address`: an address of
// the application's origin or an object URL one of its documents made, or an http(s) address on
// `service_origin`.
bool download_allowed(std::string_view label, const QUrl& page_url, const QUrl& address, const QUrl& service_origin);

// Answers every download that a page of `profile` starts, by the rule above, into
// QStandardPaths::DownloadLocation (made when it is missing).
void save_page_downloads(QWebEngineProfile& profile, const WindowRegistry& windows, QUrl service_origin);

}  // namespace shell
