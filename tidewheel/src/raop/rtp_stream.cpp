#include "raop/rtp_stream.hpp"

#include <algorithm>
#include <atomic>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/buffer.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "codec/resample.hpp"
#include "net/address.hpp"
#include "net/bind.hpp"
#include "raop/ntp.hpp"
#include "util/log.hpp"

namespace tidewheel::raop {
namespace {

using asio::ip::tcp;
using asio::ip::udp;

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::size_t kDatagramBuffer = 32768;
constexpr std::size_t kTcpSafetyLimit = 131072;
constexpr std::size_t kTcpMaxFrame = 32768;
constexpr std::uint32_t kFullReset = 65536;

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::rtp");
  return log;
}

}  // namespace

// What the stream and its receive tasks share: the ring and the pending flush.
// The state lock is always taken before the ring lock.
struct RaopRtpStream::Core {
  explicit Core(RaopBuffer ring) : ring(std::move(ring)) {}
  std::mutex state_mutex;
  std::optional<std::uint32_t> pending;
  // The start whose task may use the ring and the pending flush. A stopped task
  // can still be finishing a packet on its strand when stop() returns or the
  // next start begins: it must neither take the reset left for that start nor
  // feed the ring again. Bumped before the pending flush is written, so a task
  // that sees the flush also sees that it is no longer the current one.
  std::atomic<std::uint64_t> current{0};
  std::mutex ring_mutex;
  RaopBuffer ring;
};

// One start of the stream: its sockets, its session and what the blocks pass
// through on the way to it. Every coroutine of a task runs on its strand; the
// task's parent coroutine ends them all and closes the sockets.
struct RaopRtpStream::Task {
  Task(std::shared_ptr<Core> core, asio::strand<asio::any_io_executor> strand)
      : core(std::move(core)), generation(this->core->current.load()), strand(std::move(strand)),
        data(this->strand), control(this->strand), timing(this->strand), listener(this->strand),
        connection(this->strand) {}

  std::shared_ptr<Core> core;
  const std::uint64_t generation;
  asio::strand<asio::any_io_executor> strand;
  // Emitted on the strand: cancels whatever the parent is waiting for.
  asio::cancellation_signal stop;
  udp::socket data;
  udp::socket control;
  udp::socket timing;
  udp::endpoint timing_remote;
  tcp::acceptor listener;
  tcp::socket connection;
  std::unique_ptr<AudioSession> session;
  std::unique_ptr<codec::StreamResampler> resampler;
  codec::MixArea mix;
  unsigned source_channels = 2;
  unsigned output_channels = 2;
  bool no_wait = false;
  asio::ip::address peer;

  bool current() const { return core->current.load() == generation; }

  void close_all() {
    std::error_code ignored;
    data.close(ignored);
    control.close(ignored);
    timing.close(ignored);
    listener.close(ignored);
    connection.close(ignored);
  }

  void apply_flush() {
    std::lock_guard state(core->state_mutex);
    if (!core->pending || !current()) return;
    {
      std::lock_guard ring(core->ring_mutex);
      core->ring.clear_slots();
      if (*core->pending < kFullReset) {
        core->ring.restart_at(static_cast<std::uint16_t>(*core->pending));
      } else {
        core->ring.request_reset();
      }
    }
    if (session) session->audio_flush();
    core->pending.reset();
  }

  void deliver(std::span<const float> block) {
    const auto out = codec::mixdown_and_resample(block, source_channels, output_channels, resampler.get(), mix);
    if (session) session->audio_process(out);
  }

  // Under the ring lock; the callback runs under it too and must return promptly.
  void queue_and_release(std::span<const std::uint8_t> packet, bool use_packet_seq, bool release_all) {
    std::lock_guard ring(core->ring_mutex);
    if (!current()) return;
    (void)core->ring.queue(packet, use_packet_seq);
    if (release_all) {
      while (auto block = core->ring.dequeue(no_wait)) deliver(*block);
    } else if (auto block = core->ring.dequeue(true)) {
      deliver(*block);
    }
  }

  // A resent packet only fills its slot: what it completes goes out with the
  // next data packet.
  void queue_resent(std::span<const std::uint8_t> packet) {
    std::lock_guard ring(core->ring_mutex);
    if (!current()) return;
    (void)core->ring.queue(packet, true);
  }

  bool from_peer(const asio::ip::address& from) const { return net::same_host(from, peer); }
};

