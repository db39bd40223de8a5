// The receiver server object: an application configures a RaopServerBuilder,
// builds a RaopServer with its audio handler, starts it on its asynchronous
// runtime and stops it when done.
//
//   auto built = tidewheel::raop::RaopServer::builder()
//                    .name("Living room")
//                    .port(0)
//                    .max_connections(1)
//                    .output_sample_rate(48000)
//                    .max_channels(2)
//                    .video_handler(sink)
//                    .build(sink);
//   if (!built) ...;
//   RaopServer server = std::move(*built);
//   co_await server.start();   // listener, PTP listeners, advertisement
//   ...
//   co_await server.stop();    // withdraws the services, ends the accept loop
//
// Environment: `TIDEWHEEL_NO_PTP` (any value) keeps the PTP listeners off; `CI`
// (any value) keeps the services unadvertised.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>

#include "tidewheel/bytes.hpp"
#include "tidewheel/net/mdns.hpp"
#include "tidewheel/raop/types.hpp"
#include "tidewheel/raop/video.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::raop {

enum class AirPlayMode : std::uint8_t { AirPlay1, AirPlay2 };

// Codecs and encryption types listed by the AirPlay 1 advertisement, each written
// as its number.
enum class Ap1Codec : std::uint8_t { Pcm = 0, Alac = 1, Aac = 2, AacEld = 3 };
enum class Ap1Encryption : std::uint8_t { None = 0, Rsa = 1 };

// The validated AirPlay 1 advertisement: the values' digits joined by ",".
struct Ap1Advertisement {
  std::string codecs = "0,1";
  std::string encryption = "0";
};

class RaopServer;
class RaopShared;

// How long a control connection may take. Each request must arrive completely
// (and its reply be written) within `request` of its first byte. A connection
// whose session does not play (pairing, ANNOUNCE or SETUP alone do not count;
// a paused session that played does) must complete its first request within
// `first_request` and start to play within `session` of being accepted; when
// every place is taken, such a connection gives way to a newcomer.
struct ConnectionDeadlines {
  std::chrono::milliseconds first_request{std::chrono::seconds(10)};
  std::chrono::milliseconds request{std::chrono::seconds(30)};
  std::chrono::milliseconds session{std::chrono::seconds(60)};
};

// Settings of a server. Every setter consumes the builder and returns it, so
// chains read top-down; on a named builder write `b = std::move(b).port(0);`.
class RaopServerBuilder {
 public:
  RaopServerBuilder() = default;  // the defaults

  RaopServerBuilder name(std::string value) &&;                        // "Tidewheel"
  RaopServerBuilder bind_addrs(std::vector<asio::ip::address> value) &&;  // empty: 0.0.0.0 and ::
  RaopServerBuilder port(std::uint16_t value) &&;                      // 5000; 0: the system chooses
  RaopServerBuilder try_next_ports(bool value) &&;                     // true
  RaopServerBuilder hardware_address(Bytes value) &&;                  // none: random per build
  RaopServerBuilder password(std::string value) &&;                    // none; at most 64 bytes
  RaopServerBuilder ap1_codecs(std::vector<Ap1Codec> value) &&;        // none: [0, 1]
  RaopServerBuilder ap1_encryption(std::vector<Ap1Encryption> value) &&;  // none: [0]
  RaopServerBuilder pin(std::string value) &&;                         // none: the process default
  RaopServerBuilder output_sample_rate(std::uint32_t value) &&;        // none: each stream's own
  RaopServerBuilder max_connections(std::size_t value) &&;             // 10; at least 1
  RaopServerBuilder connection_deadlines(ConnectionDeadlines value) &&;  // 10 s, 30 s, 60 s
  RaopServerBuilder pairing_store(std::shared_ptr<PairingStore> value) &&;  // none: a MemoryPairingStore
  RaopServerBuilder video_handler(std::shared_ptr<VideoHandler> value) &&;  // none: no display offered
  RaopServerBuilder max_channels(std::uint8_t value) &&;               // none: no cap
  RaopServerBuilder mode(AirPlayMode value) &&;                        // AirPlay2

  // Checks the settings and fixes the receiver's identity. Fails with a
  // ServerError (or CryptoError::RsaKey for an unusable configured RSA key).
  Result<RaopServer> build(std::shared_ptr<AudioHandler> audio_handler) &&;

 private:
  friend class RaopServer;
  std::string name_ = "Tidewheel";
  std::vector<asio::ip::address> bind_addrs_;
  std::uint16_t port_ = 5000;
  bool try_next_ports_ = true;
  std::optional<Bytes> hardware_address_;
  std::optional<std::string> password_;
  std::optional<std::vector<Ap1Codec>> ap1_codecs_;
  std::optional<std::vector<Ap1Encryption>> ap1_encryption_;
  std::optional<std::string> pin_;
  std::optional<std::uint32_t> output_sample_rate_;
  std::size_t max_connections_ = 10;
  ConnectionDeadlines connection_deadlines_;
  std::shared_ptr<PairingStore> pairing_store_;
  std::shared_ptr<VideoHandler> video_handler_;
  std::optional<std::uint8_t> max_channels_;
  AirPlayMode mode_ = AirPlayMode::AirPlay2;
};

class RaopServer {
 public:
  // A builder with the defaults.
  static RaopServerBuilder builder() { return RaopServerBuilder{}; }

  RaopServer(RaopServer&&) noexcept;
  RaopServer& operator=(RaopServer&&) noexcept;
  // Releasing a server withdraws what it still advertises and ends its accept loop.
  ~RaopServer();

  // Opens the listener and its accept loop, then (AirPlay 2 mode) the PTP
  // listeners, then registers the services. Runs on the calling coroutine's
  // executor, which then hosts every task of the server. After a failure, call
  // stop().
  asio::awaitable<Result<void>> start();
  // The same from outside a coroutine, with the executor to host the tasks.
  Result<void> start_on(const asio::any_io_executor& executor);

  // Withdraws the services and ends the accept loop; open connections end with
  // their sockets. Never fails; may be called more than once.
  asio::awaitable<void> stop();
  void stop_now();

  // The advertisement for the current settings (the port is the bound one once
  // started).
  net::AirPlayServiceInfo service_info() const;

  const std::string& name() const;
  const Bytes& hardware_address() const;
  // "aa:bb:cc:dd:ee:ff", lower case.
  const std::string& device_id() const;
  // The 8-4-4-4-12 public identifier derived from the hardware address.
  const std::string& public_identifier() const;
  AirPlayMode mode() const;
  std::uint16_t bound_port() const;
  bool running() const;

  struct Impl;

  // The receiver-wide state, an internal type: for the library's own tests and
  // test programs (they put a stream key where no sender hands one over).
  friend std::shared_ptr<RaopShared> shared_state_of(const RaopServer& server);

 private:
  friend class RaopServerBuilder;
  explicit RaopServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tidewheel::raop
