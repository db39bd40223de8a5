// SETUP of an AirPlay 2 session: the first phase (event channel, timing) and the
// mirroring and remote-control branches of the second.
#include <chrono>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "crypto/video_cipher.hpp"
#include "net/address.hpp"
#include "net/bind.hpp"
#include "raop/connection.hpp"
#include "raop/device_info.hpp"
#include "raop/handlers_ap2.hpp"
#include "raop/ntp.hpp"
#include "raop/shared.hpp"
#include "raop/stream_setup.hpp"
#include "raop/video_stream.hpp"
#include "util/log.hpp"

namespace tidewheel::raop::handlers_ap2 {
namespace {

using asio::ip::tcp;

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::handlers_ap2");
  return log;
}


// IPv6 addresses are put in brackets because their own colons would otherwise run into the port.
std::string endpoint_text(const tcp::endpoint& ep) {
  if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

// Derived from the local address of the control connection, so the event, data and timing sockets
// all bind on the same basis.
asio::ip::address bind_address(const RaopConnection& connection) {
  return net::bind_addr_for(connection.local.address());
}

// No port is passed when binding, so the actual number is read back here. The error_code overload
// reports a failure as an empty result instead of throwing.
std::optional<std::uint16_t> local_port(const tcp::acceptor& listener) {
  std::error_code ec;
  const auto endpoint = listener.local_endpoint(ec);
  if (ec) return std::nullopt;
  return endpoint.port();
}

// The sender's session channel: a fresh queue with "updateInfo" first, the task,
// and the queue's sender kept by the connection (dropping the previous one closes
// the previous queue). False when the channel's keys cannot be made.
bool open_event_channel(RaopConnection& connection, tcp::acceptor listener, EventChannelKind kind) {
  // Dereferenced without a check: callers must make sure that connection.secret is set, as
  // setup_initial does through has_secret.
  const SecretBytes& secret = *connection.secret;
  // The keys come first, so a failure returns before the connection's current event queue and
  // listener are replaced.
  auto channel = crypto::EncryptedChannel::events(ByteSpan(secret.data(), secret.size()));
  if (!channel) {
    logger()->warn("Event channel keys failed: {}", channel.error().to_string());
    return false;
  }
  // The executor is taken while the listener is still whole; it is moved into the spawned task
  // further down.
  auto [sender, receiver] = util::make_unbounded_channel<Bytes>(listener.get_executor());
  const RaopShared& shared = *connection.shared;
  const bool pin_set = shared.pin.has_value();
  const bool paired = shared.pairing_store && shared.pairing_store->has_any_pairing();
  // If the message cannot be serialised, the channel still opens, just with an empty queue.
  if (auto message = build_update_info_message(pin_set, paired)) {
    sender.send(std::move(*message));
    logger()->debug(kind == EventChannelKind::RemoteControlOnly ? "updateInfo queued for RC event channel"
                                                                : "updateInfo queued for event channel");
  }
  // Both variants take over the listener, the cipher channel and the receiving end of the queue;
  // they differ in which spawn function runs the task.
  ListenerCloser closer =
      kind == EventChannelKind::RemoteControlOnly
          ? connection.spawn_event_channel(std::move(listener), std::move(*channel), std::move(receiver))
          : spawn_event_channel(std::move(listener), std::move(*channel), std::move(receiver),
                                connection.peer.address(), kind);
  connection.events = std::move(sender);
  // A channel its sender never connected to is not left listening.
  connection.event_listener = std::move(closer);
  return true;
}

// Remote-control data channel: the sender's one connection is taken and closed
// at once. Only the control connection's host is taken, and a port nobody
// connects to is given up after a while rather than held for the session's life.
asio::awaitable<void> rc_data_channel(std::shared_ptr<tcp::acceptor> listener, asio::ip::address peer) {
  // Both parameters of the coroutine are values, since references could dangle once the caller
  // returns. The shared pointer keeps the acceptor alive while this wait is suspended.
  auto outcome = co_await accept_from(*listener, peer, kDataAcceptLimit, [](const tcp::endpoint& remote) {
    logger()->warn("RC data channel connection from another host refused addr={}", endpoint_text(remote));
  });
  std::error_code ignored;
  // Closed before the outcome is looked at, so the port is freed whether a sender connected or the
  // wait ended otherwise.
  listener->close(ignored);
  if (outcome.end != AcceptOutcome::End::Connected) co_return;
  logger()->info("RC data channel client connected addr={}", endpoint_text(outcome.remote));
  outcome.socket->close(ignored);
}

void report(const RaopConnection& connection, TidewheelError error) {
  if (connection.shared->audio_handler) connection.shared->audio_handler->on_error(error);
}

// Wraps a plain text as a crypto error, so that missing keys reach the audio handler in the same
// form as other key failures.
TidewheelError key_error(std::string text) { return CryptoError{CryptoError::Aes{std::move(text)}}; }

// Answers the first SETUP phase, which carries no streams. A null result makes handle_setup answer
// without a body; an event port of 0 in the reply means that no event channel was started.
plist::Ptr setup_initial(RaopConnection& connection, plist_t request) {
  plist::Ptr reply(plist_new_dict());
  const bool has_secret = connection.secret.has_value();

  if (plist::is_true(request, "isRemoteControlOnly")) {
    logger()->info("Remote Control Only connection - establishing event channel");
    std::uint16_t event_port = 0;
    // Without a secret no listener is bound at all on this path, and the reply says eventPort 0.
    if (has_secret) {
      auto listener = net::bind_tcp(connection.executor, bind_address(connection));
      if (!listener) return nullptr;
      const auto port = local_port(*listener);
      if (!port) return nullptr;
      // The port was read beforehand because the listener is moved away here, and it is announced
      // only if the channel really opened.
      if (open_event_channel(connection, std::move(*listener), EventChannelKind::RemoteControlOnly)) event_port = *port;
    }
    plist::put_uint(reply.get(), "eventPort", event_port);
    return reply;
  }

  // A missing timingProtocol compares unequal to "PTP", so timingPeerInfo is then left out of the
  // reply.
  if (plist::get_string(request, "timingProtocol") == std::optional<std::string>("PTP")) {
    const std::string self_ip = connection.local.address().to_string();
    logger()->debug("timingPeerInfo address self_ip={}", self_ip);
    plist_t peer_info = plist_new_dict();
    plist_t addresses = plist_new_array();
    // The array takes ownership of the new string node, which is why nothing frees it here.
    plist_array_append_item(addresses, plist_new_string(self_ip.c_str()));
    plist::put(peer_info, "Addresses", addresses);
    plist::put_string(peer_info, "ID", self_ip);
    plist::put(reply.get(), "timingPeerInfo", peer_info);
  }

  auto listener = net::bind_tcp(connection.executor, bind_address(connection));
  // Failing to bind fails the whole SETUP, even when there is no secret and the listener would
  // have gone unused.
  if (!listener) return nullptr;
  const auto port = local_port(*listener);
  if (!port) return nullptr;
  logger()->info("Event channel opened event_port={}", *port);
  std::uint16_t event_port = 0;
  if (has_secret) {
    // A channel whose keys cannot be made is not started; its listener closes here.
    if (open_event_channel(connection, std::move(*listener), EventChannelKind::Session)) event_port = *port;
  }
  // Without a secret nothing listens: the listener closes with this scope.
  plist::put_uint(reply.get(), "eventPort", event_port);

  std::uint16_t timing_port = 0;
  // The NTP exchange is for sessions that have a media key but were not marked as AirPlay 2 by
  // pairing; other sessions get timingPort 0.
  if (!connection.airplay2 && connection.media_key) {
    // The sender's own timing port, to which the responder is directed at the peer's address. A
    // missing value becomes 0, and the cast keeps the low 16 bits.
    const auto requested = static_cast<std::uint16_t>(plist::get_uint(request, "timingPort").value_or(0));
    // Unlike the event listener, a timing socket that cannot be bound does not fail the SETUP; the
    // reply then carries timingPort 0.
    if (auto socket = net::bind_udp(connection.executor, bind_address(connection))) {
      std::error_code ec;
      const auto local = socket->local_endpoint(ec);
      if (!ec) {
        timing_port = local.port();
        // Tied to the connection: the exchange ends when the connection does.
        connection.timing = StopOnDrop(ntp::spawn_ntp_responder(
            std::move(*socket), asio::ip::udp::endpoint(connection.peer.address(), requested)));
      }
    }
    logger()->debug("Legacy video: NTP timing socket bound tport={} timing_rport={}", timing_port, requested);
  }
  plist::put_uint(reply.get(), "timingPort", timing_port);
  return reply;
}

}  // namespace

// The two phases share one request: a body with a streams array goes to setup_streams, anything
// else to setup_initial.
TIDEWHEEL_HANDLER(handle_setup) {
  const plist::Ptr body = plist::parse_dict(request.body());
  if (!body) return std::nullopt;
  const plist_t dict = body.get();
  const auto timing = plist::get_string(dict, "timingProtocol").value_or("");
  logger()->info("SETUP plist keys=[{}] has_streams={} is_mirror={} timing={}",
                 fmt::join(plist::keys(dict), ", "), plist_dict_get_item(dict, "streams") != nullptr,
                 plist::is_true(dict, "isScreenMirroringSession"), timing);

  plist::Ptr reply;
  if (const plist_t streams = plist::get_array(dict, "streams")) {
    std::vector<plist_t> elements;
    // The elements are borrowed from body, which stays alive until after setup_streams has used
    // them.
    for (std::uint32_t i = 0; i < plist_array_get_size(streams); ++i) elements.push_back(plist_array_get_item(streams, i));
    reply = setup_streams(connection, elements);
  } else {
    reply = setup_initial(connection, dict);
  }
  if (!reply) return std::nullopt;
  return response.set_plist_body(reply.get());
}

// Builds one reply entry per requested stream, in request order. It is all or nothing: the first
// stream that fails turns the whole result into null, and with it the SETUP answer loses its body.
plist::Ptr setup_streams(RaopConnection& connection, const std::vector<plist_t>& streams) {
  plist_t answered = plist_new_array();
  plist::Ptr reply(plist_new_dict());
  // Attached before it is filled, so the early returns below release the entries together with
  // reply.
  plist::put(reply.get(), "streams", answered);
  for (const plist_t stream : streams) {
    if (plist_get_node_type(stream) != PLIST_DICT) return nullptr;
    const auto type = plist::get_uint(stream, "type");
    if (!type) return nullptr;
    logger()->info("Stream SETUP stream_type={} stream_keys=[{}]", *type, fmt::join(plist::keys(stream), ", "));
    plist_t entry = plist_new_dict();
    plist::put_uint(entry, "type", *type);
    // Appended before the stream's setup function runs. The pointer stays valid for adding ports,
    // and a failing setup does not leave the entry without an owner.
    plist_array_append_item(answered, entry);
    bool ok = true;
    switch (*type) {
      case 96:
        ok = setup_stream_realtime(connection, stream, entry);
        break;
      case 103:
        ok = setup_stream_buffered(connection, stream, entry);
        break;
      case 110:
        ok = setup_stream_video(connection, stream, entry);
        break;
      case 130:
        ok = setup_stream_rc(connection, stream, entry);
        break;
      default:
        logger()->warn("Unknown AP2 stream type stream_type={}", *type);
        // An unknown type does not fail the request: ok stays true and the entry goes back with
        // nothing but its type.
        break;
    }
    if (!ok) return nullptr;
  }
  return reply;
}

bool setup_stream_video(RaopConnection& connection, plist_t stream, plist_t reply) {
  // The identifier is handled as raw 64 bits for the key derivation and cast to signed for the
  // log, so a value with all bits set is logged as -1.
  const std::uint64_t stream_connection_id = plist::get_int64_bits(stream, "streamConnectionID").value_or(0);
  logger()->info("AP2 video stream setup stream_type=110 stream_connection_id={}",
                 static_cast<std::int64_t>(stream_connection_id));

  // The connection's own media key wins; the shared slot is consulted only when there is none.
  // This is a copy, so wiping it later leaves connection.media_key intact.
  std::optional<std::array<std::uint8_t, 16>> secret = connection.media_key;
  if (!secret) {
    const SharedMediaKey& slot = *connection.shared->shared_media_key;
    // A shared lock lets several readers in at once while a writer is kept out, and it is released
    // right after the copy, before any key derivation.
    std::shared_lock lock(slot.mutex);
    secret = slot.value;
  }
  if (!secret) {
    // Both cases fail the stream; they are separated so that the log and the reported error show
    // whether pair-verify had supplied a secret.
    if (!connection.stream_secret) {
      logger()->warn("Video stream: no encryption keys available");
      report(connection, key_error("video stream key derivation: no encryption keys available"));
    } else {
      // Pair-verify keyed the control channel, but no media key came with it.
      logger()->warn("Video stream: paired, but no media key was provided for the stream");
      report(connection, key_error("video stream key derivation: no media key after pair-verify"));
    }
    return false;
  }
  logger()->debug("Video key: Stage 3 derivation from aeskey_audio");
  const auto key_iv = crypto::derive_stream_key_iv(*secret, stream_connection_id);
  // The copied key is no longer needed once key_iv is derived, so it is erased here, before the
  // paths that can still fail.
  secure_wipe(secret->data(), secret->size());
  // The cipher is created before binding, so a key failure does not open a port.
  auto cipher = crypto::VideoCipher::create(key_iv);
  if (!cipher) {
    report(connection, cipher.error());
    return false;
  }

  auto listener = net::bind_tcp(connection.executor, bind_address(connection));
  if (!listener) return false;
  const auto port = local_port(*listener);
  if (!port) return false;
  logger()->info("Video stream TCP port opened video_port={}", *port);

  const auto& handler = connection.shared->video_handler;
  // A missing handler and a handler that returns no session are treated alike: no stream task is
  // spawned.
  if (auto session = handler ? handler->video_init() : nullptr) {
    // The port was read earlier because the listener moves into the task. The closer that comes
    // back is kept with the connection's other data listeners.
    connection.data_listeners.add(
        video_stream::spawn(std::move(*listener), std::move(session), std::move(*cipher), connection.peer.address()));
  }
  // Without a session the listener closes here; the port is answered all the same.
  plist::put_uint(reply, "dataPort", *port);
  connection.playing = true;
  return true;
}

// Stream type 130 has two forms: without a seed the reply holds just the streamID, and with one a
// data port is opened too.
bool setup_stream_rc(RaopConnection& connection, plist_t stream, plist_t reply) {
  logger()->info("Remote Control stream setup (type 130)");
  if (!plist::get_uint(stream, "seed")) {
    plist::put_uint(reply, "streamID", 1);
    return true;
  }
  auto listener = net::bind_tcp(connection.executor, bind_address(connection));
  if (!listener) return false;
  const auto port = local_port(*listener);
  if (!port) return false;
  logger()->debug("RC data channel opened data_port={}", *port);
  // Taken from the listener before it is moved into the shared pointer on the next line.
  auto strand = asio::make_strand(listener->get_executor());
  auto shared = std::make_shared<tcp::acceptor>(std::move(*listener));
  // The closer and the accepting coroutine share the acceptor and get the same strand, because an
  // asio acceptor must not be used from two threads at once. The pointer is copied here and moved
  // in the next statement, so this order matters.
  connection.data_listeners.add(ListenerCloser(shared, strand));
  asio::co_spawn(strand, rc_data_channel(std::move(shared), connection.peer.address()), asio::detached);
  plist::put_uint(reply, "streamID", 1);
  plist::put_uint(reply, "dataPort", *port);
  return true;
}

}  // namespace tidewheel::raop::handlers_ap2
