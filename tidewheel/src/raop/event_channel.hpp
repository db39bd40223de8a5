// The event channel: a second TCP connection the sender opens to a port announced
// at session setup, on which the receiver sends queued requests, encrypted with
// keys derived from the pairing secret. What the sender sends back is only
// decrypted and logged.
#pragma once

#include <cstddef>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include "crypto/chacha_transport.hpp"
#include "raop/data_listener.hpp"
#include "tidewheel/bytes.hpp"
#include "util/unbounded_channel.hpp"

namespace tidewheel::raop {

// The outgoing queue: each message a whole request to the sender.
using EventSender = util::ChannelSender<Bytes>;
using EventReceiver = util::ChannelReceiver<Bytes>;

enum class EventChannelKind {
  Session,            // logs "Event channel client connected"
  RemoteControlOnly,  // logs "RC event channel client connected"
};

// The sender's side of the channel as the receiver reads it. After one frame
// fails to decrypt the stream can no longer be trusted to be in step, so what is
// pending is dropped and every later byte is ignored; the channel goes on sending.
class EventInbound {
 public:
  explicit EventInbound(crypto::CipherContext read) : read_(std::move(read)) {}
  // Decrypted plaintext of the frames completed by these bytes.
  Bytes on_bytes(ByteSpan data);
  std::size_t pending_size() const noexcept { return pending_.size(); }
  bool failed() const noexcept { return failed_; }

 private:
  crypto::CipherContext read_;
  Bytes pending_;
  bool failed_ = false;
};

// Runs the channel on an accepted stream until the sender closes it or an error
// ends it; then closes the queue's receiver and the socket.
asio::awaitable<void> handle_event_stream(asio::ip::tcp::socket socket, crypto::EncryptedChannel channel,
                                          EventReceiver& queue);

// Accepts one connection from the control connection's peer (connections from
// elsewhere are logged and closed) within the accept limit, serves it, then
// closes the listener. The task runs on its own strand of the listener's
// executor; the closer returned ends a wait that is still going on (a newer
// SETUP's channel, or the end of the control connection), and nothing else.
ListenerCloser spawn_event_channel(asio::ip::tcp::acceptor listener, crypto::EncryptedChannel channel,
                                   EventReceiver queue, asio::ip::address peer, EventChannelKind kind,
                                   std::chrono::milliseconds accept_limit = kDataAcceptLimit);

}  // namespace tidewheel::raop
