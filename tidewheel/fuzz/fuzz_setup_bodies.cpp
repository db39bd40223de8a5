// Property-list bodies of SETUP (the first phase and the streams of the second)
// through the router. A SETUP binds loopback sockets and starts tasks, so every
// input gets a runtime of its own; tearing it down ends those tasks and closes
// their sockets, and any fault in reading the body shows as a crash here.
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
#include "tidewheel/raop/video.hpp"

namespace {

using namespace tidewheel;

class Quiet final : public raop::AudioHandler {
 public:
  std::unique_ptr<raop::AudioSession> audio_init(raop::AudioFormat) const override { return nullptr; }
};

class NoVideo final : public raop::VideoHandler {
 public:
  std::unique_ptr<raop::VideoSession> video_init() const override { return nullptr; }
};

const crypto::Pairing& legacy_identity() {
  static const crypto::Pairing identity = [] {
    auto legacy = crypto::Pairing::generate();
    if (!legacy) std::abort();
    return std::move(*legacy);
  }();
  return identity;
}

// The receiver's state holds stop functions of the streams a SETUP started, which
// belong to that input's runtime: each input gets its own.
std::shared_ptr<raop::RaopShared> make_shared_state() {
  auto state = std::make_shared<raop::RaopShared>(legacy_identity());
  state->hardware_address = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  state->audio_handler = std::make_shared<Quiet>();
  state->video_handler = std::make_shared<NoVideo>();
  state->pairing_store = std::make_shared<raop::MemoryPairingStore>();
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte says what the connection already has: which keys the
  // pairing and the announcement left, and whether an AirPlay 2 sender paired.
  const std::uint8_t selector = data[0];
  const std::string head = "SETUP rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 1\r\n"
                           "Content-Type: application/x-apple-binary-plist\r\n"
                           "Content-Length: " + std::to_string(size - 1) + "\r\n\r\n";
  Bytes wire(head.begin(), head.end());
  wire.insert(wire.end(), data + 1, data + size);
  proto::HttpRequest request;
  if (!request.add_data(wire)) return 0;

  asio::io_context io;
  {
    const auto state = make_shared_state();
    raop::RaopConnection connection(state, state->legacy_identity);
    connection.executor = io.get_executor();
    const auto loopback = asio::ip::make_address("127.0.0.1");
    connection.local = asio::ip::tcp::endpoint(loopback, 7000);
    connection.peer = asio::ip::tcp::endpoint(loopback, 50000);
    connection.local_ip = {127, 0, 0, 1};
    connection.peer_ip = {127, 0, 0, 1};
    connection.airplay2 = (selector & 0x01) != 0;
    if (selector & 0x02) connection.secret = SecretBytes(32, 0x11);
    if (selector & 0x04) {
      connection.media_key = std::array<std::uint8_t, 16>{};
      connection.media_iv = std::array<std::uint8_t, 16>{};
    }
    if (selector & 0x08) {
      SecretArray<32> key;
      key.bytes.fill(0x22);
      connection.stream_secret = key;
    }
    // Any answer will do, a refusal included: only a fault counts.
    (void)raop::rtsp::dispatch(connection, request);
    // Tasks the request started take their first steps, then end with the runtime.
    io.poll();
  }
  return 0;
}
