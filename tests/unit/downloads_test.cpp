/*
 * Tabulates which downloads the shell lets through, given the label of the window, the page it
 * shows, the address to be saved and the origin of the service. The conditions hold together: the
 * window must be main, its page must be the application's own, and the address must belong to the
 * application or the service. Most refused cases break just one of them, so a failing case points
 * at the condition that slipped.
 */
#include "shell/downloads.h"

#include <gtest/gtest.h>

#include <string>

#include "case_name.h"

namespace {

const QUrl kIndex("quorvale://localhost/index.html");
const QUrl kService("http://127.0.0.1:47800");
// An object URL carries the origin of the document that made it after "blob:", and that inner
// origin is what the blob cases vary. The outer scheme alone says nothing about who made the data.
const QUrl kBlob("blob:quorvale://localhost/6c1f0a4e-2b7d-4d0e-9a57-1f2e3d4c5b6a");
const QUrl kSigned("http://127.0.0.1:47800/api/uploads/signed/abc?md5=x&expires=9");

// The service is a column of its own because the default-port and host-spelling cases need an
// https origin instead of the loopback one.
struct Case {
  const char* name;
  std::string label;
  QUrl page;
  QUrl address;
  QUrl service;
  bool allowed;
};

class DownloadAllowed : public ::testing::TestWithParam<Case> {};

TEST_P(DownloadAllowed, Decides) {
  const Case& c = GetParam();
  // The arguments are two strings' worth of context and three URLs of the same type, so swapping
  // page, address and service would still compile.
  EXPECT_EQ(shell::download_allowed(c.label, c.page, c.address, c.service), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadAllowed,
    ::testing::Values(
        // What main's page saves: the files it made, its own files, the service's signed links.
        Case{"object URL of the page", "main", kIndex, kBlob, kService, true},
        Case{"object URL on a deep link page", "main", QUrl("quorvale://localhost/index.html?x=1#/c/2"), kBlob, kService, true},
        Case{"a file of the application", "main", kIndex, QUrl("quorvale://localhost/assets/guide.pdf"), kService, true},
        Case{"signed link of the service", "main", kIndex, kSigned, kService, true},
        Case{"service on https with its port written out", "main", kIndex, QUrl("https://quorvale.app:443/f.bin"),
             QUrl("https://quorvale.app"), true},
        Case{"service host in another case", "main", kIndex, QUrl("https://Quorvale.APP/f.bin"), QUrl("https://quorvale.app"), true},
        // No other window saves anything.
        Case{"overlay", "annotation", kIndex, kBlob, kService, false},
        Case{"splash", "splashscreen", QUrl("quorvale://localhost/splashscreen.html"), kBlob, kService, false},
        Case{"a page of no window", "", kIndex, kBlob, kService, false},
        Case{"label in another case", "Main", kIndex, kBlob, kService, false},
        // Main showing something that is not the application.
        Case{"main on about:blank", "main", QUrl("about:blank"), kBlob, kService, false},
        Case{"main on the service", "main", QUrl("http://127.0.0.1:47800/"), kSigned, kService, false},
        Case{"main on our scheme at another host", "main", QUrl("quorvale://evil/index.html"), kBlob, kService, false},
        // Object URLs that documents elsewhere made.
        Case{"object URL of a web page", "main", kIndex, QUrl("blob:https://example.test/6c1f0a4e"), kService, false},
        Case{"object URL of the service", "main", kIndex, QUrl("blob:http://127.0.0.1:47800/6c1f0a4e"), kService, false},
        Case{"object URL of an opaque origin", "main", kIndex, QUrl("blob:null/6c1f0a4e"), kService, false},
        Case{"object URL of our scheme at another host", "main", kIndex, QUrl("blob:quorvale://evil/6c1f0a4e"), kService, false},
        Case{"object URL of our scheme with a port", "main", kIndex, QUrl("blob:quorvale://localhost:8080/6c1f0a4e"), kService, false},
        // Addresses near the service that are not it.
        Case{"another port", "main", kIndex, QUrl("http://127.0.0.1:47801/f.bin"), kService, false},
        Case{"the service's default port instead of its own", "main", kIndex, QUrl("http://127.0.0.1/f.bin"), kService, false},
        Case{"https instead of http", "main", kIndex, QUrl("https://127.0.0.1:47800/f.bin"), kService, false},
        Case{"another host", "main", kIndex, QUrl("http://localhost:47800/f.bin"), kService, false},
        Case{"a host that only starts like it", "main", kIndex, QUrl("https://quorvale.app.evil.test/f.bin"),
             QUrl("https://quorvale.app"), false},
        Case{"credentials in the address", "main", kIndex, QUrl("http://u:p@127.0.0.1:47800/f.bin"), kService, false},
        Case{"a service origin that is no web origin", "main", kIndex, QUrl("ftp://127.0.0.1:47800/f.bin"),
             QUrl("ftp://127.0.0.1:47800"), false},
        // Anything else.
        Case{"data address", "main", kIndex, QUrl("data:text/plain,x"), kService, false},
        Case{"local file", "main", kIndex, QUrl("file:///etc/passwd"), kService, false},
        Case{"web page", "main", kIndex, QUrl("https://example.test/f.bin"), kService, false},
        Case{"no address", "main", kIndex, QUrl(), kService, false}),
    unit::ByName{});

}  // namespace
