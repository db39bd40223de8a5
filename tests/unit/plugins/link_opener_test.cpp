/*
 * Checks which addresses may be handed to the system's default handler, and in what form. The
 * table runs each address through the check alone; refused ones also go through the opening
 * function, which must return the same refusal text. Accepted addresses are never opened here,
 * since that would start a real program. The last test sends a command through the plugin and
 * reads the answer it gives.
 */
#include "shell/plugins/link_opener.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "case_name.h"

namespace {

struct LinkCase {
  const char* name;
  const char* address;
  const char* opened;  // what goes to the system opener; null: refused
};

// Field names are decoded and compared without regard to case before one is dropped, so %61ttach
// counts as attach. The remaining fields keep their order and spelling, and when none remain the
// question mark goes too. An address like https:example.com is refused because without the two
// slashes it has a path but no host.
const LinkCase kLinks[] = {
    {"https", "https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
    {"http", "http://example.com", "http://example.com"},
    {"mailto", "mailto:someone@example.com?subject=Hi", "mailto:someone@example.com?subject=Hi"},
    {"tel", "tel:+1-555-0100", "tel:+1-555-0100"},
    // Schemes are case-insensitive: an upper-case one is the same address, handed on in lower case.
    {"upper case scheme", "HTTPS://example.com/x", "https://example.com/x"},
    {"upper case mailto", "MailTo:someone@example.com", "mailto:someone@example.com"},
    // A mail address keeps the message's fields only: no field may name files to attach.
    {"mailto fields kept", "mailto:a@example.com?to=b@example.com&cc=c@example.com&bcc=d@example.com&subject=S&body=B",
     "mailto:a@example.com?to=b@example.com&cc=c@example.com&bcc=d@example.com&subject=S&body=B"},
    {"mailto attach dropped", "mailto:a@example.com?subject=Hi&attach=/etc/passwd&body=x",
     "mailto:a@example.com?subject=Hi&body=x"},
    {"mailto attachment in any case dropped", "mailto:a@example.com?ATTACHMENT=%2Fetc%2Fshadow&Subject=Hi",
     "mailto:a@example.com?Subject=Hi"},
    {"mailto encoded field name dropped", "mailto:a@example.com?%61ttach=/etc/passwd", "mailto:a@example.com"},
    {"mailto only attach", "mailto:a@example.com?attach=/x", "mailto:a@example.com"},
    {"empty", "", nullptr},
    {"file", "file:///etc/passwd", nullptr},
    {"javascript", "javascript:alert(1)", nullptr},
    {"javascript mixed case", "JavaScript:alert(1)", nullptr},
    {"data", "data:text/html,<b>hi</b>", nullptr},
    {"ftp", "ftp://example.com/file", nullptr},
    {"custom scheme", "x-custom-handler:do-something", nullptr},
    {"own asset scheme", "quorvale://localhost/index.html", nullptr},
    {"relative path", "docs/page.html", nullptr},
    {"absolute path", "/etc/passwd", nullptr},
    {"scheme-relative", "//example.com/x", nullptr},
    {"query only", "?next=https://example.com", nullptr},
    {"colon later in a path", "a/b:c", nullptr},
    {"no host", "https:example.com", nullptr},
    {"empty host", "https://", nullptr},
    {"no recipient", "mailto:", nullptr},
    {"leading space", " https://example.com", nullptr},
    {"space inside", "https://exa mple.com/", nullptr},
    {"newline", "https://example.com/\nfile:///etc/passwd", nullptr},
    {"bad port", "https://example.com:99999999/", nullptr},
};

class ExternalLinkCheck : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ExternalLinkCheck, OpensOnlyTheFourSchemes) {
  const auto& c = GetParam();
  const shell::ExternalLink link = shell::check_external_link(c.address);
  // A null pointer marks a refusal, so the expected text is compared only for addresses that
  // should pass.
  if (c.opened) {
    ASSERT_TRUE(link.allowed) << link.refusal;
    // The fully encoded form is compared, so the row fixes the exact characters, including any
    // escapes.
    EXPECT_EQ(link.url.toString(QUrl::FullyEncoded).toStdString(), c.opened);
  } else {
    EXPECT_FALSE(link.allowed) << link.url.toString().toStdString();
    EXPECT_FALSE(link.refusal.empty());
    // A refusal is also what the command answers, without handing anything to the system.
    EXPECT_EQ(shell::open_external(c.address), link.refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, ExternalLinkCheck, ::testing::ValuesIn(kLinks), unit::ByName{});

// Runs one open command as if the main window had sent it and returns the answer. The responder
// writes into a local variable, so the plugin has to answer before handle returns; without an
// answer the result is empty.
std::optional<shell::Answer> open_command(const nlohmann::json& args) {
  std::optional<shell::Answer> answer;
  shell::CommandCall call;
  call.name = "plugin:shell|open";
  call.args = args;
  call.window_label = "main";
  call.respond = shell::Responder([&answer](shell::Answer a) { answer = std::move(a); });
  shell::LinkOpenerPlugin plugin;
  // The plugin gets the bare command name while the call carries the full one, and true means it
  // took the command, not that it succeeded.
  EXPECT_TRUE(plugin.handle("open", call));
  return answer;
}

TEST(LinkOpenerCommand, RefusesAChosenProgram) {
  // The address would be accepted by itself, so the refusal can only come from the "with" argument
  // naming a program.
  const auto answer = open_command({{"path", "https://example.com"}, {"with", "/bin/sh"}});
  ASSERT_TRUE(answer && std::holds_alternative<shell::ErrorAnswer>(*answer));
  EXPECT_NE(std::get<shell::ErrorAnswer>(*answer).text.find("default handler"), std::string::npos);
}

}  // namespace
