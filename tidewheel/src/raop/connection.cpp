/*
 * Creates the handler for each accepted control connection and moves that connection from plain to
 * encrypted RTSP. conn_init fills a RaopConnection and wraps it in a RaopConnectionHandler, whose
 * conn_request passes requests to the router. When a request leaves a secret behind, conn_request
 * keeps a copy and after_response turns it into the cipher that decrypt_incoming and
 * encrypt_outgoing use. after_response must therefore follow the encoding of the reply, which
 * still goes out in plain.
 */
#include "raop/connection.hpp"

#include "net/address.hpp"
#include "proto/digest.hpp"
#include "raop/rtsp.hpp"
#include "raop/shared.hpp"
#include "util/log.hpp"

namespace tidewheel::raop {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::connection");
  return log;
}

}  // namespace

ListenerCloser RaopConnection::spawn_event_channel(asio::ip::tcp::acceptor listener, crypto::EncryptedChannel channel,
                                                   EventReceiver queue) const {
  // The raop:: prefix is needed: inside the member, the bare name would find this function and not
  // the free one.
  return raop::spawn_event_channel(std::move(listener), std::move(channel), std::move(queue), peer.address(),
                            EventChannelKind::RemoteControlOnly);
}

std::unique_ptr<net::ConnectionHandler> RaopShared::conn_init(const asio::ip::tcp::endpoint& local,
                                                              const asio::ip::tcp::endpoint& remote,
                                                              const asio::any_io_executor& io_executor) {
  const std::string peer_text = remote.address().to_string();
  if (audio_handler) audio_handler->on_client_connected(peer_text);
  // The connection keeps a strong reference, so the shared state outlives it. shared_from_this
  // also requires that RaopShared is itself owned by a shared_ptr.
  RaopConnection connection(shared_from_this(), legacy_identity);
  connection.executor = io_executor;
  connection.local = local;
  connection.peer = remote;
  connection.local_ip = net::address_bytes(local.address());
  connection.peer_ip = net::address_bytes(remote.address());
  connection.nonce = proto::digest::generate_nonce(32);
  return std::make_unique<RaopConnectionHandler>(std::move(connection), peer_text);
}

// Installs the stop action of the new active audio stream and runs the one it replaces. An empty
// function stops the current stream without naming a successor.
void RaopShared::set_active_audio(std::function<void()> stop) {
  std::function<void()> previous;
  {
    std::lock_guard lock(active_audio_mutex_);
    previous = std::exchange(active_audio_, std::move(stop));
  }
  // Called after the lock is released, so the action may itself use set_active_audio without
  // deadlock.
  if (previous) previous();
}

RaopConnectionHandler::RaopConnectionHandler(RaopConnection connection, std::string peer_ip_text)
    : connection_(std::move(connection)), peer_ip_(std::move(peer_ip_text)), started_(std::chrono::steady_clock::now()) {}

// Counterpart of on_client_connected in conn_init, with the same address text. It runs before the
// members are destroyed, so the connection's streams and listeners still exist during the
// callback.
RaopConnectionHandler::~RaopConnectionHandler() {
  if (connection_.shared && connection_.shared->audio_handler) {
    connection_.shared->audio_handler->on_client_disconnected(peer_ip_);
  }
}

asio::awaitable<proto::HttpResponse> RaopConnectionHandler::conn_request(const proto::HttpRequest& request) {
  const auto elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
  const std::string method = request.method().value_or("");
  const std::string url = request.url().value_or("");
  // Senders post /feedback every few seconds.
  const auto level = url == "/feedback" ? spdlog::level::debug : spdlog::level::info;
  logger()->log(level, "RTSP request elapsed_ms={} method={} url={}", elapsed_ms, method, url);

  proto::HttpResponse response = rtsp::dispatch(connection_, request);
  // Copied, not moved, because connection_ keeps its secret for other uses. Once encryption is on,
  // a later secret does not restart it.
  if (!encrypted_ && connection_.secret) pending_secret_ = *connection_.secret;
  co_return response;
}

bool RaopConnectionHandler::holds_session() const { return connection_.playing; }

std::optional<proto::HttpResponse> RaopConnectionHandler::refuse_before_body(const proto::HttpRequest& head) {
  auto refusal = rtsp::refuse_before_body(connection_, head);
  if (refusal) {
    logger()->info("RTSP request refused before its body method={} url={} status={}", head.method().value_or(""),
                   head.url().value_or(""), refusal->status());
  }
  return refusal;
}

// If the cipher cannot be created, the connection stays in plain text and the pending copy is
// gone; the next request copies the secret again, so setup is retried after its reply.
void RaopConnectionHandler::after_response() {
  if (encrypted_ || !pending_secret_) return;
  const SecretBytes secret = std::move(*pending_secret_);
  // A moved-from optional still counts as holding a value, so it has to be reset explicitly.
  pending_secret_.reset();
  logger()->debug("Activating cipher from pending_secret secret_len={}", secret.size());
  auto channel = crypto::EncryptedChannel::control(ByteSpan(secret.data(), secret.size()));
  if (!channel) {
    logger()->warn("Failed to create cipher: {}", channel.error().to_string());
    return;
  }
  channel_ = std::move(*channel);
  encrypted_ = true;
  logger()->info("Encrypted RTSP transport activated");
}

// Before encryption, the bytes pass through unchanged and all count as consumed. Afterwards the
// channel reports how many it used, and a failed decryption returns nothing.
std::optional<net::Decrypted> RaopConnectionHandler::decrypt_incoming(ByteSpan data) {
  if (!encrypted_) return net::Decrypted{Bytes(data.begin(), data.end()), data.size()};
  auto frames = channel_.read.decrypt(data);
  if (!frames) return std::nullopt;
  return net::Decrypted{std::move(frames->plaintext), frames->consumed};
}

// A failed encryption yields an empty buffer, so the plain reply is not sent in its place.
Bytes RaopConnectionHandler::encrypt_outgoing(ByteSpan data) {
  if (!encrypted_) return Bytes(data.begin(), data.end());
  auto frames = channel_.write.encrypt(data);
  if (!frames) {
    logger()->warn("Outgoing encryption failed; dropping response: {}", frames.error().to_string());
    return {};
  }
  return std::move(*frames);
}

}  // namespace tidewheel::raop
