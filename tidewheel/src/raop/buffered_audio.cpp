#include "raop/buffered_audio.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "codec/aac.hpp"
#include "codec/alac.hpp"
#include "codec/resample.hpp"
#include "net/address.hpp"
#include "util/log.hpp"

namespace tidewheel::raop {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// Never destroyed: the delivery thread runs detached and can still be logging its
// end while the process exits and destroys static objects.
const std::shared_ptr<spdlog::logger>& logger() {
  static const auto* log = new std::shared_ptr<spdlog::logger>(tidewheel::log::get("tidewheel::raop::buffered_audio"));
  return *log;
}

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

std::string endpoint_text(const tcp::endpoint& ep) {
  if (ep.address().is_v6()) return fmt::format("[{}]:{}", ep.address().to_string(), ep.port());
  return fmt::format("{}:{}", ep.address().to_string(), ep.port());
}

// A decoded block with the format it was decoded in: a block must never reach
// a session opened for another format.
struct BufferedFrame {
  // The RTP sequence number: FLUSHBUFFERED names frames by it, not by timestamp.
  std::uint16_t sequence = 0;
  std::uint64_t generation = 0;
  AudioFormat format;
  std::vector<float> samples;
};

struct PlayoutState {
  std::mutex mutex;
  std::condition_variable wake;
  std::map<std::uint32_t, BufferedFrame> frames;
  std::uint64_t anchor_wall_ns = 0;
  std::uint32_t anchor_rtp = 0;
  std::uint32_t playing = 0;
  std::uint32_t sample_rate = 44100;
  std::uint8_t channels = 2;
  // Frames are keyed by the sender's RTP timestamps, which count source
  // samples: the clock ticks at the source rate, whatever the output rate.
  std::uint32_t tick_rate = 44100;
  std::uint64_t generation = 0;  // bumped by every format switch
  bool stopped = false;
  bool receive_ended = false;   // gave up on its listener without stopping playout
  bool commands_ended = false;
  bool over_limit = false;

  // Under the lock.
  void stop_locked() {
    stopped = true;
    frames.clear();
  }
};

struct Shared {
  PlayoutState state;
  WallClock clock;
  std::shared_ptr<const AudioHandler> handler;

