/*
 * Receives one encrypted audio stream over TCP, decodes it and hands the samples to the
 * application on time. start() spawns run_stream on a strand, where receive_frames and
 * take_commands run side by side. Each packet passes through process_body, which picks a decoder
 * from the SSRC, decrypts, decodes and inserts the result into Playout. Playout's own thread
 * compares buffered timestamps with a clock position and passes due frames to the session. Its
 * mutex guards what the tasks and that thread share. When either task ends, the parent stops the
 * playout and joins the thread.
 */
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
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "codec/aac.hpp"
#include "codec/alac.hpp"
#include "codec/resample.hpp"
#include "net/address.hpp"
#include "net/bind.hpp"
#include "util/log.hpp"

namespace tidewheel::raop {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::buffered_audio");
  return log;
}

// Completion token that returns the error code as a value in a tuple, so a disconnect or a
// cancelled wait is handled by an ordinary branch and does not throw.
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
  // Value returned by Playout::switch_format for the format these samples were decoded in.
  // Delivery compares it to decide when a batch must end and a new session must open.
  std::uint64_t generation = 0;
  AudioFormat format;
  std::vector<float> samples;

  // Counts the samples alone, not the map node or the struct: 352 stereo samples are 704 floats,
  // so 2816 bytes.
  std::size_t bytes() const noexcept { return samples.size() * sizeof(float); }
};

// The playout state and the thread that delivers from it. The stream's parent
// task owns it and stops it; destroying it joins the thread.
class Playout {
 public:
  // The rate given here holds until the first format switch replaces both the output rate and the
  // tick rate.
  Playout(std::shared_ptr<const AudioHandler> handler, WallClock clock, std::uint32_t rate, std::size_t max_bytes)
      : handler_(std::move(handler)), clock_(std::move(clock)), max_bytes_(max_bytes) {
    sample_rate_ = rate;
    tick_rate_ = rate;
    // Started last: everything it reads is in place.
    thread_ = std::jthread([this] { deliver(); });
  }
  // The thread's lambda captures this, so the object has to stay at one address.
  Playout(const Playout&) = delete;
  Playout& operator=(const Playout&) = delete;
  // stop() has to come before the join: deliver() takes no stop token, so the stop request made by
  // jthread's destructor would not wake it and the join would wait forever.
  ~Playout() { stop(); }  // the thread is joined when its member goes

  const AudioHandler& handler() const { return *handler_; }

  // A new format from the receive task; returns its generation.
  std::uint64_t switch_format(std::uint32_t output_rate, std::uint8_t channels, std::uint32_t tick_rate) {
    // Frames already buffered are kept. They carry the older generation, so they still go to a
    // session of their own format. The first switch returns 1.
    std::uint64_t generation;
    {
      std::lock_guard lock(mutex_);
      sample_rate_ = output_rate;
      channels_ = channels;
      tick_rate_ = tick_rate;
      generation = ++generation_;
    }
    wake_.notify_all();
    return generation;
  }

  // Refused once the stream is stopped, and beyond the frame and byte limits.
  void insert(std::uint32_t timestamp, BufferedFrame frame) {
    {
      // The limits are checked and the frame stored under one lock, so bytes_ stays equal to the
      // sum of the stored frames' sizes.
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      const auto existing = frames_.find(timestamp);
      // A repeated timestamp replaces the stored frame. It adds nothing to the count, and its old
      // size is taken off before the byte check: with 1000 bytes held, swapping a 400-byte frame
      // for a 600-byte one is judged as 1200. The subtraction cannot wrap, because the old frame
      // is part of bytes_.
      const std::size_t replaced = existing == frames_.end() ? 0 : existing->second.bytes();
      const bool over_count = existing == frames_.end() && frames_.size() >= BufferedAudioProcessor::kMaxBufferedFrames;
      const bool over_bytes = bytes_ - replaced + frame.bytes() > max_bytes_;
      if (over_count || over_bytes) {
        // One warning per run of refused frames; the next accepted frame arms it again.
        if (!over_limit_) {
          logger()->warn("Buffered audio frame limit reached; dropping new frames limit={} limit_bytes={}",
                         BufferedAudioProcessor::kMaxBufferedFrames, max_bytes_);
          over_limit_ = true;
        }
        return;
      }
      over_limit_ = false;
      bytes_ = bytes_ - replaced + frame.bytes();
      frames_.insert_or_assign(timestamp, std::move(frame));
    }
    wake_.notify_all();
  }

  // True for Stop, which the caller answers by ending the stream.
  bool apply(const PlayoutCommand& command);

