#pragma once
// Which windows may use the microphone, the camera and screen capture. Calls run in `main`, and
// only the application's own pages there may capture; every other window, and any document that
// is not ours (a page that somehow got in, a frame from elsewhere), is refused. The engine waits
// for an answer to every request, so nothing is ever left unanswered: a request that is not
// granted is refused, and the page's promise rejects instead of hanging.

#include <QUrl>
#include <QWebEnginePage>

#include <string_view>

namespace shell {

// What the engine asks for, for a window labelled `label`, from the document at `origin`
// (the requesting frame's origin) while the window shows `page_url`. Media capture is granted to
// `main` showing an application page with the application's origin; everything else is refused.
QWebEnginePage::PermissionPolicy media_permission(std::string_view label, const QUrl& origin, const QUrl& page_url,
                                                  QWebEnginePage::Feature feature);

// Answers every permission request of `page`, which shows the window `label`, by the rule above,
// and lets `main` alone write the clipboard from script (a message's Copy).
void answer_permission_requests(QWebEnginePage& page, std::string label);

}  // namespace shell
