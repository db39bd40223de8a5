/*
 * Fills a RaopShared with what connections need: a new pairing key and pairing store per call, a
 * fixed hardware address, and a NullAudio handler that opens no audio session.
 */
#include "support/receiver_state.hpp"

#include "tidewheel/config.hpp"

namespace tw_test {

std::shared_ptr<tidewheel::raop::RaopShared> make_receiver_state(const std::string& password) {
  using namespace tidewheel;
  auto legacy = crypto::Pairing::generate();
  auto state = std::make_shared<raop::RaopShared>(std::move(*legacy));
  state->hardware_address = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  state->password = password;
  state->rsa_key = *config::receiver_rsa_key();
  state->audio_handler = std::make_shared<NullAudio>();
  state->pairing_store = std::make_shared<raop::MemoryPairingStore>();
  return state;
}

}  // namespace tw_test