  // Ends delivery (after a batch it has already taken) and drops what is buffered;
  // the thread's session is released without audio_flush.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      frames_.clear();
      bytes_ = 0;
    }
    wake_.notify_all();
  }

 private:
  // Both callers hold mutex_, so calls to a supplied clock do not overlap. That clock must not
  // call back into the playout, which would lock the same mutex twice.
  std::uint64_t now_ns() const { return clock_ ? clock_() : system_wall_clock_ns(); }

  // The caller must hold mutex_. The predicate sees the whole map entry, so it can test either the
  // timestamp or the sequence number. The size is subtracted before the erase, while the frame
  // still exists.
  template <typename Predicate>
  std::size_t erase_frames(Predicate predicate) {
    std::size_t erased = 0;
    for (auto it = frames_.begin(); it != frames_.end();) {
      if (predicate(*it)) {
        bytes_ -= it->second.bytes();
        it = frames_.erase(it);
        ++erased;
      } else {
        ++it;
      }
    }
    return erased;
  }

  void deliver();

  // This field and the next two are const and set before the thread starts, so they are read
  // without the lock. The mutable state below is guarded by mutex_.
  const std::shared_ptr<const AudioHandler> handler_;
  const WallClock clock_;
  const std::size_t max_bytes_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Keyed by RTP timestamp in plain unsigned order, which is not playing order across the 32-bit
  // wrap. Code that asks whether a frame is due therefore compares signed differences and does not
  // rely on its place in the map.
  std::map<std::uint32_t, BufferedFrame> frames_;
  std::size_t bytes_ = 0;
  // Wall time at which the playout position equals anchor_rtp_. The two are set together, and
  // deliver() derives the current position from them.
  std::uint64_t anchor_wall_ns_ = 0;
  std::uint32_t anchor_rtp_ = 0;
  // Any nonzero value means playing.
  std::uint32_t playing_ = 0;
  std::uint32_t sample_rate_ = 44100;
  std::uint8_t channels_ = 2;
  // Frames are keyed by the sender's RTP timestamps, which count source
  // samples: the clock ticks at the source rate, whatever the output rate.
  std::uint32_t tick_rate_ = 44100;
  std::uint64_t generation_ = 0;  // bumped by every format switch
  bool stopped_ = false;
  bool over_limit_ = false;
  std::jthread thread_;  // last: joined before the state above goes
};

// Called on the command task and takes the same mutex as the delivery thread, so a command lands
// between two batches being collected. A batch already taken out of the map is not affected by it.
bool Playout::apply(const PlayoutCommand& command) {
  std::unique_lock lock(mutex_);
  if (const auto* anchor = std::get_if<PlayoutCommand::SetAnchor>(&command.value)) {
    const bool was_playing = playing_ != 0;
    anchor_rtp_ = anchor->rtp_time;
    playing_ = anchor->playing;
    if (playing_ != 0) {
      if (!frames_.empty()) anchor_rtp_ = frames_.begin()->first - tick_rate_ / 10;
      anchor_wall_ns_ = now_ns();
      const std::uint32_t from = anchor_rtp_;
      const std::size_t discarded =
          erase_frames([from](const auto& entry) { return static_cast<std::int32_t>(from - entry.first) > 0; });
      if (discarded > 0) logger()->debug("Discarded stale frames discarded={}", discarded);
      if (!was_playing) logger()->info("Playout started anchor_rtp={}", anchor->rtp_time);
    } else {
      // Pausing leaves the buffered frames in place. The delivery thread goes to sleep on its
      // first wait because playing_ is 0.
      logger()->info("Playout paused");
    }
    // Unlocking first lets the woken thread take the mutex at once.
    lock.unlock();
    wake_.notify_all();
    return false;
  }
  if (const auto* flush = std::get_if<PlayoutCommand::Flush>(&command.value)) {
    // Matching goes by sequence number, so every frame is examined; the map's timestamp order
    // gives no shortcut.
    const std::size_t flushed = erase_frames([flush](const auto& entry) {
      return in_flush_range(entry.second.sequence, flush->from_seq, flush->until_seq);
    });
    logger()->debug("Flushed flushed={}", flushed);
    return false;
  }
  return true;
}

