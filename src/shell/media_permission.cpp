#include "shell/media_permission.h"

#include "shell/app_origin.h"
#include "shell/clipped_text.h"

#include <QDebug>
#include <QWebEngineSettings>

#include <string>

namespace shell {

namespace {

// The window that holds calls: the microphone and camera for the call itself, screen capture
// (with or without the computer's sound) for sharing the screen.
constexpr std::string_view kCallWindow = "main";
// The window whose messages can be copied.
constexpr std::string_view kClipboardWindow = "main";

bool is_media_capture(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture:
    case QWebEnginePage::MediaVideoCapture:
    case QWebEnginePage::MediaAudioVideoCapture:
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
      return true;
    case QWebEnginePage::Notifications:  // notifications go through the shell's own service
    case QWebEnginePage::Geolocation:
    case QWebEnginePage::MouseLock:
      return false;
  }
  return false;
}

}  // namespace

QWebEnginePage::PermissionPolicy media_permission(std::string_view label, const QUrl& origin, const QUrl& page_url,
                                                  QWebEnginePage::Feature feature) {
  const bool granted = is_media_capture(feature) && label == kCallWindow && is_app_origin(origin) && is_app_origin(page_url);
  return granted ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser;
}

void answer_permission_requests(QWebEnginePage& page, std::string label) {
  // The engine refuses screen capture before asking when the page's settings do not allow it, so
  // the call window allows it and leaves the decision to the rule above.
  page.settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, label == kCallWindow);
  // Copying a message's text writes the clipboard through the page's clipboard interface, which
  // the engine refuses unless the page may write it. Only the chat window copies; reading the
  // clipboard from script (JavascriptCanPaste) stays off everywhere, as the engine has it.
  page.settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, label == kClipboardWindow);
  QObject::connect(&page, &QWebEnginePage::featurePermissionRequested, &page,
                   [&page, label = std::move(label)](const QUrl& origin, QWebEnginePage::Feature feature) {
                     const auto policy = media_permission(label, origin, page.url(), feature);
                     if (policy != QWebEnginePage::PermissionGrantedByUser) {
                       qWarning().noquote() << "refused" << QVariant::fromValue(feature).toString() << "to"
                                            << logged_address(origin) << "in window" << QString::fromStdString(label);
                     }
                     page.setFeaturePermission(origin, feature, policy);
                   });
}

}  // namespace shell
