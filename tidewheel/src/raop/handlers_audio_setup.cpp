// The audio branches of the second SETUP: type 96 (realtime audio sealed with
// the stream key, or an RTP stream in the AirPlay 1 style keyed by the session's
// media key) and type 103 (buffered audio over TCP). Realtime and buffered
// streams become the receiver's active audio, stopping the one before.
#include <fmt/format.h>

#include "codec/alac.hpp"
#include "net/bind.hpp"
#include "raop/buffered_audio.hpp"
#include "raop/connection.hpp"
#include "raop/realtime_audio.hpp"
#include "raop/rtp_stream.hpp"
#include "raop/shared.hpp"
#include "raop/stream_setup.hpp"
#include "util/log.hpp"

namespace tidewheel::raop::handlers_ap2 {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::handlers_ap2");
  return log;
}

void report(const RaopConnection& connection, const TidewheelError& error) {
  if (connection.shared && connection.shared->audio_handler) connection.shared->audio_handler->on_error(error);
}

AudioOutputConfig output_of(const RaopConnection& connection) {
  AudioOutputConfig output;
  output.sample_rate = connection.shared->output_sample_rate;
  output.max_channels = connection.shared->max_channels;
  return output;
}

// An empty executor tests false, so a connection without its own uses the receiver's.
asio::any_io_executor executor_of(const RaopConnection& connection) {
  return connection.executor ? connection.executor : connection.shared->executor;
}

// "shk" when it is data of exactly 32 bytes; its length (0 when missing or not
// data) otherwise.
std::optional<SecretArray<32>> stream_key(plist_t stream, std::size_t& length) {
  // Set first so that every early return leaves a defined value. A key of 16 bytes returns nothing
  // with length 16, which the buffered branch puts in its error.
  length = 0;
  const plist_t node = plist_dict_get_item(stream, "shk");
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
  uint64_t size = 0;
  const char* data = plist_get_data_ptr(node, &size);
  length = static_cast<std::size_t>(size);
  if (size != 32 || data == nullptr) return std::nullopt;
  SecretArray<32> key;
  // The data pointer belongs to the plist node, so the bytes are copied and the key can outlive
  // the plist.
  std::copy_n(reinterpret_cast<const std::uint8_t*>(data), 32, key.data());
  return key;
}

struct RealtimeFormat {
  std::uint32_t sample_rate;
  std::uint8_t bits;
  std::uint8_t channels;
  bool from_table;
};

// A known audio format decides rate and depth over the stream's own "sr": 0x200000 gives 48000 Hz
// and 24 bits even when "sr" says 44100. Any other value keeps "sr" with 16-bit stereo and clears
// from_table, which brings the warning in the caller.
RealtimeFormat realtime_format(std::uint32_t audio_format, std::uint32_t sample_rate) {
  switch (audio_format) {
    case 0x40000: return {44100, 16, 2, true};
    case 0x80000: return {44100, 24, 2, true};
    case 0x100000: return {48000, 16, 2, true};
    case 0x200000: return {48000, 24, 2, true};
    default: return {sample_rate, 16, 2, false};
  }
}

// Sets up type 96 without a stream key by writing the rtpmap and fmtp that an ANNOUNCE would have
// carried, then creating and starting the same kind of stream. Returns false for an unknown "ct"
// before the old stream is touched.
bool setup_rtp_path(RaopConnection& connection, plist_t stream, std::uint64_t sample_rate, std::uint64_t spf) {
  logger()->info("AP2 realtime RTP audio stream setup stream_type=96 sample_rate={}", sample_rate);
  RtpStreamConfig config;
  const auto ct = plist::get_uint(stream, "ct");
  // A missing "ct" counts as ALAC.
  if (!ct || *ct == 2) {
    config.rtpmap = "96 AppleLossless";
    // Only the frame count and the rate vary: 352 and 44100 give "96 352 0 16 40 10 14 2 255 0 0
    // 44100".
    config.fmtp = fmt::format("96 {} 0 16 40 10 14 2 255 0 0 {}", spf, sample_rate);
  } else if (*ct == 4 || *ct == 8) {
    // For "ct" 4 at 44100 Hz this gives "96 AAC-lc/44100/2", with the frame count alone as fmtp.
    config.rtpmap = fmt::format("96 {}/{}/2", *ct == 4 ? "AAC-lc" : "AAC-eld", sample_rate);
    config.fmtp = std::to_string(spf);
  } else {
    return false;
  }
  // Always keyed: a connection without a media key (the receiver never learns
  // one from a sender) decrypts with sixteen zero bytes as key and IV.
  RtpKey key;
  if (connection.media_key) key.key = *connection.media_key;
  if (connection.media_iv) key.iv = *connection.media_iv;
  config.encryption = key;
  config.remote = connection.peer.address().to_string();
  config.output = output_of(connection);
  config.sender_addr = connection.peer;
  config.local_ip = connection.local.address();

  // From here on a failure leaves the connection without its earlier stream.
  connection.rtp.reset();
  auto created = RaopRtpStream::create(executor_of(connection), connection.shared->audio_handler, std::move(config));
  if (!created) return false;
  // Taken before the move empties created; the stream object itself stays where it is.
  auto* rtp = created.get();
  connection.rtp = std::move(created);
  const auto control_port = static_cast<std::uint16_t>(plist::get_uint(stream, "controlPort").value_or(0));
  const auto ports = rtp->start(true, control_port, 0);
  if (!ports) return false;
  connection.playing = true;
  return true;
}

}  // namespace

