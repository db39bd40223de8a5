// Which launch arguments are invite addresses, and the invite page each one opens.
#include "app/invite_link.h"

#include <gtest/gtest.h>

namespace {

// Thirty-two lower-case hexadecimal digits, the form of token that the accepted addresses carry.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// An empty path means that the argument is not an invite, which differs from an invite with an
// empty path.
struct InviteCase {
  const char* name;
  std::string argument;
  std::optional<std::string> path;
};

class InvitePath : public ::testing::TestWithParam<InviteCase> {};

TEST_P(InvitePath, OfArgument) {
  const auto& c = GetParam();
  EXPECT_EQ(app::invite_path_of(QString::fromStdString(c.argument)), c.path);
}

// The result keeps only the path: scheme, host, query and fragment are gone, so the site and the
// loopback service give the same value.
const std::string kPath = std::string("/invite/") + kToken;

INSTANTIATE_TEST_SUITE_P(
    Arguments, InvitePath,
    ::testing::Values(
        InviteCase{"site", std::string("https://quorvale.app/invite/") + kToken, kPath},
        InviteCase{"loopback service", std::string("http://127.0.0.1:47800/invite/") + kToken, kPath},
        InviteCase{"query and fragment aside", std::string("https://quorvale.app/invite/") + kToken + "?from=tg#x", kPath},
        InviteCase{"short token", "https://quorvale.app/invite/0123", std::nullopt},
        InviteCase{"upper-case token", "https://quorvale.app/invite/0123456789ABCDEF0123456789ABCDEF", std::nullopt},
        InviteCase{"encoded slash climbs nowhere", "https://quorvale.app/invite/..%2F..%2Fadmin0123456789abcdef0123", std::nullopt},
        InviteCase{"extra segment", std::string("https://quorvale.app/invite/") + kToken + "/x", std::nullopt},
        InviteCase{"friend link", std::string("https://quorvale.app/friend/") + kToken, std::nullopt},
        InviteCase{"other scheme", std::string("file:///invite/") + kToken, std::nullopt},
        InviteCase{"with a user", std::string("https://me@quorvale.app/invite/") + kToken, std::nullopt},
        InviteCase{"an option", "--disable-gpu", std::nullopt}),
    [](const auto& info) {
      std::string name = info.param.name;
      // GoogleTest accepts only letters, digits and underscores in these names. The cast is needed
      // because std::isalnum is undefined for negative char values.
      for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(InvitePath, FirstInviteAmongTheArguments) {
  // The second argument is an address on the right site without an invite path, so the search has
  // to pass over it instead of stopping at the first URL.
  const QStringList args{"--verbose", "https://quorvale.app/", QString("https://quorvale.app/invite/") + kToken};
  EXPECT_EQ(app::invite_path_in(args), kPath);
  EXPECT_EQ(app::invite_path_in({"--verbose"}), std::nullopt);
}

TEST(InviteWaiting, TakenOnceAndTheNewestWins) {
  app::keep_invite("/invite/aa");
  app::keep_invite(kPath);
  // There is one slot, not a queue: the second keep replaced /invite/aa, and taking empties the
  // slot. The next take therefore finds nothing, and no invite is left for a later test.
  EXPECT_EQ(app::take_invite(), kPath);
  EXPECT_EQ(app::take_invite(), std::nullopt);
}

}  // namespace
