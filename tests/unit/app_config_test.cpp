/*
 * Checks the configuration built into the program and the parser that reads it. One group parses
 * the embedded JSON once, shares the result among its tests, and compares windows, content policy
 * and the commands granted to each window with fixed expectations. The other group feeds the
 * parser bad text, or a small valid document with one change, and requires a ConfigError whose
 * message names the problem. A deliberate change to the embedded settings therefore has to be
 * repeated in the first group, and a reworded parser message in the second.
 */
#include "shell/app_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "case_name.h"

namespace {

using nlohmann::ordered_json;

// The parsed configuration is static and shared by the whole suite, so tests must only read it; a
// change made in one would show up in those that run after it.
class EmbeddedConfig : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { config_ = shell::parse_app_config(shell::embedded_app_config_json()); }
  static shell::AppConfig config_;

  // Returns the first set that lists the window, or null if none does. The pointer refers to the
  // entry inside the shared configuration, so comparing two results tells whether two windows use
  // the very same set and not merely equal ones.
  static const shell::PermissionSet* set_for(const std::string& window) {
    for (const auto& set : config_.permissions)
      if (std::find(set.windows.begin(), set.windows.end(), window) != set.windows.end()) return &set;
    return nullptr;
  }
};
// A static data member that is not inline needs this one definition outside the class, or the
// tests would not link.
shell::AppConfig EmbeddedConfig::config_;

TEST_F(EmbeddedConfig, CarriesTheBuildSettings) {
  EXPECT_EQ(config_.product_name, "Quorvale");
  EXPECT_EQ(config_.identifier, "app.quorvale.desktop");
  // Version and origin are compared with macros set outside this test, so they can follow the
  // build, while the product name and identifier are fixed here.
  EXPECT_EQ(config_.version, QUORVALE_EXPECTED_VERSION);
  EXPECT_EQ(config_.service_origin, QUORVALE_EXPECTED_ORIGIN);
}

TEST_F(EmbeddedConfig, SplashscreenWindow) {
  const shell::WindowConfig* w = config_.window("splashscreen");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->page, "splashscreen.html");
  EXPECT_EQ(w->size.width, 440);
  EXPECT_EQ(w->size.height, 300);
  // An absent minimum is an empty optional, not a size of zero.
  EXPECT_FALSE(w->min_size.has_value());
  EXPECT_TRUE(w->visible);
  EXPECT_FALSE(w->decorations);
  EXPECT_TRUE(w->center);
  EXPECT_FALSE(w->transparent);
}

TEST_F(EmbeddedConfig, MainWindowStartsHidden) {
  const shell::WindowConfig* w = config_.window("main");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->page, "index.html");
  EXPECT_EQ(w->size.width, 1280);
  EXPECT_EQ(w->size.height, 800);
  EXPECT_FALSE(w->visible);
  EXPECT_TRUE(w->decorations);
  EXPECT_FALSE(w->always_on_top);
  EXPECT_FALSE(w->skip_taskbar);
}

// The annotation window is granted commands in the permission list but must not be among the
// windows created at start. Looking up a label without an entry gives null, which the last check
// relies on.
TEST_F(EmbeddedConfig, OnlyTheTwoStartWindows) {
  ASSERT_EQ(config_.windows.size(), 2u);
  EXPECT_EQ(config_.windows[0].label, "splashscreen");
  EXPECT_EQ(config_.windows[1].label, "main");
  EXPECT_EQ(config_.window("annotation"), nullptr);
}

// The policy is kept as a sequence of name and source pairs, so the order in the document survives
// and can be checked. The two index lookups depend on that order: entry 4 is worker-src and entry
// 5 is script-src. Inserting a directive before them shifts both.
TEST_F(EmbeddedConfig, PolicyDirectivesInWrittenOrder) {
  std::vector<std::string> names;
  for (const auto& [name, sources] : config_.content_security_policy) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "connect-src", "media-src", "img-src", "worker-src",
                                             "script-src"}));
  EXPECT_EQ(config_.content_security_policy[4].second, std::vector<std::string>{"blob:"});
  EXPECT_EQ(config_.content_security_policy[5].second,
            (std::vector<std::string>{"'self'", "'unsafe-inline'", "'unsafe-eval'"}));
}

