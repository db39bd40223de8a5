// Property-list and text bodies of the playback-control and parameter requests
// (SETRATEANCHORTIME, FLUSHBUFFERED, /feedback, /command, /audioMode, SETPEERS,
// GET_PARAMETER, SET_PARAMETER) through the router: any body is answered 200
// and never faults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <asio/io_context.hpp>

#include "crypto/pairing.hpp"
#include "raop/connection.hpp"
#include "raop/rtsp.hpp"
#include "raop/shared.hpp"

namespace {

using namespace tidewheel;

// Turns each fuzz input into one RTSP request and routes it through a connection made for that
// input alone. The first byte chooses the request line, the content type and whether the
// connection has a playout channel; the remaining bytes become the body. The shared state and its
// io_context sit in one fixture that outlives the single input.
class Quiet final : public raop::AudioHandler {
 public:
  std::unique_ptr<raop::AudioSession> audio_init(raop::AudioFormat) const override { return nullptr; }
};

struct Fixture {
  Fixture() {
    auto legacy = crypto::Pairing::generate();
    if (!legacy) std::abort();
    state = std::make_shared<raop::RaopShared>(std::move(*legacy));
    state->hardware_address = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    state->audio_handler = std::make_shared<Quiet>();
    state->pairing_store = std::make_shared<raop::MemoryPairingStore>();
    state->executor = io.get_executor();
  }
  // Declared before state, so it is destroyed after it: state holds an executor of this context.
  asio::io_context io;
  std::shared_ptr<raop::RaopShared> state;
};

// Picked by index modulo the entry count, so adding or moving an entry changes what saved inputs
// mean.
const char* const kRequests[] = {
    "SETRATEANCHORTIME rtsp://x/1", "FLUSHBUFFERED rtsp://x/1", "POST /feedback", "POST /command",
    "POST /audioMode",             "SETPEERS rtsp://x/1",      "SETPEERSX rtsp://x/1", "GET_PARAMETER rtsp://x/1",
    "SET_PARAMETER rtsp://x/1",
};
const char* const kTypes[] = {"text/parameters", "application/x-dmap-tagged", "image/png",
                              "application/x-apple-binary-plist"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first call, so the key pair is generated once; changes a request makes to the
  // shared state carry over to later inputs.
  static Fixture fixture;
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  // The choices share bits of one byte: 0x1A is 26, and 26 % 9 = 8 gives SET_PARAMETER, 1 % 4 = 1
  // gives application/x-dmap-tagged, and the set 0x08 bit adds the playout channel.
  const std::string head = std::string(kRequests[selector % std::size(kRequests)]) + " RTSP/1.0\r\nCSeq: 1\r\n" +
                           "Content-Type: " + kTypes[(selector >> 4) % std::size(kTypes)] + "\r\n" +
                           "Content-Length: " + std::to_string(size - 1) + "\r\n\r\n";
  Bytes wire(head.begin(), head.end());
  wire.insert(wire.end(), data + 1, data + size);
  proto::HttpRequest request;
  // A refusal by the parser is no failure; only requests that reach the router must get 200.
  if (!request.add_data(wire)) return 0;
  raop::RaopConnection connection(fixture.state, fixture.state->legacy_identity);
  connection.executor = fixture.io.get_executor();
  if (selector & 0x08) connection.playout = util::make_unbounded_channel<raop::PlayoutCommand>(fixture.io.get_executor()).first;
  const auto reply = raop::rtsp::dispatch(connection, request);
  if (reply.status() != 200) std::abort();
  return 0;
}
