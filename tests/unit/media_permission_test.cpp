/*
 * Tabulates the answer to a page's request for a microphone, camera, screen or other browser
 * feature. The decision takes the window label, the origin that asks, the page the window shows
 * and the feature, and each of the four can refuse by itself. The granted rows come first, and the
 * later groups vary the label, then the origin or page, then the feature.
 */
#include "shell/media_permission.h"

#include <gtest/gtest.h>

#include <string>

#include "case_name.h"

namespace {

using Page = QWebEnginePage;

// An origin has no path, unlike the page address below, so the two can't be compared as whole
// URLs.
const QUrl kApp("quorvale://localhost");
const QUrl kIndex("quorvale://localhost/index.html");

// The origin is the document that asks, which may be a frame, while the page is what the window
// shows. They are separate columns because a foreign frame can sit inside the application's page.
struct Case {
  const char* name;
  std::string label;
  QUrl origin;
  QUrl page;
  Page::Feature feature;
  bool granted;
};

class MediaPermission : public ::testing::TestWithParam<Case> {};

TEST_P(MediaPermission, Decides) {
  const Case& c = GetParam();
  // Both outcomes are explicit policies, so an undecided PermissionUnknown would fail granted and
  // refused rows alike.
  EXPECT_EQ(shell::media_permission(c.label, c.origin, c.page, c.feature),
            c.granted ? Page::PermissionGrantedByUser : Page::PermissionDeniedByUser);
}

// The label is matched exactly, so "Main" gets nothing. An origin with the right scheme is still
// refused for another host, a port or user info, and an empty QUrl stands for the opaque origin.
// The about:blank row has the application's origin but the wrong page, which shows that the origin
// alone doesn't grant.
INSTANTIATE_TEST_SUITE_P(
    Table, MediaPermission,
    ::testing::Values(
        // The call window on the application's own page gets every kind of capture.
        Case{"main microphone", "main", kApp, kIndex, Page::MediaAudioCapture, true},
        Case{"main camera", "main", kApp, kIndex, Page::MediaVideoCapture, true},
        Case{"main microphone and camera", "main", kApp, kIndex, Page::MediaAudioVideoCapture, true},
        Case{"main screen", "main", kApp, kIndex, Page::DesktopVideoCapture, true},
        Case{"main screen with sound", "main", kApp, kIndex, Page::DesktopAudioVideoCapture, true},
        Case{"main deep link page", "main", kApp, QUrl("quorvale://localhost/index.html?x=1#/c/2"), Page::MediaAudioCapture, true},
        // Other windows never capture.
        Case{"splash microphone", "splashscreen", kApp, QUrl("quorvale://localhost/splashscreen.html"), Page::MediaAudioCapture, false},
        Case{"splash screen", "splashscreen", kApp, QUrl("quorvale://localhost/splashscreen.html"), Page::DesktopVideoCapture, false},
        Case{"overlay camera", "annotation", kApp, QUrl("quorvale://localhost/index.html?annotation=a"), Page::MediaVideoCapture, false},
        Case{"overlay screen with sound", "annotation", kApp, kIndex, Page::DesktopAudioVideoCapture, false},
        Case{"label differing in case", "Main", kApp, kIndex, Page::MediaAudioCapture, false},
        Case{"empty label", "", kApp, kIndex, Page::MediaAudioCapture, false},
        // A document that is not ours, in main: a frame from elsewhere, a page that left ours.
        Case{"https frame in main", "main", QUrl("https://example.test"), kIndex, Page::MediaAudioCapture, false},
        Case{"service origin frame", "main", QUrl("http://127.0.0.1:47800"), kIndex, Page::DesktopVideoCapture, false},
        Case{"our scheme on another host", "main", QUrl("quorvale://evil"), kIndex, Page::MediaAudioCapture, false},
        Case{"our scheme with a port", "main", QUrl("quorvale://localhost:8080"), kIndex, Page::MediaAudioCapture, false},
        Case{"our scheme with user info", "main", QUrl("quorvale://x@localhost"), kIndex, Page::MediaAudioCapture, false},
        Case{"opaque origin", "main", QUrl(), kIndex, Page::MediaAudioCapture, false},
        Case{"main showing about:blank", "main", kApp, QUrl("about:blank"), Page::MediaAudioCapture, false},
        Case{"main showing a web page", "main", QUrl("https://example.test"), QUrl("https://example.test/"), Page::MediaVideoCapture, false},
        // What the shell does not hand out through the engine, even to main.
        Case{"main notifications", "main", kApp, kIndex, Page::Notifications, false},
        Case{"main geolocation", "main", kApp, kIndex, Page::Geolocation, false},
        Case{"main mouse lock", "main", kApp, kIndex, Page::MouseLock, false}),
    unit::ByName{});

}  // namespace
