/*
 * Tests the helpers that take one typed argument out of a command's JSON arguments: an index, a
 * string or a channel reference. Each table row gives the argument as JSON text and either the
 * value expected or nothing, meaning refusal. A refusal must be an ArgumentError whose text starts
 * with the key and the command, and a refused channel must not have been opened. The rows
 * concentrate on the edges of the integer types and on values that a lenient conversion would let
 * through.
 */
#include "shell/args.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"

namespace {

using nlohmann::json;

// The argument object as the bridge hands it over: parsed from the page's JSON text, so a
// non-negative number is an unsigned integer and "-1" a signed one. `value` null means the key
// is not there at all.
json args_with(const char* key, const char* value) {
  // The unrelated key keeps the object from being empty, so the missing case tests for this key
  // and not just for an object without content. JSON null is a different case: there the key
  // exists and holds null.
  json args = json::parse(R"({"other": 1})");
  if (value) args[key] = json::parse(value);
  return args;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test. What
// follows the colon is left open here.
void expect_rejection(const shell::ArgumentError& e, const std::string& key, const std::string& command) {
  const std::string text = e.what();
  EXPECT_EQ(text.rfind("invalid args `" + key + "` for command `" + command + "`: ", 0), 0u) << text;
}

struct IndexCase {
  const char* name;
  const char* value;                      // JSON text
  // An expected 0 is still a filled optional, so it is not mistaken for a refusal.
  std::optional<std::uint64_t> expected;  // empty: refused
};

class ArgIndex : public ::testing::TestWithParam<IndexCase> {};

// Accepted values are checked first and return early; what remains must throw. A value that gets
// through is reported together with what it was read as.
TEST_P(ArgIndex, AcceptsOnlyNonNegativeIntegers) {
  const auto& c = GetParam();
  const json args = args_with("monitorIndex", c.value);
  if (c.expected) {
    EXPECT_EQ(shell::arg_index(args, "open_annotation", "monitorIndex"), *c.expected) << c.name;
    return;
  }
  try {
    const auto got = shell::arg_index(args, "open_annotation", "monitorIndex");
    ADD_FAILURE() << c.name << ": accepted as " << got;
  } catch (const shell::ArgumentError& e) {
    expect_rejection(e, "monitorIndex", "open_annotation");
  }
}

// The JSON parser keeps 18446744073709551615 as an unsigned integer, but one more no longer fits
// 64 bits and becomes a floating-point number, which is refused. The same rule refuses 1.0 and
// 1e0: their value is whole, but their JSON type is not integer.
INSTANTIATE_TEST_SUITE_P(
    MonitorIndex, ArgIndex,
    ::testing::Values(IndexCase{"zero", "0", 0}, IndexCase{"three", "3", 3},
                      IndexCase{"largest word", "18446744073709551615", UINT64_MAX},
                      IndexCase{"beyond a word", "18446744073709551616", std::nullopt},
                      IndexCase{"minus one", "-1", std::nullopt}, IndexCase{"fraction", "1.5", std::nullopt},
                      IndexCase{"whole float", "1.0", std::nullopt}, IndexCase{"exponent", "1e0", std::nullopt},
                      IndexCase{"text", "\"1\"", std::nullopt}, IndexCase{"boolean", "true", std::nullopt},
                      IndexCase{"null", "null", std::nullopt}, IndexCase{"list", "[1]", std::nullopt},
                      IndexCase{"missing", nullptr, std::nullopt}),
    unit::ByName{});

// Beyond the common prefix, a missing key must be reported as missing, so that it can be told
// apart from a value of the wrong type.
TEST(ArgIndexMessage, MissingKeyIsNamed) {
  try {
    shell::arg_index(json::parse("{}"), "open_annotation", "monitorIndex");
    FAIL() << "accepted";
  } catch (const shell::ArgumentError& e) {
    expect_rejection(e, "monitorIndex", "open_annotation");
    EXPECT_NE(std::string(e.what()).find("missing required key monitorIndex"), std::string::npos) << e.what();
  }
}

struct StringCase {
  const char* name;
  const char* value;  // JSON text
  std::optional<std::string> expected;
};

class ArgString : public ::testing::TestWithParam<StringCase> {};

TEST_P(ArgString, AcceptsOnlyStrings) {
  const auto& c = GetParam();
  const json args = args_with("owner", c.value);
  if (c.expected) {
    EXPECT_EQ(shell::arg_string(args, "close_annotation", "owner"), *c.expected) << c.name;
    return;
  }
  try {
    const auto got = shell::arg_string(args, "close_annotation", "owner");
    ADD_FAILURE() << c.name << ": accepted as \"" << got << "\"";
  } catch (const shell::ArgumentError& e) {
    expect_rejection(e, "owner", "close_annotation");
  }
}

INSTANTIATE_TEST_SUITE_P(Owner, ArgString,
                         ::testing::Values(StringCase{"text", "\"abc-1\"", "abc-1"}, StringCase{"empty", "\"\"", ""},
                                           StringCase{"escaped unicode", "\"\\u00e9t\\u00e9\"", "\xc3\xa9t\xc3\xa9"},
                                           StringCase{"number", "1", std::nullopt},
                                           StringCase{"null", "null", std::nullopt},
                                           StringCase{"boolean", "false", std::nullopt},
                                           StringCase{"object", R"({"a": "b"})", std::nullopt},
                                           StringCase{"missing", nullptr, std::nullopt}),
                         unit::ByName{});

// Here the whole argument value is a list, a string or null, so there is no key to look up. The
// helper must still answer with its own error type, since a JSON library exception would not be
// caught below.
TEST(ArgString, ArgumentsThatAreNotAnObjectAreRefused) {
  for (const char* text : {R"(["abc"])", R"("abc")", "null"}) {
    const json args = json::parse(text);
    try {
      shell::arg_string(args, "close_annotation", "owner");
      ADD_FAILURE() << args.dump() << " accepted";
    } catch (const shell::ArgumentError& e) {
      expect_rejection(e, "owner", "close_annotation");
    }
  }
}

// --- channels ----------------------------------------------------------------------------------------

struct ChannelCase {
  const char* name;
  const char* value;  // JSON text
  std::optional<std::uint32_t> expected;
};

class ArgChannel : public ::testing::TestWithParam<ChannelCase> {};

// The opener records each id it is asked for. Comparing the whole list shows that a valid
// reference opens exactly one channel, and the final check shows that validation comes before
// opening, so a refused argument leaves no channel behind.
TEST_P(ArgChannel, OpensOnlyAValidChannelReference) {
  const auto& c = GetParam();
  std::vector<std::uint32_t> opened;
  shell::CommandCall call;
  call.name = "start_system_audio";
  call.args = args_with("onEvent", c.value);
  call.window_label = "main";
  call.open_channel = [&opened](std::uint32_t id) {
    opened.push_back(id);
    return shell::ChannelSender({}, {}, id);
  };

  if (c.expected) {
    const shell::ChannelSender sender = shell::arg_channel(call, "onEvent");
    EXPECT_EQ(sender.id(), *c.expected) << c.name;
    EXPECT_EQ(opened, std::vector<std::uint32_t>{*c.expected}) << c.name;
    return;
  }
  try {
    shell::arg_channel(call, "onEvent");
    ADD_FAILURE() << c.name << ": accepted";
  } catch (const shell::ArgumentError& e) {
    expect_rejection(e, "onEvent", "start_system_audio");
  }
  EXPECT_TRUE(opened.empty()) << c.name << ": a channel was opened for a refused argument";
}

// Ids must fit 32 bits: 4294967295 is the last one accepted, and 4294967296 cut to 32 bits would
// become 0, which is itself a valid id.
INSTANTIATE_TEST_SUITE_P(
    Channels, ArgChannel,
    ::testing::Values(ChannelCase{"channel", R"({"__quorvaleChannel": 7})", 7u},
                      ChannelCase{"channel zero", R"({"__quorvaleChannel": 0})", 0u},
                      ChannelCase{"largest id", R"({"__quorvaleChannel": 4294967295})", UINT32_MAX},
                      ChannelCase{"id beyond 32 bits", R"({"__quorvaleChannel": 4294967296})", std::nullopt},
                      ChannelCase{"negative id", R"({"__quorvaleChannel": -1})", std::nullopt},
                      ChannelCase{"id as text", R"({"__quorvaleChannel": "7"})", std::nullopt},
                      ChannelCase{"fractional id", R"({"__quorvaleChannel": 7.5})", std::nullopt},
                      ChannelCase{"object without id", R"({"id": 7})", std::nullopt},
                      ChannelCase{"bare number", "7", std::nullopt}, ChannelCase{"null", "null", std::nullopt},
                      ChannelCase{"missing", nullptr, std::nullopt}),
    unit::ByName{});

// The reference is valid, so the only thing wrong is that the call has no opener set. That too
// must surface as the usual ArgumentError for the key.
TEST(ArgChannelWithoutOpener, IsRefused) {
  shell::CommandCall call;
  call.name = "start_system_audio";
  call.args = json::parse(R"({"onEvent": {"__quorvaleChannel": 3}})");
  try {
    shell::arg_channel(call, "onEvent");
    FAIL() << "accepted";
  } catch (const shell::ArgumentError& e) {
    expect_rejection(e, "onEvent", "start_system_audio");
  }
}

}  // namespace
