// The state of one control connection (RaopConnection), which every request
// handler receives, and the request server's handler that owns it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>

#include "crypto/chacha_transport.hpp"
#include "crypto/pairing.hpp"
#include "net/server.hpp"
#include "raop/data_listener.hpp"
#include "raop/event_channel.hpp"
#include "raop/stream_control.hpp"
#include "tidewheel/bytes.hpp"

namespace tidewheel::crypto {
class SrpServer;
class PairVerifyServer;
class PairingSession;
}  // namespace tidewheel::crypto

namespace tidewheel::raop {

class RaopShared;

// Runs its action once when dropped or replaced: a task that must end with the
// connection that started it (it has no other stop signal).
class StopOnDrop {
 public:
  StopOnDrop() = default;
  explicit StopOnDrop(std::function<void()> stop) : stop_(std::move(stop)) {}
  StopOnDrop(StopOnDrop&& other) noexcept : stop_(std::exchange(other.stop_, nullptr)) {}
  StopOnDrop& operator=(StopOnDrop&& other) noexcept {
    if (this != &other) {
      run();
      stop_ = std::exchange(other.stop_, nullptr);
    }
    return *this;
  }
  ~StopOnDrop() { run(); }
  void run() {
    if (auto stop = std::exchange(stop_, nullptr)) stop();
  }

 private:
  std::function<void()> stop_;
};

struct RaopConnection {
  RaopConnection(std::shared_ptr<RaopShared> shared, crypto::Pairing identity)
      : shared(std::move(shared)), identity(std::move(identity)) {}

  std::shared_ptr<RaopShared> shared;
  // Where tasks started by handlers run: the receiver's runtime.
  asio::any_io_executor executor;

  asio::ip::tcp::endpoint local;
  asio::ip::tcp::endpoint peer;
  Bytes local_ip;  // 4 or 16 bytes, as the sender reached us
  Bytes peer_ip;   // 4 or 16 bytes

  // Digest authentication of SETUP.
  std::string nonce;
  bool authorized = false;

  // Pairing. `secret` keys the control and event channels; setting it (with
  // `airplay2`) makes the router switch the connection to encryption after the
  // current reply.
  std::optional<SecretBytes> secret;
  bool airplay2 = false;
  std::optional<SecretArray<32>> stream_secret;
  crypto::Pairing identity;  // the receiver's legacy key pair
  std::shared_ptr<crypto::SrpServer> srp_server;
  std::shared_ptr<crypto::PairVerifyServer> pair_verify_server;
  std::shared_ptr<crypto::PairingSession> legacy_pairing;

  // Session media values.
  std::optional<std::array<std::uint8_t, 16>> media_key;
  std::optional<std::array<std::uint8_t, 16>> media_iv;

  // What protects this connection's place and spares it the deadlines: a
  // session that plays, or played and is paused. An AirPlay 1 session plays
  // once RECORD follows the SETUP that started its RTP stream; an AirPlay 2
  // session once a SETUP has set up an audio or mirroring stream. Pairing,
  // ANNOUNCE and a SETUP that opens no stream protect nothing.
  bool playing = false;
  // The AirPlay 1 RTP stream of the last ANNOUNCE has been started by SETUP.
  bool rtp_started = false;

  // Streams and channels started from this connection.
  std::unique_ptr<RaopRtp> rtp;
  std::optional<PlayoutSender> playout;
  std::optional<EventSender> events;
  // Listeners announced to the sender that it has not connected to yet: they
  // close when replaced (the event channel of a newer SETUP) or when this
  // connection ends, so no port outlives the session that announced it.
  ListenerCloser event_listener;
  ListenerClosers data_listeners;
  // The NTP-style timing exchange started by this connection's first SETUP.
  StopOnDrop timing;

  // Starts the event channel task of a remote-control-only session, accepting
  // only this connection's peer.
  ListenerCloser spawn_event_channel(asio::ip::tcp::acceptor listener, crypto::EncryptedChannel channel,
                                     EventReceiver queue) const;
};

class RaopConnectionHandler final : public net::ConnectionHandler {
 public:
  RaopConnectionHandler(RaopConnection connection, std::string peer_ip_text);
  ~RaopConnectionHandler() override;

  asio::awaitable<proto::HttpResponse> conn_request(const proto::HttpRequest& request) override;
  std::optional<net::Decrypted> decrypt_incoming(ByteSpan data) override;
  Bytes encrypt_outgoing(ByteSpan data) override;
  bool is_encrypted() const override { return encrypted_; }
  void after_response() override;
  // Plays, or played and is paused (RaopConnection::playing).
  bool holds_session() const override;
  // The router's 401 and 404, decided from the head alone.
  std::optional<proto::HttpResponse> refuse_before_body(const proto::HttpRequest& head) override;

  RaopConnection& connection() noexcept { return connection_; }

 private:
  bool encrypted_ = false;
  crypto::EncryptedChannel channel_;
  RaopConnection connection_;
  std::string peer_ip_;
  std::optional<SecretBytes> pending_secret_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace tidewheel::raop
