// Which windows may call the application's commands, and what the others are answered: decided by
// the command table alone, before a call's arguments are looked at.
#include "app/commands.h"

#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "case_name.h"

namespace {

// Turns an answer into text that a table row can state. A JSON null becomes "null", and the
// "error: " prefix keeps an error apart from a JSON answer with similar wording. Anything that is
// neither JSON nor an error becomes "bytes", whatever it contains.
std::string text_of(const shell::Answer& answer) {
  if (const auto* v = std::get_if<shell::JsonAnswer>(&answer)) return v->value.dump();
  if (const auto* e = std::get_if<shell::ErrorAnswer>(&answer)) return "error: " + e->text;
  return "bytes";
}

// Stands for an empty result of window_refusal, that is, no objection to the call.
constexpr const char* kAllowed = "allowed";

struct RightsCase {
  const char* name;
  const char* command;
  const char* window;
  const char* answer;  // kAllowed, or the refusal as text_of writes it
};

class CommandRights : public ::testing::TestWithParam<RightsCase> {};

TEST_P(CommandRights, RefusalForTheWindow) {
  const auto& c = GetParam();
  const auto refusal = app::window_refusal(c.command, c.window);
  // The refusal is dereferenced only when there is one. The comparison is by full text, so a
  // reworded refusal fails its rows.
  EXPECT_EQ(refusal ? text_of(*refusal) : kAllowed, c.answer);
}

constexpr const char* kInvalidWindow = "error: Invalid window";
constexpr const char* kInvalidOwner = "error: Invalid annotation owner";
constexpr const char* kAirPlay = "error: airplay_unavailable";
constexpr const char* kAudio = "error: system_audio_unavailable_1";
constexpr const char* kToken = "error: Session token is only available to the main window";

// A refusal is not always an error: taking the launch invite, acknowledging audio and stopping
// capture answer a plain null to a window without the right. Labels match exactly, so "Main" and
// "" are not the main window. For a name outside the command table "allowed" only means that this
// check does not object. The rows are a named array because EveryCommandHasARow reads them too.
const RightsCase kRights[] = {
    RightsCase{"splash closes from any window", "close_splashscreen", "splashscreen", kAllowed},
    RightsCase{"platform from the overlay", "desktop_platform", "annotation", kAllowed},
    RightsCase{"launch invite from main", "take_launch_invite", "main", kAllowed},
    RightsCase{"launch invite from the overlay", "take_launch_invite", "annotation", "null"},
    RightsCase{"open overlay from main", "open_annotation", "main", kAllowed},
    RightsCase{"open overlay from the overlay", "open_annotation", "annotation", kInvalidOwner},
    RightsCase{"open overlay from the splash", "open_annotation", "splashscreen", kInvalidOwner},
    RightsCase{"show overlay from the overlay", "show_annotation", "annotation", kAllowed},
    RightsCase{"show overlay from main", "show_annotation", "main", kInvalidWindow},
    RightsCase{"close overlay from main", "close_annotation", "main", kAllowed},
    RightsCase{"close overlay from the overlay", "close_annotation", "annotation", kAllowed},
    RightsCase{"close overlay from the splash", "close_annotation", "splashscreen", kInvalidWindow},
    RightsCase{"monitors from main", "annotation_monitors", "main", kAllowed},
    RightsCase{"monitors from the overlay", "annotation_monitors", "annotation", kInvalidWindow},
    RightsCase{"capture from main", "start_system_audio", "main", kAllowed},
    RightsCase{"capture from the overlay", "start_system_audio", "annotation", kAudio},
    RightsCase{"acknowledge from the overlay", "acknowledge_system_audio", "annotation", "null"},
    RightsCase{"stop capture from the splash", "stop_system_audio", "splashscreen", "null"},
    RightsCase{"airplay start from main", "start_native_airplay", "main", kAllowed},
    RightsCase{"airplay start from the overlay", "start_native_airplay", "annotation", kAirPlay},
    RightsCase{"airplay read from the splash", "read_native_airplay", "splashscreen", kAirPlay},
    RightsCase{"airplay stop from the overlay", "stop_native_airplay", "annotation", kAirPlay},
    RightsCase{"token read from main", "read_auth_token", "main", kAllowed},
    RightsCase{"token read from the overlay", "read_auth_token", "annotation", kToken},
    RightsCase{"token store from the splash", "store_auth_token", "splashscreen", kToken},
    RightsCase{"token clear from the overlay", "clear_auth_token", "annotation", kToken},
    RightsCase{"label differing in case", "read_auth_token", "Main", kToken},
    RightsCase{"empty label", "start_native_airplay", "", kAirPlay},
    RightsCase{"not one of ours", "plugin:event|emit", "annotation", kAllowed},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandRights, ::testing::ValuesIn(kRights), unit::ByName{});

// Every command has a row above, so the rights of a new one do not go unchecked.
TEST(CommandRights, EveryCommandHasARow) {
  for (const std::string_view name : app::command_names()) {
    // One row per command is enough to pass; whether each window is covered is left to whoever
    // adds the rows. Comparing with a string_view compares the text, not the pointers.
    EXPECT_TRUE(std::any_of(std::begin(kRights), std::end(kRights), [name](const RightsCase& c) { return c.command == name; }))
        << name;
  }
}

// A window that may not call a command gets its refusal whatever it sent, ill-formed arguments
// included; a window that may gets the argument error.
struct DispatchCase {
  // The arguments must be ill-formed for the command, or the row could not tell which check came
  // first.
  const char* command;
  nlohmann::json args;
  const char* refusal;
};

class RefusedBeforeDecoding : public ::testing::TestWithParam<DispatchCase> {
 protected:
  // Runs one call through the real dispatcher and returns what the responder received, or nothing
  // if no answer came before dispatch_command returned.
  std::optional<shell::Answer> dispatch(const std::string& window) {
    // Built with empty parts and null pointers, so rows must be calls that end before the command
    // does any real work.
    shell::Shell shell(shell::Context{shell::AppConfig{}, nullptr}, {}, {}, nullptr);
    std::optional<shell::Answer> answer;
    shell::CommandCall call;
    call.name = GetParam().command;
    call.args = GetParam().args;
    call.window_label = window;
    // Writes to a local by reference, so the answer has to arrive before this function returns.
    call.respond = shell::Responder([&answer](shell::Answer a) { answer = std::move(a); });
    // A call that got as far as opening a channel would throw here instead of passing unnoticed.
    call.open_channel = [](std::uint32_t) -> shell::ChannelSender { throw std::runtime_error("no channel here"); };
    // True means the call was handled, and a refusal or an argument error counts as handled too.
    EXPECT_TRUE(app::dispatch_command(shell, call));
    return answer;
  }
};

TEST_P(RefusedBeforeDecoding, FromTheOverlay) {
  const auto answer = dispatch("annotation");
  ASSERT_TRUE(answer) << "answered at once";
  EXPECT_EQ(text_of(*answer), GetParam().refusal);
}

// The counterpart of the test above: the same arguments from a window with the right do fail to
// decode. This proves that the overlay's refusal was not just the result of acceptable arguments.
TEST_P(RefusedBeforeDecoding, MainGetsTheArgumentError) {
  const auto answer = dispatch("main");
  ASSERT_TRUE(answer) << "answered at once";
  // Looks only for the common part of the message, as the rest may differ between commands.
  EXPECT_NE(text_of(*answer).find("invalid args"), std::string::npos) << text_of(*answer);
}

// Each row has a missing argument or one of the wrong type, such as the text "first" for
// monitorIndex. Command names are already valid test names and occur once each here, so they need
// no index or replaced characters.
INSTANTIATE_TEST_SUITE_P(
    MainOnly, RefusedBeforeDecoding,
    ::testing::Values(DispatchCase{"start_system_audio", nlohmann::json::object(), kAudio},
                      DispatchCase{"acknowledge_system_audio", {{"id", 7}}, "null"},
                      DispatchCase{"stop_system_audio", nlohmann::json::object(), "null"},
                      DispatchCase{"start_native_airplay", {{"sessionId", false}}, kAirPlay},
                      DispatchCase{"read_native_airplay", nlohmann::json::object(), kAirPlay},
                      DispatchCase{"stop_native_airplay", {{"sessionId", nullptr}}, kAirPlay},
                      DispatchCase{"store_auth_token", nlohmann::json::object(), kToken},
                      DispatchCase{"open_annotation", {{"monitorIndex", "first"}}, kInvalidOwner}),
    [](const auto& info) { return std::string(info.param.command); });

}  // namespace
