// RaopShared: the receiver-wide state that the server, every connection and
// every stream read; the request server's connection factory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "crypto/pairing.hpp"
#include "crypto/rsa.hpp"
#include "net/server.hpp"
#include "raop/rtsp.hpp"
#include "tidewheel/raop/types.hpp"
#include "tidewheel/raop/video.hpp"

namespace tidewheel::raop {

// A 16-byte key behind a read-write lock, shared by the receiver's streams.
struct SharedMediaKey {
  mutable std::shared_mutex mutex;
  std::optional<std::array<std::uint8_t, 16>> value;
};

class RaopShared final : public net::HttpdCallbacks, public std::enable_shared_from_this<RaopShared> {
 public:
  RaopShared(crypto::Pairing legacy_identity) : legacy_identity(std::move(legacy_identity)) {}

  Bytes hardware_address;
  std::string password;  // empty: none
  std::string public_identifier;
  std::string device_id;
  std::string name;
  std::optional<std::string> pin;
  std::optional<std::uint32_t> output_sample_rate;
  std::optional<std::uint8_t> max_channels;
  std::shared_ptr<const crypto::RsaKey> rsa_key;
  crypto::Pairing legacy_identity;
  std::shared_ptr<AudioHandler> audio_handler;
  std::shared_ptr<PairingStore> pairing_store;
  std::shared_ptr<VideoHandler> video_handler;
  std::shared_ptr<SharedMediaKey> shared_media_key = std::make_shared<SharedMediaKey>();
  IdentitySeed identity_seed;
  // The route table connections use.
  std::vector<Route> routes = rtsp::default_routes();
  // The runtime of tasks started outside a connection (tests that drive
  // handlers without a server); a connection's own executor comes with conn_init.
  asio::any_io_executor executor;

  std::unique_ptr<net::ConnectionHandler> conn_init(const asio::ip::tcp::endpoint& local,
                                                    const asio::ip::tcp::endpoint& remote,
                                                    const asio::any_io_executor& executor) override;

  // Makes `stop` the active audio stream's stop action and stops the previous
  // stream (outside the lock).
  void set_active_audio(std::function<void()> stop);

 private:
  std::mutex active_audio_mutex_;
  std::function<void()> active_audio_;
};

}  // namespace tidewheel::raop