  void stop() {
    {
      std::lock_guard lock(state.mutex);
      state.stop_locked();
    }
    state.wake.notify_all();
  }
};

// ---- receive task --------------------------------------------------------------

// What the receive task knows of the current format.
struct Decoding {
  std::uint32_t last_ssrc = 0;
  std::optional<codec::AacDecoder> aac;
  std::optional<codec::AlacDecoder> alac;
  std::unique_ptr<codec::StreamResampler> resampler;
  unsigned source_channels = 2;
  unsigned output_channels = 2;
  std::uint64_t generation = 0;
  AudioFormat format;
};

void switch_format(Shared& shared, Decoding& d, std::uint32_t ssrc, codec::AudioSsrc variant,
                   const AudioOutputConfig& output) {
  d.last_ssrc = ssrc;
  const std::uint32_t rate = codec::source_sample_rate(variant);
  const std::uint8_t channels = codec::source_channels(variant);
  logger()->info("Audio format detected ssrc={} src_sr={} src_ch={}", codec::debug_string(variant), rate, channels);

  d.aac.reset();
  d.alac.reset();
  if (const std::uint8_t depth = codec::alac_bit_depth(variant); depth != 0) {
    d.alac.emplace(channels, depth);
    const auto cookie = codec::stream_alac_cookie(BufferedAudioProcessor::kAlacFramesPerPacket, depth, channels, rate);
    d.alac->set_info(cookie.data(), cookie.size());
  } else {
    d.aac = codec::AacDecoder::create(rate, channels);
    if (!d.aac) {
      logger()->warn("Failed to create AAC decoder for {}", codec::debug_string(variant));
      shared.handler->on_error(CodecError{CodecError::UnsupportedFormat{
          fmt::format("AAC decoder init failed (ssrc={}, sample_rate={}, channels={})", codec::debug_string(variant),
                      rate, channels)}});
    }
  }

  const std::uint32_t target = output.target_rate(rate);
  const std::uint8_t out_channels = output.output_channels(channels);
  d.resampler.reset();
  if (target != rate) {
    d.resampler = codec::StreamResampler::create(rate, target, out_channels);
    if (d.resampler) logger()->debug("Resampler initialized from={} to={}", rate, target);
  }
  d.source_channels = channels;
  d.output_channels = out_channels;
  d.format.codec = AudioCodec::Pcm;
  d.format.bits = 32;
  d.format.channels = out_channels;
  d.format.sample_rate = target;

  {
    std::lock_guard lock(shared.state.mutex);
    auto& st = shared.state;
    st.sample_rate = target;
    st.channels = out_channels;
    st.tick_rate = rate;
    d.generation = ++st.generation;
  }
  shared.state.wake.notify_all();
}

void insert_frame(Shared& shared, std::uint32_t timestamp, BufferedFrame frame) {
  auto& st = shared.state;
  {
    std::lock_guard lock(st.mutex);
    if (st.frames.size() >= BufferedAudioProcessor::kMaxBufferedFrames && !st.frames.contains(timestamp)) {
      if (!st.over_limit) {
        logger()->warn("Buffered audio frame limit reached; dropping new frames limit={}",
                       BufferedAudioProcessor::kMaxBufferedFrames);
        st.over_limit = true;
      }
      return;
    }
    st.over_limit = false;
    st.frames.insert_or_assign(timestamp, std::move(frame));
  }
  st.wake.notify_all();
}

void process_body(Shared& shared, Decoding& d, const Bytes& body, const SecretArray<32>& key,
                  const AudioOutputConfig& output) {
  const auto sequence = static_cast<std::uint16_t>((body[2] << 8) | body[3]);
  const std::uint32_t timestamp = read_be32(body.data() + 4);
  const std::uint32_t ssrc = read_be32(body.data() + 8);
  const codec::AudioSsrc variant = codec::audio_ssrc_from(ssrc);
  if (variant != codec::AudioSsrc::None && ssrc != d.last_ssrc) switch_format(shared, d, ssrc, variant, output);

  const auto payload = open_audio_payload(body, key.span());
  if (!payload) {
    logger()->debug("Audio decrypt failed");
    return;
  }
  std::vector<float> decoded;
  if (d.aac) {
    auto samples = d.aac->decode(*payload);
    if (!samples) return;
    decoded = std::move(*samples);
  } else if (d.alac) {
    auto samples = d.alac->decode_frame_f32(*payload);
    if (!samples) return;
    decoded = std::move(*samples);
  } else {
    return;
  }
  BufferedFrame frame;
  frame.sequence = sequence;
  frame.generation = d.generation;
  frame.format = d.format;
  frame.samples = codec::mixdown_and_resample(decoded, d.source_channels, d.output_channels, d.resampler.get());
  insert_frame(shared, timestamp, std::move(frame));
}

// Ends playout when the receive task ends, also when the runtime is torn down
// under it, so the delivery thread never outlives its stream.
struct ReceiveGuard {
  std::shared_ptr<Shared> shared;
  bool stop_on_exit = true;
  ~ReceiveGuard() {
    if (stop_on_exit) {
      shared->stop();
      return;
    }
    bool stop;
    {
      std::lock_guard lock(shared->state.mutex);
      shared->state.receive_ended = true;
      stop = shared->state.commands_ended;
    }
    if (stop) shared->stop();
  }
};

asio::awaitable<void> receive_loop(std::shared_ptr<Shared> shared, tcp::acceptor listener, SecretArray<32> key,
                                   AudioOutputConfig output, asio::ip::address peer) {
  ReceiveGuard guard{shared};
  const auto executor = co_await asio::this_coro::executor;
  std::optional<tcp::socket> connection;
  while (!connection) {
    tcp::socket socket(executor);
    auto [ec] = co_await listener.async_accept(socket, kTuple);
    if (ec) {
      logger()->warn("Buffered audio accept failed: {}", ec.message());
      shared->handler->on_error(io_error(ec));
      std::error_code ignored;
      listener.close(ignored);
      // Playout stays as it is until a Stop arrives.
      guard.stop_on_exit = false;
      co_return;
    }
    std::error_code remote_ec;
    const auto remote = socket.remote_endpoint(remote_ec);
    if (remote_ec) continue;
    if (!net::same_host(remote.address(), peer)) {
      logger()->warn("Buffered audio connection from another host ignored addr={}", endpoint_text(remote));
      continue;
    }
    logger()->info("Buffered audio client connected addr={}", endpoint_text(remote));
    connection.emplace(std::move(socket));
  }

  Decoding decoding;
  Bytes head(2);
  Bytes body;
  for (;;) {
    auto [head_ec, head_n] = co_await asio::async_read(*connection, asio::buffer(head), kTuple);
    if (head_ec) break;
    const std::size_t total = (std::size_t{head[0]} << 8) | head[1];
    if (total < 2) break;
    body.resize(total - 2);
    if (!body.empty()) {
      auto [body_ec, body_n] = co_await asio::async_read(*connection, asio::buffer(body), kTuple);
      if (body_ec) break;
    }
    if (body.size() <= 20) continue;
    process_body(*shared, decoding, body, key, output);
  }
  logger()->debug("Buffered audio receive loop ended");
  std::error_code ignored;
  connection->close(ignored);
  listener.close(ignored);
}

// ---- command task ----------------------------------------------------------------

std::uint64_t now_ns(const Shared& shared) { return shared.clock ? shared.clock() : system_wall_clock_ns(); }

// True when the command ends the stream.
bool apply_command(Shared& shared, const PlayoutCommand& command) {
  auto& st = shared.state;
  std::unique_lock lock(st.mutex);
  if (const auto* anchor = std::get_if<PlayoutCommand::SetAnchor>(&command.value)) {
    const bool was_playing = st.playing != 0;
    st.anchor_rtp = anchor->rtp_time;
    st.playing = anchor->playing;
    if (st.playing != 0) {
      if (!st.frames.empty()) st.anchor_rtp = st.frames.begin()->first - st.tick_rate / 10;
      st.anchor_wall_ns = now_ns(shared);
      std::size_t discarded = 0;
      for (auto it = st.frames.begin(); it != st.frames.end();) {
        if (static_cast<std::int32_t>(st.anchor_rtp - it->first) > 0) {
          it = st.frames.erase(it);
          ++discarded;
        } else {
          ++it;
        }
      }
      if (discarded > 0) logger()->debug("Discarded stale frames discarded={}", discarded);
      if (!was_playing) logger()->info("Playout started anchor_rtp={}", anchor->rtp_time);
    } else {
      logger()->info("Playout paused");
    }
    lock.unlock();
    st.wake.notify_all();
    return false;
  }
  if (const auto* flush = std::get_if<PlayoutCommand::Flush>(&command.value)) {
    std::size_t flushed = 0;
    if (flush->from_seq <= flush->until_seq) {
      flushed = std::erase_if(st.frames, [&](const auto& entry) {
        return flush->from_seq <= entry.second.sequence && entry.second.sequence <= flush->until_seq;
      });
    }
    logger()->debug("Flushed flushed={}", flushed);
    return false;
  }
  st.stop_locked();
  lock.unlock();
  st.wake.notify_all();
  return true;
}

// Once the receive task gave up on its listener and the command channel is gone
// too, nothing could ever stop the delivery thread: whichever ends last stops it.
struct CommandGuard {
  std::shared_ptr<Shared> shared;
  ~CommandGuard() {
    bool stop;
    {
      std::lock_guard lock(shared->state.mutex);
      shared->state.commands_ended = true;
      stop = shared->state.receive_ended && !shared->state.stopped;
    }
    if (stop) shared->stop();
  }
};

asio::awaitable<void> command_loop(std::shared_ptr<Shared> shared, PlayoutReceiver commands) {
  CommandGuard guard{shared};
  for (;;) {
    auto command = co_await commands.receive();
    if (!command) co_return;
    if (apply_command(*shared, *command)) co_return;
  }
}

// ---- delivery thread -------------------------------------------------------------

void delivery_loop(std::shared_ptr<Shared> shared) {
  auto& st = shared->state;
  std::unique_ptr<AudioSession> session;
  std::uint64_t session_generation = 0;
  std::vector<BufferedFrame> due;

  auto open_session = [&](const BufferedFrame& frame) {
    logger()->info("Audio session initialized format={}", debug_string(frame.format));
    auto next = shared->handler->audio_init(frame.format);
    session = std::move(next);
    session_generation = frame.generation;
  };

  for (;;) {
    due.clear();
    {
      std::unique_lock lock(st.mutex);
      st.wake.wait(lock, [&] { return st.stopped || (st.playing != 0 && !st.frames.empty()); });
      if (st.stopped) break;
      if (!session) open_session(st.frames.begin()->second);

      const std::uint64_t now = now_ns(*shared);
      const std::uint64_t elapsed = now > st.anchor_wall_ns ? now - st.anchor_wall_ns : 0;
      // floor(R * elapsed / 1e9) without overflow, split at whole seconds; only
      // the low 32 bits matter.
      const std::uint64_t rate = st.tick_rate;
      const auto ticks = static_cast<std::uint32_t>(rate * (elapsed / 1'000'000'000u) +
                                                    rate * (elapsed % 1'000'000'000u) / 1'000'000'000u);
      const std::uint32_t position = st.anchor_rtp + ticks;
      for (auto it = st.frames.begin(); it != st.frames.end();) {
        if (static_cast<std::int32_t>(position - it->first) < 0) {
          ++it;
          continue;
        }
        // One batch, one format: frames of the next format wait for the next pass.
        if (!due.empty() && it->second.generation != due.front().generation) break;
        due.push_back(std::move(it->second));
        it = st.frames.erase(it);
      }
      if (!due.empty() && due.front().generation != session_generation) open_session(due.front());
    }
    if (due.empty()) {
      std::unique_lock lock(st.mutex);
      st.wake.wait_for(lock, 5ms, [&] { return st.stopped; });
      continue;
    }
    for (const auto& frame : due) {
      if (session) session->audio_process(frame.samples);
    }
  }
  logger()->info("Delivery loop ended");
  session.reset();
}

}  // namespace

std::uint64_t system_wall_clock_ns() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

PlayoutSender BufferedAudioProcessor::start(BufferedAudioInputs inputs) {
  const auto executor = inputs.listener.get_executor();
  auto channel = util::make_unbounded_channel<PlayoutCommand>(executor);
  auto shared = std::make_shared<Shared>();
  shared->clock = std::move(inputs.clock);
  shared->handler = std::move(inputs.handler);
  shared->state.sample_rate = inputs.output.sample_rate.value_or(44100);
  shared->state.tick_rate = shared->state.sample_rate;

  std::thread(delivery_loop, shared).detach();
  asio::co_spawn(asio::make_strand(executor), command_loop(shared, std::move(channel.second)), asio::detached);
  asio::co_spawn(asio::make_strand(executor),
                 receive_loop(shared, std::move(inputs.listener), inputs.key, inputs.output, inputs.peer),
                 asio::detached);
  return channel.first;
}

}  // namespace tidewheel::raop
