// The application's origin as navigations, the bridge and media permissions see it.
#include "shell/app_origin.h"

#include <gtest/gtest.h>

#include "case_name.h"

namespace {

// The name labels the case, the url is raw text as a page might give it, and the flag is the
// expected decision.
struct Case {
  const char* name;
  const char* url;
  bool ours;
};

class AppOrigin : public ::testing::TestWithParam<Case> {};

TEST_P(AppOrigin, Decides) {
  EXPECT_EQ(shell::is_app_origin(QUrl(QString::fromUtf8(GetParam().url))), GetParam().ours) << GetParam().url;
}

// The refused addresses each differ from the origin in one telling way. With user info the host is
// still localhost, so comparing scheme and host alone would accept it. Without the two slashes,
// "localhost" is a path and the host is empty. A port with digits refuses the address, but a bare
// colon names no port and is accepted, and capitals in the host make no difference.
INSTANTIATE_TEST_SUITE_P(
    Table, AppOrigin,
    ::testing::Values(Case{"the origin", "quorvale://localhost", true},
                      Case{"a page", "quorvale://localhost/index.html", true},
                      Case{"a deep link", "quorvale://localhost/s/studio/c/2?x=1#top", true},
                      Case{"the host in capitals", "quorvale://LOCALHOST/index.html", true},
                      Case{"another host", "quorvale://other/", false},
                      Case{"a subdomain", "quorvale://a.localhost/", false},
                      Case{"a port", "quorvale://localhost:8080/", false},
                      Case{"the empty port is no port", "quorvale://localhost:/", true},
                      Case{"user info", "quorvale://member@localhost/", false},
                      Case{"user and password", "quorvale://a:b@localhost/", false},
                      Case{"no host", "quorvale:/index.html", false},
                      Case{"no authority", "quorvale:localhost", false},
                      Case{"about:blank", "about:blank", false},
                      Case{"the service", "http://127.0.0.1:47800/", false},
                      Case{"https on localhost", "https://localhost/", false},
                      Case{"a file", "file:///etc/passwd", false},
                      Case{"empty", "", false}),
    unit::ByName{});

}  // namespace