// Compares addresses, so two separate sets with identical commands would fail. The commands are
// only checked for presence, which lets the shared set grow without touching this test.
TEST_F(EmbeddedConfig, StartWindowsShareOneSet) {
  const shell::PermissionSet* main = set_for("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main, set_for("splashscreen"));
  EXPECT_NE(main, set_for("annotation"));
  const auto& cmds = main->commands;
  for (const char* needed : {"plugin:event|listen", "plugin:window|show", "plugin:window|set_focus",
                             "plugin:updater|check", "plugin:notification|notify", "plugin:process|restart"}) {
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), needed), cmds.end()) << needed;
  }
}

// Unlike the start windows' set, this one is compared in full, order included, so granting the
// annotation window any further command fails here.
TEST_F(EmbeddedConfig, AnnotationWindowMayOnlyUseEvents) {
  const shell::PermissionSet* set = set_for("annotation");
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->windows, std::vector<std::string>{"annotation"});
  EXPECT_EQ(set->commands, (std::vector<std::string>{"plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
                                                     "plugin:event|unlisten"}));
}

// A command is denied by not being listed, so every set is searched, including sets added later.
// The match is on the exact command text.
TEST_F(EmbeddedConfig, NoPageMayMoveResizeOrHideWindowsItself) {
  for (const auto& set : config_.permissions) {
    for (const char* denied : {"plugin:window|set_size", "plugin:window|set_position", "plugin:window|hide",
                               "plugin:window|set_always_on_top"}) {
      EXPECT_EQ(std::find(set.commands.begin(), set.commands.end(), denied), set.commands.end())
          << denied << " in " << set.identifier;
    }
  }
}

// --- broken documents ------------------------------------------------------------------------------

ordered_json minimal_config() {
  // The valid baseline for the broken documents. Each of those changes one thing in it, so a
  // refusal can be put down to that change only as long as this text itself parses.
  return ordered_json::parse(R"({
    "productName": "P", "version": "1.0.0", "identifier": "x.y", "serviceOrigin": "https://example.test",
    "app": {
      "windows": [
        {"label": "main", "url": "index.html", "title": "P", "width": 800, "height": 600, "minWidth": 400, "minHeight": 300}
      ],
      "security": {"csp": {"default-src": ["'self'"], "script-src": ["'self'"]}}
    },
    "plugins": {"updater": {"endpoints": ["https://example.test/latest.json"], "pubkey": ""}},
    "permissions": [{"identifier": "default", "windows": ["main"], "permissions": ["plugin:event|listen"]}]
  })");
}

// Guards the baseline: if the parser began to demand another key, this test would fail and show
// that the refusals below no longer prove what they claim.
TEST(ParseAppConfig, MinimalDocumentParses) {
  const shell::AppConfig c = shell::parse_app_config(minimal_config().dump());
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.windows[0].label, "main");
  EXPECT_EQ(c.updater.endpoints, std::vector<std::string>{"https://example.test/latest.json"});
  ASSERT_EQ(c.permissions.size(), 1u);
}

struct BrokenCase {
  const char* name;
  // A function and not a finished string, so the document is built when its own test runs.
  std::function<std::string()> document;
  const char* message_part;  // what the error text must name
};

// Works on a fresh baseline for each call, so a change cannot leak into another case, and returns
// text because the parser takes text.
std::string mutated(const std::function<void(ordered_json&)>& change) {
  ordered_json doc = minimal_config();
  change(doc);
  return doc.dump();
}

// Returns a reference into the caller's document, so assigning through it edits that document. It
// is usable only while the document lives.
ordered_json& first_window(ordered_json& doc) { return doc["app"]["windows"][0]; }

class BrokenConfig : public ::testing::TestWithParam<BrokenCase> {};

// Refusal alone is not enough; the message must contain the expected part. Only ConfigError is
// caught here, so an exception of another kind, such as one escaping from the JSON library, fails
// the test.
TEST_P(BrokenConfig, IsRefusedWithAMessageNamingTheProblem) {
  const auto& c = GetParam();
  try {
    shell::parse_app_config(c.document());
    FAIL() << c.name << ": accepted";
  } catch (const shell::ConfigError& e) {
    EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
        << c.name << ": message was \"" << e.what() << "\"";
  }
}

