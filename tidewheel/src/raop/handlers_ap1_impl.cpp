// The AirPlay 1 audio requests: OPTIONS, ANNOUNCE (the session description and
// its key), SETUP (starts the RTP stream, hands over the sender's remote
// control), RECORD, GET_PARAMETER and SET_PARAMETER (volume, progress, cover
// art, track metadata). Every request is answered 200; what cannot be served
// is logged and, where the session cannot go on, the connection closes after
// the reply.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "dacp/dacp_client.hpp"
#include "proto/sdp.hpp"
#include "raop/connection.hpp"
#include "raop/handlers_ap1.hpp"
#include "raop/rtp_stream.hpp"
#include "raop/shared.hpp"
#include "util/base64.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace tidewheel::raop::handlers_ap1 {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::handlers_ap1");
  return log;
}

// The body as text, or nothing when it is missing or not valid UTF-8, which shows as a difference
// after the lossy conversion. The view points into the request's body and must not outlive the
// request.
std::optional<std::string_view> utf8_body(const proto::HttpRequest& request) {
  const auto& body = request.body();
  if (!body) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
  if (util::utf8_lossy(text) != text) return std::nullopt;
  return text;
}

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Reads a number that must fill the whole text: "12x", empty text and values out of range give
// nothing, so "70000" fails as a 16-bit port. One leading plus is allowed, which from_chars alone
// would refuse.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // With the plus removed, "+-5" would otherwise parse as -5.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Zero stands for a port the sender did not name or that could not be parsed.
struct TransportPorts {
  std::uint16_t control = 0;
  std::uint16_t timing = 0;
};

// Splits the header at semicolons and reads the two port fields.
// "RTP/AVP/UDP;unicast;control_port=6001;timing_port=6002" gives control 6001 and timing 6002. A
// field must start its part, so a space after the semicolon hides it, and the last of repeated
// fields wins.
TransportPorts parse_transport_ports(std::string_view transport) {
  TransportPorts ports;
  std::size_t start = 0;
  // Ends because start becomes size + 1 after the last part; start equal to size is still a valid,
  // empty part after a trailing semicolon.
  while (start <= transport.size()) {
    std::size_t end = transport.find(';', start);
    if (end == std::string_view::npos) end = transport.size();
    const std::string_view part = transport.substr(start, end - start);
    start = end + 1;
    for (const auto& [prefix, field] : {std::pair<std::string_view, std::uint16_t*>{"control_port=", &ports.control},
                                        std::pair<std::string_view, std::uint16_t*>{"timing_port=", &ports.timing}}) {
      if (part.substr(0, prefix.size()) == prefix) *field = parse_number<std::uint16_t>(part.substr(prefix.size())).value_or(0);
    }
  }
  return ports;
}

void report(const RaopConnection& connection, const TidewheelError& error) {
  if (connection.shared && connection.shared->audio_handler) connection.shared->audio_handler->on_error(error);
}

// Hands the sender's remote control to the application when SETUP names it.
void offer_remote_control(const RaopConnection& connection, const proto::HttpRequest& request) {
  const auto dacp_id = request.header("DACP-ID");
  const auto active_remote = request.header("Active-Remote");
  if (!dacp_id || !active_remote) return;
  // The token goes back to the sender verbatim in a request header.
  if (!dacp::valid_active_remote(*active_remote)) {
    logger()->warn("AP1 SETUP: Active-Remote with control characters ignored");
    return;
  }
  auto client = dacp::DacpClient::create(*dacp_id, *active_remote).discover_from_remote(connection.peer.address());
  connection.shared->audio_handler->on_remote_control(std::make_shared<DacpRemoteControl>(std::move(client)));
}

}  // namespace

TIDEWHEEL_HANDLER(handle_options) {
  (void)connection;
  (void)request;
  response.add_header("Public", "ANNOUNCE, SETUP, RECORD, PAUSE, FLUSH, FLUSHBUFFERED, TEARDOWN, OPTIONS, POST, GET, PUT");
  return std::nullopt;
}

TIDEWHEEL_HANDLER(handle_record) {
  (void)request;
  // The session plays from here on, and keeps its place while paused.
  if (connection.rtp && connection.rtp_started) connection.playing = true;
  response.add_header("Audio-Latency", "0");
  return std::nullopt;
}

