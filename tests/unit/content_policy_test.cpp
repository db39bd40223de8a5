/*
 * Checks how a page gets its content security policy. page_policy joins directives, script hashes
 * and a nonce into one string, and prepare_page escapes that string into a meta element, places it
 * in the HTML and swaps the nonce placeholder for the real nonce. The tests call each step by
 * itself with fixed nonces, so whole strings can be compared. Only the test of new_nonce works
 * with random values, and it checks their form and that two differ.
 */
#include "shell/content_policy.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "case_name.h"

namespace {

using shell::PolicyDirective;

// The directive text between "<name> " and the next "; " (or the end).
std::string directive(const std::string& policy, const std::string& name) {
  // rfind with position 0 tests whether the policy starts with the name, as the first directive
  // has no "; " before it. Elsewhere the "; " in front and the space behind keep the name from
  // matching inside a longer one.
  std::size_t at = policy.rfind(name + " ", 0) == 0 ? 0 : policy.find("; " + name + " ");
  if (at == std::string::npos) return {};
  // Steps over the "; " that was part of the match. In "a-src x; script-src y" the match is at 7,
  // the directive starts at 9, and with no further "; " it runs to the end.
  if (at != 0) at += 2;
  const auto end = policy.find("; ", at);
  return policy.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// script-src stands between other directives, so the tests also show that the order is kept and
// the neighbours are left alone.
const std::vector<PolicyDirective> kDirectives = {
    {"default-src", {"'self'", "https:", "'unsafe-inline'"}},
    {"connect-src", {"'self'", "wss:"}},
    {"worker-src", {"blob:"}},
    {"script-src", {"'self'", "'unsafe-eval'"}},
    {"img-src", {"'self'", "data:"}},
};

// Hashes come with their quotes already on, while the nonce is passed bare and page_policy wraps
// it as 'nonce-...'.
constexpr std::array<std::string_view, 2> kGlobal = {"'sha256-AAAA'", "'sha256-BBBB'"};
constexpr std::array<std::string_view, 1> kPage = {"'sha256-PAGE'"};

// Pins the order within script-src: its own sources, the global hashes, the page's hashes, then
// the nonce.
TEST(PagePolicy, HashesAndNonceGoIntoScriptSrcOnly) {
  const std::string policy = shell::page_policy(kDirectives, kGlobal, kPage, "n0nce==");
  EXPECT_EQ(policy,
            "default-src 'self' https: 'unsafe-inline'; connect-src 'self' wss:; worker-src blob:; "
            "script-src 'self' 'unsafe-eval' 'sha256-AAAA' 'sha256-BBBB' 'sha256-PAGE' 'nonce-n0nce=='; "
            "img-src 'self' data:");
  EXPECT_EQ(policy.find("style-src"), std::string::npos);
}

TEST(PagePolicy, DefaultSrcKeepsUnsafeInlineUsableForStyles) {
  // A nonce or hash in default-src would switch its 'unsafe-inline' off for injected styles.
  const std::string policy = shell::page_policy(kDirectives, kGlobal, kPage, "xyz");
  const std::string def = directive(policy, "default-src");
  EXPECT_EQ(def, "default-src 'self' https: 'unsafe-inline'");
  EXPECT_EQ(def.find("nonce"), std::string::npos);
  EXPECT_EQ(def.find("sha256"), std::string::npos);
}

// Empty hash lists must leave no stray space between the sources and the nonce.
TEST(PagePolicy, WithoutHashesScriptSrcStillGetsTheNonce) {
  const std::string policy = shell::page_policy(kDirectives, {}, {}, "abc");
  EXPECT_EQ(directive(policy, "script-src"), "script-src 'self' 'unsafe-eval' 'nonce-abc'");
}

// What prepare_page must put at the start of <head> for a given policy.
std::string meta_for(const std::string& escaped_policy) {
  // Expects text that is already escaped and does no escaping itself, so a test spells out the
  // escaped form it wants.
  return "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escaped_policy + "\">";
}

struct PageCase {
  const char* name;
  const char* html;
  const char* expected;  // "@META@" stands for the policy element
};

std::string expand(std::string text, const std::string& meta) {
  // Ends only because the inserted element does not contain "@META@" itself; 6 is the length of
  // that marker.
  for (std::size_t at; (at = text.find("@META@")) != std::string::npos;) text.replace(at, 6, meta);
  return text;
}

class PreparePage : public ::testing::TestWithParam<PageCase> {};

TEST_P(PreparePage, PutsThePolicyFirstInHead) {
  const auto& c = GetParam();
  // These pages hold no nonce placeholder, so the rows test only where the element goes.
  const std::string page = shell::prepare_page(c.html, "script-src 'self'", "N1");
  EXPECT_EQ(page, expand(c.expected, meta_for("script-src 'self'"))) << c.name;
}

// A policy in a meta element does not cover what comes before it, so it goes directly after the
// head tag, attributes and letter case aside. "<header>" must not pass for a head. Without a head
// it follows the html tag, and without either it opens the text.
INSTANTIATE_TEST_SUITE_P(
    Placement, PreparePage,
    ::testing::Values(
        PageCase{"plain head", "<!doctype html><html><head><script src=\"/a.js\"></script></head><body></body></html>",
                 "<!doctype html><html><head>@META@<script src=\"/a.js\"></script></head><body></body></html>"},
        PageCase{"head with attributes",
                 "<html lang=\"en\"><head lang=\"en\" data-x=\"1\"><title>t</title></head></html>",
                 "<html lang=\"en\"><head lang=\"en\" data-x=\"1\">@META@<title>t</title></head></html>"},
        PageCase{"upper-case head", "<HTML><HEAD><TITLE>t</TITLE></HEAD></HTML>",
                 "<HTML><HEAD>@META@<TITLE>t</TITLE></HEAD></HTML>"},
        PageCase{"header text before head", "<html><!-- <header> --><head><script></script></head></html>",
                 "<html><!-- <header> -->"
                 "<head>@META@<script></script></head></html>"},
        PageCase{"header element and no head", "<html lang=\"en\"><body><header>x</header></body></html>",
                 "<html lang=\"en\">@META@<body><header>x</header></body></html>"},
        PageCase{"fragment without html or head", "<script>1</script>", "@META@<script>1</script>"}),
    unit::ByName{});

// Placeholders are replaced in script text as well as in attributes, and two in a row both go,
// giving "Zm9vZm9v".
TEST(PreparePageNonce, ReplacesEveryPlaceholder) {
  const std::string html =
      "<html><head><style nonce=\"__QUORVALE_NONCE__\"></style>"
      "<script nonce=\"__QUORVALE_NONCE__\">var n='__QUORVALE_NONCE____QUORVALE_NONCE__';</script></head></html>";
  const std::string page = shell::prepare_page(html, "script-src 'nonce-Zm9v'", "Zm9v");
  EXPECT_EQ(page.find(shell::kNoncePlaceholder), std::string::npos);
  EXPECT_EQ(page, "<html><head>" + meta_for("script-src 'nonce-Zm9v'") +
                      "<style nonce=\"Zm9v\"></style><script nonce=\"Zm9v\">var n='Zm9vZm9v';</script></head></html>");
}

// An unescaped double quote would end the content attribute early. The ampersands that escaping
// adds must not be escaped again: the result has &quot; and not &amp;quot;.
TEST(PreparePageEscaping, PolicyCannotBreakOutOfTheAttribute) {
  const std::string page = shell::prepare_page("<head></head>", "script-src 'self' \"x\" <y> a&b", "N");
  EXPECT_EQ(page, "<head>" + meta_for("script-src 'self' &quot;x&quot; &lt;y&gt; a&amp;b") + "</head>");
}

TEST(NewNonce, IsBase64OfSixteenRandomBytesAndChangesPerLoad) {
  const std::string a = shell::new_nonce();
  const std::string b = shell::new_nonce();
  // Base64 turns each started group of 3 bytes into 4 characters, so 16 bytes make 6 groups and 24
  // characters, padding included.
  EXPECT_EQ(a.size(), 24u);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