namespace {

using Task = RaopRtpStream::Task;

// Each loop ends with its socket's error or when the parent cancels it; the
// parent closes the sockets afterwards.
asio::awaitable<void> udp_data_loop(Task& task) {
  std::vector<std::uint8_t> buffer(kDatagramBuffer, 0);
  for (;;) {
    task.apply_flush();
    udp::endpoint from;
    const auto [ec, n] = co_await task.data.async_receive_from(asio::buffer(buffer), from, kTuple);
    if (ec == asio::error::operation_aborted || !task.data.is_open()) co_return;
    if (ec || n < 12) continue;
    // Only the control connection's sender may feed the stream.
    if (!task.from_peer(from.address())) continue;
    task.queue_and_release(std::span<const std::uint8_t>(buffer.data(), n), true, true);
  }
}

asio::awaitable<void> udp_control_loop(Task& task) {
  std::vector<std::uint8_t> buffer(kDatagramBuffer, 0);
  for (;;) {
    task.apply_flush();
    udp::endpoint from;
    const auto [ec, n] = co_await task.control.async_receive_from(asio::buffer(buffer), from, kTuple);
    if (ec == asio::error::operation_aborted || !task.control.is_open()) co_return;
    if (ec || n < 12 || (buffer[1] & 0x7F) != 0x56) continue;
    if (!task.from_peer(from.address())) continue;
    // The RTP packet after the 4-byte resend header.
    task.queue_resent(std::span<const std::uint8_t>(buffer.data() + 4, n - 4));
  }
}

// The timing exchange lives as long as the stream; when it ends by itself (a
// receive error) the stream plays on without it, as a sender that never asks
// for the time would have it.
asio::awaitable<void> timing_exchange(Task& task) {
  co_await ntp::run_exchange(task.timing, task.timing_remote);
  if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
  std::error_code ignored;
  task.timing.close(ignored);
  asio::steady_timer until_cancelled(task.strand, asio::steady_timer::time_point::max());
  co_await until_cancelled.async_wait(kTuple);
}

// RTSP-interleaved frames ("$", channel 0, 16-bit length) on one connection from
// the sender. The ring numbers them itself, so they play in arrival order.
asio::awaitable<void> tcp_loop(Task& task) {
  for (;;) {
    // Close-on-exec from the accept itself: a program the host starts must not
    // hold the sender's connection open.
    tcp::socket socket(task.strand);
    if (const auto ec = co_await net::accept_cloexec(task.listener, socket)) co_return;
    std::error_code remote_ec;
    const auto remote = socket.remote_endpoint(remote_ec);
    if (!remote_ec && task.from_peer(remote.address())) {
      task.connection = std::move(socket);
      break;
    }
    logger()->warn("RTP connection from another host refused");
  }
  std::error_code ignored;
  task.listener.close(ignored);

  std::vector<std::uint8_t> pending;
  pending.reserve(kTcpMaxFrame + 4);
  std::vector<std::uint8_t> piece(4096);
  for (;;) {
    task.apply_flush();
    const auto [ec, n] = co_await task.connection.async_read_some(asio::buffer(piece), kTuple);
    if (ec) co_return;
    pending.insert(pending.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    if (pending.size() > kTcpSafetyLimit) {
      logger()->warn("TCP RTP buffer exceeded safety limit");
      co_return;
    }
    std::size_t at = 0;
    while (pending.size() - at >= 4) {
      if (pending[at] != '$' || pending[at + 1] != 0) {
        ++at;
        continue;
      }
      const std::size_t length = (std::size_t{pending[at + 2]} << 8) | pending[at + 3];
      if (length > kTcpMaxFrame) {
        logger()->warn("TCP RTP frame exceeded maximum size, closing rtp_len={}", length);
        co_return;
      }
      if (pending.size() - at < length + 4) break;
      task.queue_and_release(std::span<const std::uint8_t>(pending.data() + at + 4, length), false, false);
      at += length + 4;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

// The task's parent: its loops run until the first of them ends or the stream
// stops the task, and the task is ended here and nowhere else.
asio::awaitable<void> run_task(std::shared_ptr<Task> task, bool use_udp) {
  using namespace asio::experimental::awaitable_operators;
  try {
    if (use_udp) {
      co_await (udp_data_loop(*task) || udp_control_loop(*task) || timing_exchange(*task));
    } else {
      co_await tcp_loop(*task);
    }
  } catch (const std::exception& e) {
    // A loop that meets the cancellation between two waits ends with this
    // error instead of a return; either way the task is over.
    logger()->debug("AP1 RTP task ended: {}", e.what());
  }
  task->close_all();
}

}  // namespace

Bytes remote_addr_bytes(std::string_view text) {
  if (text.size() >= 4 && text.substr(0, 4) == "IP6 ") text.remove_prefix(4);
  std::error_code ec;
  const auto address = asio::ip::make_address(std::string(text), ec);
  if (ec) return {};
  return net::address_bytes(address);
}

RaopRtpStream::RaopRtpStream(asio::any_io_executor executor, std::shared_ptr<const AudioHandler> handler,
                             RtpStreamConfig config, RaopBuffer ring)
    : executor_(std::move(executor)), handler_(std::move(handler)), config_(std::move(config)) {
  sample_rate_ = ring.sample_rate();
  channels_ = ring.channels();
  core_ = std::make_shared<Core>(std::move(ring));
}

std::unique_ptr<RaopRtpStream> RaopRtpStream::create(asio::any_io_executor executor,
                                                     std::shared_ptr<const AudioHandler> handler,
                                                     RtpStreamConfig config) {
  auto ring = RaopBuffer::build(config.rtpmap,
                                config.fmtp ? std::optional<std::string_view>(*config.fmtp) : std::nullopt,
                                config.encryption);
  if (!ring) return nullptr;
  return std::unique_ptr<RaopRtpStream>(
      new RaopRtpStream(std::move(executor), std::move(handler), std::move(config), std::move(*ring)));
}

RaopRtpStream::~RaopRtpStream() { end_task(); }

void RaopRtpStream::end_task() {
  // From here on the old task leaves the ring and the pending flush alone,
  // whatever it is still finishing on its strand.
  core_->current.fetch_add(1);
  if (auto stop_task = std::move(stop_task_)) stop_task();
  stop_task_ = nullptr;
  apply_flush_ = nullptr;
}

Result<RaopRtpStream::Ports> RaopRtpStream::start(bool use_udp, std::uint16_t control_rport,
                                                  std::uint16_t timing_rport) {
  control_rport_ = control_rport;
  logger()->info("AP1 RTP starting use_udp={} control_rport={} timing_rport={} remote={}", use_udp, control_rport,
                 timing_rport, config_.remote);
  // A new start ends the task of an earlier one.
  end_task();

  auto task = std::make_shared<Task>(core_, asio::make_strand(executor_));
  task->peer = config_.sender_addr.address();
  const auto bind_address = net::bind_addr_for(config_.local_ip);
  Ports ports = ports_;
  if (use_udp) {
    auto control = net::bind_udp(task->strand, bind_address);
    if (!control) return Err{control.error()};
    auto timing = net::bind_udp(task->strand, bind_address);
    if (!timing) return Err{timing.error()};
    auto data = net::bind_udp(task->strand, bind_address);
    if (!data) return Err{data.error()};
    std::error_code ec;
    ports.control = control->local_endpoint(ec).port();
    if (!ec) ports.timing = timing->local_endpoint(ec).port();
    if (!ec) ports.data = data->local_endpoint(ec).port();
    if (ec) return Err{io_error(ec)};
    task->control = std::move(*control);
    task->data = std::move(*data);
    task->timing = std::move(*timing);
    task->timing_remote = udp::endpoint(config_.sender_addr.address(), timing_rport);
    task->no_wait = control_rport == 0;
  } else {
    auto listener = net::bind_tcp(task->strand, bind_address);
    if (!listener) return Err{listener.error()};
    std::error_code ec;
    ports.data = listener->local_endpoint(ec).port();
    if (ec) return Err{io_error(ec)};
    task->listener = std::move(*listener);
  }
  ports_ = ports;

  task->source_channels = channels_;
  task->output_channels = config_.output.output_channels(channels_);
  const std::uint32_t rate = config_.output.target_rate(sample_rate_);
  AudioFormat format;
  format.codec = AudioCodec::Pcm;
  format.bits = 32;
  format.channels = static_cast<std::uint8_t>(task->output_channels);
  format.sample_rate = rate;
  task->session = handler_->audio_init(format);
  if (rate != sample_rate_) task->resampler = codec::StreamResampler::create(sample_rate_, rate, task->output_channels);

  // The completion handler holds the task, and with it the signal, until the
  // parent is done with both.
  asio::co_spawn(task->strand, run_task(task, use_udp),
                 asio::bind_cancellation_slot(task->stop.slot(), [task](std::exception_ptr) {}));
  stop_task_ = [task]() {
    asio::post(task->strand, [task]() { task->stop.emit(asio::cancellation_type::terminal); });
  };
  // A flush takes effect before the next packet is handled, not only after it.
  apply_flush_ = [weak = std::weak_ptr<Task>(task), strand = task->strand]() {
    asio::post(strand, [weak]() {
      if (auto task = weak.lock()) task->apply_flush();
    });
  };
  return ports_;
}

void RaopRtpStream::flush(std::int32_t seq) {
  {
    std::lock_guard state(core_->state_mutex);
    core_->pending = static_cast<std::uint32_t>(seq);
  }
  if (apply_flush_) apply_flush_();
}

void RaopRtpStream::stop() {
  end_task();
  // Left pending for the next start's task.
  std::lock_guard state(core_->state_mutex);
  core_->pending = 0xFFFFFFFFu;
}

}  // namespace tidewheel::raop