// Body of the delivery thread. Each pass sleeps until there is something to play, moves the due
// frames out under the lock, and then processes them with the lock released. The session lives on
// this thread's stack, so it is opened, used and released here.
void Playout::deliver() {
  std::unique_ptr<AudioSession> session;
  std::uint64_t session_generation = 0;
  std::vector<BufferedFrame> due;

  // The new session is created before the assignment releases the previous one. The recorded
  // generation tells later passes whether the session still fits.
  auto open_session = [&](const BufferedFrame& frame) {
    logger()->info("Audio session initialized format={}", debug_string(frame.format));
    auto next = handler_->audio_init(frame.format);
    session = std::move(next);
    session_generation = frame.generation;
  };

  for (;;) {
    due.clear();
    {
      std::unique_lock lock(mutex_);
      // Sleeps without a timeout while paused or empty; insert, apply, switch_format and stop all
      // notify. After the stop check below, frames_ is known to hold at least one frame.
      wake_.wait(lock, [&] { return stopped_ || (playing_ != 0 && !frames_.empty()); });
      if (stopped_) break;
      // The first session is opened as soon as playing begins with a frame in the buffer, even if
      // that frame is not due yet.
      if (!session) open_session(frames_.begin()->second);

      const std::uint64_t now = now_ns();
      // A clock that stepped back behind the anchor counts as no time passed; the unsigned
      // subtraction would otherwise give a huge elapsed time and make the position meaningless.
      const std::uint64_t elapsed = now > anchor_wall_ns_ ? now - anchor_wall_ns_ : 0;
      // floor(R * elapsed / 1e9) without overflow, split at whole seconds; only
      // the low 32 bits matter.
      const std::uint64_t rate = tick_rate_;
      // At 44100 Hz, 1.5 s gives 44100 for the whole second plus 22050 for the half, so 66150
      // ticks.
      const auto ticks = static_cast<std::uint32_t>(rate * (elapsed / 1'000'000'000u) +
                                                    rate * (elapsed % 1'000'000'000u) / 1'000'000'000u);
      const std::uint32_t position = anchor_rtp_ + ticks;
      for (auto it = frames_.begin(); it != frames_.end();) {
        // The signed difference keeps this right across the wrap: position 5 against a frame at
        // 4294967291 gives 10, so it is due, while position 100 against 200 gives -100 and waits.
        // The scan goes on past a waiting frame because, near the wrap, a due frame with a high
        // timestamp sorts after it.
        if (static_cast<std::int32_t>(position - it->first) < 0) {
          ++it;
          continue;
        }
        // One batch, one format: frames of the next format wait for the next pass.
        if (!due.empty() && it->second.generation != due.front().generation) break;
        bytes_ -= it->second.bytes();
        due.push_back(std::move(it->second));
        it = frames_.erase(it);
      }
      // The batch holds a single generation, so checking its first frame is enough to keep it away
      // from a session of another format.
      if (!due.empty() && due.front().generation != session_generation) open_session(due.front());
    }
    if (due.empty()) {
      std::unique_lock lock(mutex_);
      // Nothing is due yet, so the clock is polled about every 5 ms. The predicate looks at
      // stopped_ alone: other notifications do not cut the wait short, but a stop does.
      wake_.wait_for(lock, 5ms, [&] { return stopped_; });
      continue;
    }
    for (const auto& frame : due) {
      // The mutex is free here, so a slow application does not hold up inserts or commands.
      if (session) session->audio_process(frame.samples);
    }
  }
  logger()->info("Delivery loop ended");
  session.reset();
}

// ---- receive task --------------------------------------------------------------

// What the receive task knows of the current format.
struct Decoding {
  // A packet with the same SSRC keeps the decoders and their state; a different known one rebuilds
  // them.
  std::uint32_t last_ssrc = 0;
  // At most one of the two decoders is set. Until a known SSRC has been seen, or after AAC setup
  // failed, both are empty and process_body drops the audio.
  std::optional<codec::AacDecoder> aac;
  std::optional<codec::AlacDecoder> alac;
  // Null while source and target rates are equal.
  std::unique_ptr<codec::StreamResampler> resampler;
  unsigned source_channels = 2;
  unsigned output_channels = 2;
  std::uint64_t generation = 0;
  AudioFormat format;
};

// Rebuilds the decoding chain for a new SSRC and announces the format to the playout. It must run
// before the packet is decoded, so that the frame carries the new generation and format.
void switch_format(Playout& playout, Decoding& d, std::uint32_t ssrc, codec::AudioSsrc variant,
                   const AudioOutputConfig& output) {
  d.last_ssrc = ssrc;
  const std::uint32_t rate = codec::source_sample_rate(variant);
  const std::uint8_t channels = codec::source_channels(variant);
  logger()->info("Audio format detected ssrc={} src_sr={} src_ch={}", codec::debug_string(variant), rate, channels);

  // Both are cleared first, because process_body tries AAC before ALAC and a leftover AAC decoder
  // would win.
  d.aac.reset();
  d.alac.reset();
  // A nonzero bit depth selects ALAC; zero means AAC.
  if (const std::uint8_t depth = codec::alac_bit_depth(variant); depth != 0) {
    d.alac.emplace(channels, depth);
    const auto cookie = codec::stream_alac_cookie(BufferedAudioProcessor::kAlacFramesPerPacket, depth, channels, rate);
    d.alac->set_info(cookie.data(), cookie.size());
  } else {
    d.aac = codec::AacDecoder::create(rate, channels);
    if (!d.aac) {
      logger()->warn("Failed to create AAC decoder for {}", codec::debug_string(variant));
      playout.handler().on_error(CodecError{CodecError::UnsupportedFormat{
          fmt::format("AAC decoder init failed (ssrc={}, sample_rate={}, channels={})", codec::debug_string(variant),
                      rate, channels)}});
    }
  }

  const std::uint32_t target = output.target_rate(rate);
  const std::uint8_t out_channels = output.output_channels(channels);
  d.resampler.reset();
  if (target != rate) {
    // The resampler is built for the output channel count, not the source's.
    d.resampler = codec::StreamResampler::create(rate, target, out_channels);
    if (d.resampler) logger()->debug("Resampler initialized from={} to={}", rate, target);
  }
  d.source_channels = channels;
  d.output_channels = out_channels;
  d.format.codec = AudioCodec::Pcm;
  d.format.bits = 32;
  d.format.channels = out_channels;
  d.format.sample_rate = target;
  // The source rate goes along as the tick rate. For 48000 Hz audio resampled to 44100, the
  // session is told 44100 while the playout clock still advances 48000 ticks a second.
  d.generation = playout.switch_format(target, out_channels, rate);
}

// The caller guarantees more than 20 bytes, which covers the fixed header reads up to index 11. A
// packet that fails to decrypt or decode is dropped and the stream goes on.
void process_body(Playout& playout, Decoding& d, const Bytes& body, const SecretArray<32>& key,
                  const AudioOutputConfig& output) {
  const auto sequence = static_cast<std::uint16_t>((body[2] << 8) | body[3]);
  const std::uint32_t timestamp = read_be32(body.data() + 4);
  const std::uint32_t ssrc = read_be32(body.data() + 8);
  const codec::AudioSsrc variant = codec::audio_ssrc_from(ssrc);
  // An SSRC that is not recognised leaves the current decoder in use.
  if (variant != codec::AudioSsrc::None && ssrc != d.last_ssrc) switch_format(playout, d, ssrc, variant, output);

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
  playout.insert(timestamp, std::move(frame));
}

// The sender's one connection, from the control connection's host, within the
// accept limit. Nothing when it fails or does not come.
asio::awaitable<std::optional<tcp::socket>> accept_sender(Playout& playout, tcp::acceptor& listener,
                                                          const asio::ip::address& peer,
                                                          std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  const auto executor = co_await asio::this_coro::executor;
  // One deadline covers the whole loop, so connections turned away do not extend the time allowed.
  asio::steady_timer deadline(executor);
  deadline.expires_after(limit);
  for (;;) {
    // A fresh socket each turn: one that is turned away closes when it goes out of scope at
    // continue.
    tcp::socket socket(executor);
    // Whichever finishes first cancels the other. Index 1 means the timer won.
    auto outcome = co_await (net::accept_cloexec(listener, socket) || deadline.async_wait(kTuple));
    if (outcome.index() == 1) {
      logger()->warn("Buffered audio accept timed out after {} ms", limit.count());
      co_return std::nullopt;
    }
    const auto ec = std::get<0>(outcome);
    if (ec == asio::error::operation_aborted) co_return std::nullopt;  // the stream is ending
    if (ec) {
      logger()->warn("Buffered audio accept failed: {}", ec.message());
      playout.handler().on_error(io_error(ec));
      co_return std::nullopt;
    }
    std::error_code remote_ec;
    const auto remote = socket.remote_endpoint(remote_ec);
    if (remote_ec) continue;
    if (!net::same_host(remote.address(), peer)) {
      logger()->warn("Buffered audio connection from another host ignored addr={}", endpoint_text(remote));
      continue;
    }
    logger()->info("Buffered audio client connected addr={}", endpoint_text(remote));
    co_return std::optional<tcp::socket>(std::move(socket));
  }
}

asio::awaitable<void> receive_frames(Playout& playout, tcp::acceptor& listener, const SecretArray<32>& key,
                                     const AudioOutputConfig& output, const asio::ip::address& peer,
                                     std::chrono::milliseconds accept_limit) {
  auto connection = co_await accept_sender(playout, listener, peer, accept_limit);
  std::error_code ignored;
  // Runs whether or not a sender was accepted, so the port does not stay open in either case.
  listener.close(ignored);  // one connection per stream
  if (!connection) co_return;

  Decoding decoding;
  Bytes head(2);
  Bytes body;
  for (;;) {
    auto [head_ec, head_n] = co_await asio::async_read(*connection, asio::buffer(head), kTuple);
    if (head_ec) break;
    // The big-endian length includes its own two bytes: 00 64 means 100, leaving a 98-byte body. A
    // value below 2 would wrap the subtraction below, and the packet boundary is lost, so the
    // stream ends.
    const std::size_t total = (std::size_t{head[0]} << 8) | head[1];
    if (total < 2) break;
    body.resize(total - 2);
    if (!body.empty()) {
      auto [body_ec, body_n] = co_await asio::async_read(*connection, asio::buffer(body), kTuple);
      if (body_ec) break;
    }
    // Too short to process, but it was read in full, so the next length prefix is still in step.
    if (body.size() <= 20) continue;
    process_body(playout, decoding, body, key, output);
  }
  logger()->debug("Buffered audio receive loop ended");
  connection->close(ignored);
}

// ---- command task ----------------------------------------------------------------

asio::awaitable<void> take_commands(Playout& playout, PlayoutReceiver& commands) {
  for (;;) {
    auto command = co_await commands.receive();
    if (!command) break;
    if (playout.apply(*command)) co_return;  // Stop
  }
  // Nobody can send a command any more: the stream plays on until its
  // connection ends, which ends this wait.
  asio::steady_timer unending(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  co_await unending.async_wait(kTuple);
}

// The stream's parent: both tasks run until the first of them ends, and the
// stream is ended here and nowhere else.
asio::awaitable<void> run_stream(std::unique_ptr<Playout> playout, tcp::acceptor listener, PlayoutReceiver commands,
                                 SecretArray<32> key, AudioOutputConfig output, asio::ip::address peer,
                                 std::chrono::milliseconds accept_limit) {
  using namespace asio::experimental::awaitable_operators;
  // The operator cancels the task still running and resumes once both have finished. That is what
  // lets them borrow this coroutine's playout, listener, key and output by reference.
  co_await (receive_frames(*playout, listener, key, output, peer, accept_limit) ||
            take_commands(*playout, commands));
  commands.close();
  std::error_code ignored;
  listener.close(ignored);
  // After stop() the thread leaves its loop as soon as any running audio_process calls for its
  // batch return. The reset then blocks this strand until that has happened.
  playout->stop();
  playout.reset();  // joins the delivery thread
}

}  // namespace

bool in_flush_range(std::uint16_t sequence, std::uint32_t from_seq, std::uint32_t until_seq) {
  const auto from = static_cast<std::uint16_t>(from_seq);
  const auto span = static_cast<std::uint16_t>(static_cast<std::uint16_t>(until_seq) - from);
  // From 65530 to 5 the span is 11: sequence 2 lies 8 after the start and is inside, 6 lies 12
  // after and is not. From 10 to 5 the span is 65531, which is -5 as a signed value, so the range
  // is empty. A range reaching 32768 or more ahead is therefore treated as backwards too.
  if (static_cast<std::int16_t>(span) < 0) return false;
  return static_cast<std::uint16_t>(sequence - from) <= span;
}

std::uint64_t system_wall_clock_ns() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Casting a negative count to unsigned would give a time far in the future.
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

// Returns at once, before a sender has connected. The playout and its thread already exist by
// then, and from here on the detached coroutine owns them together with the listener and the
// receiving end of the command channel.
PlayoutSender BufferedAudioProcessor::start(BufferedAudioInputs inputs) {
  auto strand = asio::make_strand(inputs.listener.get_executor());
  auto channel = util::make_unbounded_channel<PlayoutCommand>(strand);
  auto playout = std::make_unique<Playout>(std::move(inputs.handler), std::move(inputs.clock),
                                           inputs.output.sample_rate.value_or(44100), inputs.max_buffered_bytes);
  asio::co_spawn(strand,
                 run_stream(std::move(playout), std::move(inputs.listener), std::move(channel.second), inputs.key,
                            inputs.output, inputs.peer, inputs.accept_limit),
                 asio::detached);
  return channel.first;
}

}  // namespace tidewheel::raop
