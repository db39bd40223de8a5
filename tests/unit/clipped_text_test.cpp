// Page-chosen text cut for the log and the screen: by characters, never inside one.
#include "shell/clipped_text.h"

#include <gtest/gtest.h>

#include "case_name.h"

namespace {

// The texts are UTF-8, while max_chars counts characters, so a result may hold more bytes than the
// limit.
struct Case {
  const char* name;
  std::string text;
  std::size_t max_chars;
  std::string clipped;
};

class ClipText : public ::testing::TestWithParam<Case> {};

TEST_P(ClipText, Clips) { EXPECT_EQ(shell::clip_text(GetParam().text, GetParam().max_chars), GetParam().clipped); }

// One character but three bytes in UTF-8.
const std::string kEllipsis = "\u2026";

// The ellipsis counts towards the limit: "abcdef" cut to 5 keeps four letters and adds it. A limit
// of 1 leaves room for the ellipsis alone, and 0 for nothing. A text that just fits stays
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, ClipText,
    ::testing::Values(Case{"empty", "", 5, ""},
                      Case{"shorter", "abc", 5, "abc"},
                      Case{"exactly the limit", "abcde", 5, "abcde"},
                      Case{"one over", "abcdef", 5, "abcd" + kEllipsis},
                      Case{"limit of one", "abc", 1, kEllipsis},
                      Case{"limit of none", "abc", 0, ""},
                      // "é" is two bytes, "€" three, "😀" four: counted as one character each.
                      Case{"two-byte letters at the limit", "\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9"},
                      Case{"two-byte letters over", "\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9" + kEllipsis},
                      Case{"mixed widths over", "a\u20ac\U0001F600b\u20ac", 4, "a\u20ac\U0001F600" + kEllipsis},
                      Case{"four-byte at the cut", "ab\U0001F600\U0001F600", 3, "ab" + kEllipsis},
                      Case{"megabytes", std::string(10 * 1024 * 1024, 'x'), 200, std::string(199, 'x') + kEllipsis}),
    unit::ByName{});

// The long address has 18 + 5000 characters and comes out as 199 of them plus the ellipsis.
TEST(LoggedAddress, KeepsAShortAddressAndClipsALongOne) {
  EXPECT_EQ(shell::logged_address(QUrl("https://127.0.0.1:9/terms")), QStringLiteral("https://127.0.0.1:9/terms"));
  const QString long_one = shell::logged_address(QUrl("https://127.0.0.1/" + QString(5000, 'a')));
  EXPECT_EQ(long_one.size(), 200);
  EXPECT_TRUE(long_one.startsWith("https://127.0.0.1/aaa"));
  EXPECT_TRUE(long_one.endsWith(QChar(0x2026)));
  // The letter takes two bytes in UTF-8, so a limit counted in bytes would keep only about half as
  // many.
  EXPECT_EQ(shell::logged_text(QString(300, QChar(0xe9))), QString(199, QChar(0xe9)) + QChar(0x2026));
}

}  // namespace