// Chooses the path by the stream key: with 32 bytes of "shk" the sealed realtime stream, otherwise
// the RTP path. The reply gets its ports only after the chosen path has succeeded.
bool setup_stream_realtime(RaopConnection& connection, plist_t stream, plist_t reply) {
  const std::uint64_t sample_rate = plist::get_uint(stream, "sr").value_or(44100);
  const std::uint64_t spf = plist::get_uint(stream, "spf").value_or(352);
  const auto audio_format = static_cast<std::uint32_t>(plist::get_uint(stream, "audioFormat").value_or(0));
  std::size_t shk_length = 0;
  const auto key = stream_key(stream, shk_length);
  if (!key) {
    if (!setup_rtp_path(connection, stream, sample_rate, spf)) return false;
    // The cast cannot fail, because setup_rtp_path has just stored a RaopRtpStream there.
    const auto& ports = dynamic_cast<RaopRtpStream&>(*connection.rtp).ports();
    plist::put_uint(reply, "dataPort", ports.data);
    plist::put_uint(reply, "controlPort", ports.control);
    return true;
  }

  const auto format = realtime_format(audio_format, static_cast<std::uint32_t>(sample_rate));
  const codec::AlacFormat alac{format.sample_rate, format.bits, format.channels};
  logger()->info("AP2 realtime ALAC (ChaCha20) stream_type=96 sample_rate={} samples_per_frame={} audio_format={} "
                 "alac_format={}",
                 sample_rate, spf, audio_format, codec::debug_string(alac));
  if (!format.from_table) {
    logger()->warn("Unknown AP2 realtime ALAC audioFormat; falling back to SETUP sr and 16-bit stereo audio_format={} "
                   "sample_rate={}",
                   audio_format, sample_rate);
  }
  // 4 and 8 name AAC; every other value is ALAC.
  const auto ct = plist::get_uint(stream, "ct").value_or(2);
  auto socket = net::bind_udp(executor_of(connection), net::bind_addr_for(connection.local.address()));
  if (!socket) return false;
  std::error_code ec;
  // Read while the socket is still here; it is moved into the inputs below.
  const auto port = socket->local_endpoint(ec).port();
  if (ec) return false;

  realtime_audio::StreamParams params;
  // Narrowing a larger value could turn it into another codec: 0x100000004 would become 4, which
  // names AAC. Such values are taken as 2, ALAC.
  params.compression_type = ct > 0xFFFFFFFFu ? 2 : static_cast<std::uint32_t>(ct);
  // The rate from the format table, which may differ from the stream's "sr".
  params.sample_rate = format.sample_rate;
  params.frames_per_packet = static_cast<std::uint32_t>(spf);
  params.channels = format.channels;
  params.bit_depth = format.bits;
  realtime_audio::StreamInputs inputs{std::move(*socket), params, output_of(connection),
                                      connection.shared->audio_handler, *key, connection.peer.address()};
  // The steps that can return false come earlier, so a refused SETUP leaves the audio already
  // active alone.
  connection.shared->set_active_audio(realtime_audio::spawn(std::move(inputs)));
  connection.playing = true;
  plist::put_uint(reply, "dataPort", port);
  return true;
}

bool setup_stream_buffered(RaopConnection& connection, plist_t stream, plist_t reply) {
  logger()->info("AP2 buffered audio stream setup stream_type=103 audio_format={}",
                 plist::get_uint(stream, "audioFormat").value_or(0));
  std::size_t shk_length = 0;
  auto key = stream_key(stream, shk_length);
  if (!key) {
    logger()->warn("Invalid shk length len={}", shk_length);
    // Buffered audio has no path without a key, unlike type 96, so the request is refused and
    // reported; a length of 0 means missing or not data.
    report(connection, invalid_request_error(fmt::format("buffered (type 103) SETUP: invalid shk length {}", shk_length)));
    return false;
  }
  auto listener = net::bind_tcp(executor_of(connection), net::bind_addr_for(connection.local.address()));
  if (!listener) return false;
  std::error_code ec;
  const auto port = listener->local_endpoint(ec).port();
  if (ec) return false;
  logger()->info("Buffered audio TCP port opened audio_port={}", port);

  BufferedAudioInputs inputs{std::move(*listener), *key, output_of(connection), connection.shared->audio_handler,
                             connection.peer.address(), {}};
  PlayoutSender sender = BufferedAudioProcessor::start(std::move(inputs));
  // The connection keeps one sender for later commands, and the stop function below captures its
  // own copy, so it does not depend on this field.
  connection.playout = sender;
  connection.playing = true;
  connection.shared->set_active_audio([stopper = sender]() {
    // A closed channel has no processor left to stop, and a failed send is ignored for the same
    // reason.
    if (!stopper.is_closed()) (void)stopper.send(PlayoutCommand{PlayoutCommand::Stop{}});
  });
  plist::put_uint(reply, "dataPort", port);
  // 1024 * 1024 bytes, announced alike for every buffered stream whatever its format.
  plist::put_uint(reply, "audioBufferSize", 1048576);
  return true;
}

}  // namespace tidewheel::raop::handlers_ap2
