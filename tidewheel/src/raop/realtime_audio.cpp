/*
 * Receives encrypted audio datagrams from one host, decrypts and decodes them, and passes float
 * samples to the application's session. The spawn function moves the socket into a Task shared by
 * the receive coroutine and the returned stop action, and both use that socket only on one strand.
 * The decoder and session are made when the first long enough datagram from the peer arrives, so a
 * silent stream opens no session. A datagram that fails to decrypt or decode is dropped and the
 * loop goes on. When the loop ends, the session is released before the socket is closed.
 */
#include "raop/realtime_audio.hpp"

#include <atomic>
#include <optional>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "codec/alac.hpp"
#include "codec/mirror_aac.hpp"
#include "codec/resample.hpp"
#include "net/address.hpp"
#include "util/log.hpp"

namespace tidewheel::raop::realtime_audio {
namespace {

using asio::ip::udp;

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::realtime_audio");
  return log;
}

// Makes each awaited operation return its error code as a value, so run can tell a stop from a
// real receive error without catching exceptions.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t kReceiveBuffer = 4096;
constexpr std::size_t kMinimumDatagram = 21;

struct Task {
  explicit Task(udp::socket s) : socket(std::move(s)) {}
  udp::socket socket;
  // Written on whichever thread calls the stop action and read on the strand, hence atomic.
  std::atomic<bool> stopped{false};
};

// The decoder, resampler and session, made from the first usable datagram.
struct Pipeline {
  // After a successful set_up exactly one of aac and alac holds a decoder, and deliver picks its
  // path by testing aac.
  std::optional<codec::MirrorAac> aac;
  std::optional<codec::AlacDecoder> alac;
  std::unique_ptr<codec::StreamResampler> resampler;
  std::unique_ptr<AudioSession> session;
  unsigned source_channels = 2;
  unsigned output_channels = 2;
};

// False when the configuration cannot be decoded; the task then ends.
bool set_up(Pipeline& p, const StreamParams& params, const AudioOutputConfig& output, const AudioHandler& handler) {
  p.source_channels = params.channels;
  p.output_channels = output.output_channels(params.channels);
  const std::uint32_t target_rate = output.target_rate(params.sample_rate);
  if (params.compression_type == 4 || params.compression_type == 8) {
    p.aac = codec::MirrorAac::create(params.sample_rate, params.channels, params.compression_type == 8,
                                     params.frames_per_packet);
    if (!p.aac) {
      logger()->warn("Unsupported realtime AAC configuration");
      return false;
    }
  } else {
    p.alac.emplace(params.channels, params.bit_depth);
    const auto cookie =
        codec::stream_alac_cookie(params.frames_per_packet, params.bit_depth, params.channels, params.sample_rate);
    p.alac->set_info(cookie.data(), cookie.size());
    // Frame length, depth and channels come from the sender; the decoder
    // refuses what it cannot hold, and a stream it cannot decode is not opened.
    if (!p.alac->configured() || params.sample_rate == 0) {
      logger()->warn("Unsupported realtime ALAC configuration frames_per_packet={} bit_depth={} channels={} sample_rate={}",
                     params.frames_per_packet, params.bit_depth, params.channels, params.sample_rate);
      return false;
    }
  }
  // Equal rates, such as 44100 in and 44100 out, leave the resampler null, and deliver passes that
  // null on. Otherwise it is made for the output channel count, not the source's.
  if (target_rate != params.sample_rate) {
    p.resampler = codec::StreamResampler::create(params.sample_rate, target_rate, p.output_channels);
  }
  AudioFormat format;
  format.codec = AudioCodec::Pcm;
  format.bits = 32;
  format.channels = static_cast<std::uint8_t>(p.output_channels);
  format.sample_rate = target_rate;
  logger()->info("Realtime audio session initialized format={}", debug_string(format));
  // Opened last, so a configuration refused above never reaches the application.
  p.session = handler.audio_init(format);
  return true;
}

void deliver(Pipeline& p, ByteSpan payload, std::vector<float>& aac_area) {
  std::span<const float> decoded;
  // Declared outside the branch because decoded only points into it and is still read after the
  // branch ends.
  std::optional<std::vector<float>> alac_samples;
  if (p.aac) {
    std::size_t written = 0;
    if (!p.aac->decode(payload, aac_area.data(), aac_area.size(), written)) return;
    decoded = std::span<const float>(aac_area.data(), written);
  } else {
    alac_samples = p.alac->decode_frame_f32(payload);
    if (!alac_samples) return;
    decoded = *alac_samples;
  }
  const std::vector<float> out =
      codec::mixdown_and_resample(decoded, p.source_channels, p.output_channels, p.resampler.get());
  if (p.session) p.session->audio_process(out);
}

asio::awaitable<void> run(std::shared_ptr<Task> task, StreamParams params, AudioOutputConfig output,
                          std::shared_ptr<const AudioHandler> handler, SecretArray<32> key, asio::ip::address peer) {
  logger()->info("Realtime ALAC receiver started");
  Bytes buffer(kReceiveBuffer);
  std::vector<float> aac_area(codec::MirrorAac::kMaxSamples);
  Pipeline pipeline;
  bool set = false;
  bool refused = false;
  for (;;) {
    udp::endpoint from;
    auto [ec, n] = co_await task->socket.async_receive_from(asio::buffer(buffer), from, kTuple);
    // Tested before ec: the stop action closes the socket, which fails the pending receive, and
    // that must not reach on_error.
    if (task->stopped.load()) break;
    if (ec) {
      logger()->warn("Realtime audio recv error: {}", ec.message());
      handler->on_error(io_error(ec));
      break;
    }
    // Comes before the empty-datagram test, so another host cannot end the stream.
    if (!net::same_host(from.address(), peer)) {
      logger()->debug("Realtime audio datagram from another host ignored addr={}", from.address().to_string());
      continue;
    }
    // An empty datagram is the sender's end of the stream.
    if (n == 0) break;
    if (n < kMinimumDatagram) continue;
    if (!set) {
      set = true;
      if (!set_up(pipeline, params, output, *handler)) {
        refused = true;
        break;
      }
    }
    const auto payload = open_audio_payload(ByteSpan(buffer.data(), n), key.span());
    if (!payload) {
      logger()->debug("Realtime audio decrypt failed");
      continue;
    }
    deliver(pipeline, *payload, aac_area);
  }
  // A refused configuration has already logged its own warning in set_up.
  if (!refused) logger()->debug("Realtime ALAC receiver ended");
  pipeline.session.reset();
  std::error_code ignored;
  task->socket.close(ignored);
}

}  // namespace

std::function<void()> spawn(StreamInputs inputs) {
  auto strand = asio::make_strand(inputs.socket.get_executor());
  auto task = std::make_shared<Task>(std::move(inputs.socket));
  asio::co_spawn(strand,
                 run(task, inputs.params, inputs.output, std::move(inputs.handler), inputs.key, inputs.peer),
                 asio::detached);
  return [task, strand]() {
    // The flag must be set before the close is posted, or run could take the resulting receive
    // error for a real one. The close goes through the strand because run uses the socket there.
    task->stopped.store(true);
    asio::post(strand, [task]() {
      std::error_code ignored;
      task->socket.close(ignored);
    });
  };
}

}  // namespace tidewheel::raop::realtime_audio
