#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "system_audio/commands.h"

namespace {

std::string error_of(const shell::Answer& answer) {
  const auto* e = std::get_if<shell::ErrorAnswer>(&answer);
  return e ? e->text : "<no error>";
}

struct IdCase {
  const char* name;
  std::string id;
  bool id_accepted;
};

class StartSystemAudio : public ::testing::TestWithParam<IdCase> {};

TEST_P(StartSystemAudio, ChecksTheCaptureId) {
  const auto& c = GetParam();
  const std::string error = error_of(system_audio::start_system_audio(c.id, shell::ChannelSender{}));
  if (c.id_accepted) {
    EXPECT_NE(error, "invalid_capture_id") << c.name;
  } else {
    EXPECT_EQ(error, "invalid_capture_id") << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Ids, StartSystemAudio,
                         ::testing::Values(IdCase{"empty", "", false}, IdCase{"one byte", "a", true},
                                           IdCase{"128 bytes", std::string(128, 'x'), true},
                                           IdCase{"129 bytes", std::string(129, 'x'), false},
                                           // the limit counts bytes, not characters
                                           IdCase{"65 two-byte characters",
                                                  [] {
                                                    std::string s;
                                                    for (int i = 0; i < 65; ++i) s += "\xc3\xa9";
                                                    return s;
                                                  }(),
                                                  false}),
                         unit::ByName{});

TEST(SystemAudioUnknownCapture, AcknowledgeAndStopAnswerNull) {
  for (const std::string& id : std::vector<std::string>{"", "cap-1", std::string(200, 'x')}) {
    const auto ack = system_audio::acknowledge_system_audio(id);
    const auto stop = system_audio::stop_system_audio(id);
    ASSERT_TRUE(std::holds_alternative<shell::JsonAnswer>(ack));
    ASSERT_TRUE(std::holds_alternative<shell::JsonAnswer>(stop));
    EXPECT_TRUE(std::get<shell::JsonAnswer>(ack).value.is_null());
    EXPECT_TRUE(std::get<shell::JsonAnswer>(stop).value.is_null());
  }
}

}  // namespace