// Reads the session description, settles the key, then creates the stream that SETUP starts later.
// The key is checked before the old stream is dropped, so a refused key leaves that stream in
// place, while an unsupported format leaves the connection without one.
TIDEWHEEL_HANDLER(handle_announce) {
  const auto text = utf8_body(request);
  if (!text) return std::nullopt;
  const auto sdp = proto::Sdp::parse(*text);
  // Without both of these no stream can be configured; the request is answered and the current
  // stream stays untouched.
  if (!sdp.connection || !sdp.rtpmap) return std::nullopt;
  const RaopShared& shared = *connection.shared;

  std::optional<RtpKey> encryption;
  // Neither key nor IV means unencrypted audio, and a key needs an IV; an IV alone is refused
  // here.
  if (!sdp.rsaaeskey && sdp.aesiv) {
    logger()->warn("ANNOUNCE: aesiv supplied without an audio encryption key");
    response.set_close_after_write(true);
    return std::nullopt;
  }
  if (sdp.rsaaeskey) {
    // Stays empty when the receiver has no RSA key as well as when decryption fails, so both end
    // in the refusal below.
    std::optional<SecretBytes> key;
    if (shared.rsa_key) {
      auto decrypted = shared.rsa_key->decrypt(*sdp.rsaaeskey);
      if (decrypted) {
        key = std::move(*decrypted);
      } else {
        logger()->warn("ANNOUNCE rsaaeskey decrypt failed: {}", decrypted.error().to_string());
        report(connection, decrypted.error());
      }
    }
    // Sixteen bytes are copied below, so a shorter key would be read past its end; of a longer one
    // the first 16 count.
    if (!key || key->size() < 16) {
      logger()->warn("ANNOUNCE: encryption negotiated but AES key unavailable/short; aborting");
      response.set_close_after_write(true);
      return std::nullopt;
    }
    const auto iv = sdp.aesiv ? util::base64_decode(*sdp.aesiv) : std::nullopt;
    if (!iv || iv->size() < 16) {
      logger()->warn("ANNOUNCE: encryption negotiated but aesiv missing/malformed; aborting");
      response.set_close_after_write(true);
      return std::nullopt;
    }
    RtpKey k;
    std::copy_n(key->begin(), 16, k.key.begin());
    std::copy_n(iv->begin(), 16, k.iv.begin());
    encryption = k;
  }

  // A new announcement is a new session: it has not played yet.
  connection.rtp.reset();
  connection.rtp_started = false;
  connection.playing = false;
  RtpStreamConfig config;
  config.remote = *sdp.connection;
  config.rtpmap = *sdp.rtpmap;
  config.fmtp = sdp.fmtp;
  config.output.sample_rate = shared.output_sample_rate;
  config.output.max_channels = shared.max_channels;
  config.sender_addr = connection.peer;
  config.local_ip = connection.local.address();
  config.encryption = encryption;
  // Creates the stream without starting it; rtp_started stays false until SETUP has called start.
  auto stream = RaopRtpStream::create(connection.executor ? connection.executor : shared.executor,
                                      shared.audio_handler, std::move(config));
  if (!stream) {
    // Taken from sdp because config has already been moved into create.
    const std::string fmtp = sdp.fmtp.value_or("<missing>");
    logger()->warn("ANNOUNCE: unsupported or malformed audio format rtpmap={} fmtp={}", *sdp.rtpmap, fmtp);
    report(connection, CodecError{CodecError::UnsupportedFormat{"ANNOUNCE rtpmap=" + *sdp.rtpmap + " fmtp=" + fmtp}});
    response.set_close_after_write(true);
    return std::nullopt;
  }
  connection.rtp = std::move(stream);
  return std::nullopt;
}