std::string text(const char* t) { return t; }

// Several values are picked because a careless conversion would make them look right. The
// oversized width is 2 to the power 32 plus 800, which cut to 32 bits is the valid width 800, and
// 800.5 would truncate to the same number. Removing only minHeight leaves minWidth without its
// partner, so the two must be given together.
INSTANTIATE_TEST_SUITE_P(
    Documents, BrokenConfig,
    ::testing::Values(
        BrokenCase{"not JSON", [] { return text("{\"productName\": "); }, "not valid JSON"},
        BrokenCase{"empty text", [] { return text(""); }, "not valid JSON"},
        BrokenCase{"not an object", [] { return text("[1, 2]"); }, "must be an object"},
        BrokenCase{"missing product name", [] { return mutated([](auto& d) { d.erase("productName"); }); },
                   "\"productName\""},
        BrokenCase{"no windows key", [] { return mutated([](auto& d) { d["app"].erase("windows"); }); }, "\"windows\""},
        BrokenCase{"empty window list",
                   [] { return mutated([](auto& d) { d["app"]["windows"] = ordered_json::array(); }); },
                   "\"windows\" must be a non-empty list"},
        BrokenCase{"duplicate label",
                   [] { return mutated([](auto& d) { d["app"]["windows"].push_back(d["app"]["windows"][0]); }); },
                   "label \"main\" is used twice"},
        BrokenCase{"window not an object",
                   [] { return mutated([](auto& d) { d["app"]["windows"].push_back("side"); }); },
                   "every entry must be an object"},
        BrokenCase{"label not a string", [] { return mutated([](auto& d) { first_window(d)["label"] = 7; }); },
                   "\"label\" must be a string"},
        BrokenCase{"width as text", [] { return mutated([](auto& d) { first_window(d)["width"] = "800"; }); },
                   "\"width\""},
        BrokenCase{"negative height", [] { return mutated([](auto& d) { first_window(d)["height"] = -600; }); },
                   "\"height\""},
        BrokenCase{"zero width", [] { return mutated([](auto& d) { first_window(d)["width"] = 0; }); }, "\"width\""},
        BrokenCase{"fractional width", [] { return mutated([](auto& d) { first_window(d)["width"] = 800.5; }); },
                   "\"width\""},
        BrokenCase{"width too large for the platform",
                   [] { return mutated([](auto& d) { first_window(d)["width"] = 4294967296ull + 800; }); },
                   "\"width\""},
        BrokenCase{"min width without min height",
                   [] { return mutated([](auto& d) { first_window(d).erase("minHeight"); }); }, "\"minHeight\""},
        BrokenCase{"flag as text", [] { return mutated([](auto& d) { first_window(d)["visible"] = "yes"; }); },
                   "\"visible\" must be true or false"},
        BrokenCase{"no security", [] { return mutated([](auto& d) { d["app"].erase("security"); }); }, "\"security\""},
        BrokenCase{"empty policy",
                   [] { return mutated([](auto& d) { d["app"]["security"]["csp"] = ordered_json::object(); }); },
                   "\"csp\" must be a non-empty object"},
        BrokenCase{"policy sources not a list",
                   [] { return mutated([](auto& d) { d["app"]["security"]["csp"]["script-src"] = "'self'"; }); },
                   "csp \"script-src\" must be a list of strings"},
        BrokenCase{
            "updater endpoints not strings",
            [] { return mutated([](auto& d) {
                   // The value is a proper list, so only the type of its elements can cause the
                   // refusal.
                   d["plugins"]["updater"]["endpoints"] = ordered_json::array({1, 2});
                 }); },
            "updater \"endpoints\""},
        BrokenCase{"permissions not a list",
                   [] { return mutated([](auto& d) { d["permissions"] = ordered_json::object(); }); },
                   "\"permissions\" must be a list"},
        BrokenCase{
            "permission commands not strings",
            [] { return mutated([](auto& d) { d["permissions"][0]["permissions"] = ordered_json::array({true}); }); },
            "default \"permissions\""}),
    unit::ByName{});

}  // namespace
