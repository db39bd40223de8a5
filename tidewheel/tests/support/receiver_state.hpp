// A receiver's shared state for tests that drive connections without building a
// whole server: fixed hardware address, the process's RSA key, a fresh legacy key.
#pragma once

#include <memory>
#include <string>

#include "raop/shared.hpp"

namespace tw_test {

class NullAudio final : public tidewheel::raop::AudioHandler {
 public:
  std::unique_ptr<tidewheel::raop::AudioSession> audio_init(tidewheel::raop::AudioFormat) const override {
    return nullptr;
  }
};

std::shared_ptr<tidewheel::raop::RaopShared> make_receiver_state(const std::string& password = "");

}  // namespace tw_test