TIDEWHEEL_HANDLER(handle_setup) {
  const auto transport = request.header("Transport");
  if (!transport) return std::nullopt;
  logger()->debug("AP1 SETUP transport={}", *transport);
  // Comes before the stream is checked, so the remote control is offered even when this SETUP is
  // refused below.
  offer_remote_control(connection, request);

  // Null when no ANNOUNCE has created a stream, and also when rtp holds another kind of stream.
  auto* stream = dynamic_cast<RaopRtpStream*>(connection.rtp.get());
  // The prefix is 11 characters long, and substr shortens itself for a shorter header. Over TCP
  // the sender's control and timing ports are not read and go to start as 0.
  const bool tcp = transport->substr(0, 11) == "RTP/AVP/TCP";
  const TransportPorts sender = tcp ? TransportPorts{} : parse_transport_ports(*transport);
  if (stream == nullptr) {
    response.set_close_after_write(true);
    return std::nullopt;
  }
  const auto ports = stream->start(!tcp, sender.control, sender.timing);
  if (!ports) {
    logger()->warn("AP1 SETUP rtp.start failed: {}", ports.error().to_string());
    report(connection, ports.error());
    return std::nullopt;
  }
  // RECORD depends on this flag: it marks the session as playing only once a stream has been
  // started.
  connection.rtp_started = true;
  // The ports in the reply are the receiver's own, as returned by start, not those the sender
  // named.
  if (tcp) {
    response.add_header("Transport",
                        "RTP/AVP/TCP;unicast;interleaved=0-1;mode=record;server_port=" + std::to_string(ports->data));
  } else {
    response.add_header("Transport", "RTP/AVP/UDP;unicast;mode=record;timing_port=" + std::to_string(ports->timing) +
                                         ";events;control_port=" + std::to_string(ports->control) +
                                         ";server_port=" + std::to_string(ports->data));
  }
  response.add_header("Session", "DEADBEEF");
  return std::nullopt;
}

TIDEWHEEL_HANDLER(handle_get_parameter) {
  (void)connection;
  // The comparison is exact: a missing header or one with a charset parameter gets an empty reply.
  if (request.header("Content-Type") != std::optional<std::string>("text/parameters")) return std::nullopt;
  const auto text = utf8_body(request);
  if (!text || text->find("volume") == std::string_view::npos) return std::nullopt;
  response.add_header("Content-Type", "text/parameters");
  // A fixed answer; a volume received through SET_PARAMETER goes to the application and is not
  // stored here.
  const std::string_view reply = "volume: 0.000000\r\n";
  return Bytes(reply.begin(), reply.end());
}

// Picks the callback by exact content type. Unknown types, a missing body and text that cannot be
// parsed are passed over without an error, and the reply has no body.
TIDEWHEEL_HANDLER(handle_set_parameter) {
  (void)response;
  const auto content_type = request.header("Content-Type");
  const auto& body = request.body();
  if (!content_type || !body) return std::nullopt;
  logger()->debug("SET_PARAMETER content_type={} len={}", *content_type, body->size());
  const AudioHandler& handler = *connection.shared->audio_handler;
  if (*content_type == "image/jpeg" || *content_type == "image/png") {
    handler.on_coverart(*body);
  } else if (*content_type == "text/parameters") {
    const auto text = utf8_body(request);
    if (!text) return std::nullopt;
    // The prefix is 8 characters long. "volume: -15.5" followed by a line end is trimmed to
    // "-15.5" and reported as -15.5.
    if (text->substr(0, 8) == "volume: ") {
      // "nan" and "inf" parse as floats but are no volume.
      const auto volume = parse_number<float>(trim(text->substr(8)));
      if (volume && std::isfinite(*volume)) handler.on_volume(*volume);
    } else if (text->substr(0, 10) == "progress: ") {
      const std::string_view rest = trim(text->substr(10));
      const std::size_t a = rest.find('/');
      const std::size_t b = a == std::string_view::npos ? a : rest.find('/', a + 1);
      // Exactly two slashes are required: "progress: 100/200/300" reports 100, 200 and 300, while
      // one or three slashes report nothing. A part that is not a number becomes 0, so "100/x/300"
      // reports 100, 0 and 300.
      if (a != std::string_view::npos && b != std::string_view::npos && rest.find('/', b + 1) == std::string_view::npos) {
        handler.on_progress(parse_number<std::uint32_t>(rest.substr(0, a)).value_or(0),
                            parse_number<std::uint32_t>(rest.substr(a + 1, b - a - 1)).value_or(0),
                            parse_number<std::uint32_t>(rest.substr(b + 1)).value_or(0));
      }
    }
  } else if (*content_type == "application/x-dmap-tagged") {
    handler.on_metadata(TrackMetadata::from_dmap(*body));
  }
  return std::nullopt;
}

}  // namespace tidewheel::raop::handlers_ap1
