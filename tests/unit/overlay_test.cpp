/*
 * Checks the owner string that travels to the annotation overlay in the query of its page address.
 * One function decides which owners are acceptable, one builds the page address from an owner, and
 * one reads an address back and tells whether it carries a given owner. The builder and the reader
 * must agree, so they are tested together as a round trip before the reader is tested alone on
 * addresses written by hand.
 */
#include "annotation/overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"

namespace {

struct OwnerCase {
  const char* name;
  std::string owner;
  bool valid;
};

class ValidOwner : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(ValidOwner, Decides) {
  EXPECT_EQ(annotation::valid_owner(GetParam().owner), GetParam().valid) << GetParam().name;
}

// An owner may be empty or hold up to 80 bytes of ASCII letters, digits and dashes. The refused
// signs are ones that would change meaning in a query: "a&annotation=b" would add a second pair.
// The NUL case passes its length of 5 because a string built from the bare literal would stop at
// "ab", which is valid.
INSTANTIATE_TEST_SUITE_P(Owners, ValidOwner,
                         ::testing::Values(OwnerCase{"empty", "", true},
                                           OwnerCase{"letters digits dash", "Room-42-abc", true},
                                           OwnerCase{"80 letters", std::string(80, 'a'), true},
                                           OwnerCase{"81 letters", std::string(81, 'a'), false},
                                           OwnerCase{"80 bytes ending in a dash", std::string(79, 'Z') + "-", true},
                                           OwnerCase{"underscore", "room_1", false},
                                           OwnerCase{"space", "room 1", false}, OwnerCase{"plus", "a+b", false},
                                           OwnerCase{"ampersand", "a&annotation=b", false},
                                           OwnerCase{"percent", "a%20b", false}, OwnerCase{"hash", "a#b", false},
                                           OwnerCase{"non-ASCII letter", "caf\xc3\xa9", false},
                                           OwnerCase{"only a non-ASCII letter", "\xc3\xa9", false},
                                           OwnerCase{"NUL byte", std::string("ab\0cd", 5), false}),
                         unit::ByName{});

TEST(OverlayPage, CarriesTheOwnerThatUrlHasOwnerRecognises) {
  for (const std::string& owner : std::vector<std::string>{"", "a", "Room-42", std::string(80, 'x')}) {
    const std::string page = annotation::overlay_page(owner);
    // The owner goes in without any escaping, which works because acceptable owners hold no
    // character that a query treats specially.
    EXPECT_EQ(page, "index.html?annotation=" + owner);
    EXPECT_TRUE(annotation::url_has_owner("quorvale://localhost/" + page, owner)) << owner;
    // One letter more must not match, which rules out a prefix comparison; with the empty owner it
    // also shows that an empty value doesn't match everything.
    EXPECT_FALSE(annotation::url_has_owner("quorvale://localhost/" + page, owner + "x")) << owner;
  }
}

struct UrlCase {
  const char* name;
  const char* url;
  const char* owner;
  bool matches;
};

class UrlHasOwner : public ::testing::TestWithParam<UrlCase> {};

// The reader is not limited to owners that the validity check accepts: some rows use a space, a
// plus or a percent sign to test the decoding.
TEST_P(UrlHasOwner, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(annotation::url_has_owner(c.url, c.owner), c.matches) << c.name << ": " << c.url;
}

// The fragment is cut off first, so a question mark after # starts no query. The rest is split
// into pairs and then decoded, keys as well as values: + becomes a space, %2B a plus, and
// R%6F%6Fm-1 reads Room-1. An incomplete escape such as %2 stays as it is. One matching pair
// anywhere is enough, whatever the others hold. A bare key counts as an empty value, but an
// address without the key doesn't match even the empty owner.
INSTANTIATE_TEST_SUITE_P(
    Queries, UrlHasOwner,
    ::testing::Values(
        UrlCase{"exact", "quorvale://localhost/index.html?annotation=abc", "abc", true},
        UrlCase{"another owner", "quorvale://localhost/index.html?annotation=abd", "abc", false},
        UrlCase{"prefix of the value", "quorvale://localhost/index.html?annotation=abcd", "abc", false},
        UrlCase{"no query", "quorvale://localhost/index.html", "", false},
        UrlCase{"other keys around", "quorvale://localhost/index.html?x=1&annotation=abc&y=2", "abc", true},
        UrlCase{"empty pairs skipped", "quorvale://localhost/index.html?&&annotation=abc&", "abc", true},
        UrlCase{"plus is a space", "quorvale://localhost/index.html?annotation=a+b", "a b", true},
        UrlCase{"plus is not a plus", "quorvale://localhost/index.html?annotation=a+b", "a+b", false},
        UrlCase{"escaped plus", "quorvale://localhost/index.html?annotation=a%2Bb", "a+b", true},
        UrlCase{"escapes decoded", "quorvale://localhost/index.html?annotation=R%6F%6Fm-1", "Room-1", true},
        UrlCase{"escaped key", "quorvale://localhost/index.html?annot%61tion=abc", "abc", true},
        UrlCase{"broken escape kept", "quorvale://localhost/index.html?annotation=a%2", "a%2", true},
        UrlCase{"first pair wins", "quorvale://localhost/index.html?annotation=abc&annotation=zzz", "abc", true},
        UrlCase{"a later matching pair counts too", "quorvale://localhost/index.html?annotation=zzz&annotation=abc",
                "abc", true},
        UrlCase{"fragment is not part of the value", "quorvale://localhost/index.html?annotation=abc#top", "abc", true},
        UrlCase{"fragment text is not the value", "quorvale://localhost/index.html?annotation=abc#top", "abc#top",
                false},
        UrlCase{"query inside the fragment is no query", "quorvale://localhost/index.html#x?annotation=abc", "abc",
                false},
        UrlCase{"key is not a prefix match", "quorvale://localhost/index.html?annotations=abc", "abc", false},
        UrlCase{"empty owner, empty value", "quorvale://localhost/index.html?annotation=", "", true},
        UrlCase{"empty owner, bare key", "quorvale://localhost/index.html?annotation", "", true},
        UrlCase{"empty owner, bare key then more", "quorvale://localhost/index.html?annotation&x=1", "", true},
        UrlCase{"empty owner, real value", "quorvale://localhost/index.html?annotation=abc", "", false},
        UrlCase{"owner, bare key", "quorvale://localhost/index.html?annotation", "abc", false}),
    unit::ByName{});

}  // namespace
