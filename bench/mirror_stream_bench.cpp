// The receiving end of a mirroring stream over loopback: from the sender's write to the
// session's on_video_async (header, payload buffer, AES-CTR, hand-over), against a plain
// blocking read of the same packets, the same AES-CTR decryption written on OpenSSL and one
// memcpy, in the same run. Latency is one packet at a time (p50 and p99 as counters,
// microseconds); throughput is packets sent back to back. The ratios are printed at the end.
//
//   build/bench/bench/mirror_stream_bench --benchmark_counters_tabular=true
#include "crypto/video_key.hpp"
#include "raop/video_stream.hpp"
#include "util/log.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace tw = tidewheel;

// Reads the monotonic clock, so a start taken on the sending thread can be subtracted from an
// arrival taken on the receiving thread, and clock adjustments cannot make the difference
// negative.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// What the receiving side reports: how many packets arrived and when the last one did.
struct Arrivals {
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::int64_t> last_ns{0};
  // Order matters: the time is stored first and the count is raised with release. A thread whose
  // acquire load in wait_for sees the new count therefore also sees this packet's time, although
  // last_ns itself is relaxed.
  void note() {
    last_ns.store(now_ns(), std::memory_order_relaxed);
    count.fetch_add(1, std::memory_order_release);
  }
  // Spins until the running total reaches n. The count is never reset, so callers pass everything
  // sent since the receiver was built, not the size of the last burst. There is no timeout: n must
  // not exceed what was really sent.
  void wait_for(std::uint64_t n) const {
    while (count.load(std::memory_order_acquire) < n) std::this_thread::yield();
  }
};

// Stands where the real session would and does nearly nothing, so the figures hold the stream's
// cost and not a consumer's. It borrows the Arrivals, which must outlive every packet handed over.
class CountingSession final : public tw::raop::VideoSession {
 public:
  explicit CountingSession(Arrivals* arrivals) : arrivals_(arrivals) {}
  void on_video(tw::raop::VideoPacket) override {}
  asio::awaitable<void> on_video_async(tw::raop::VideoPacket packet) override {
    benchmark::DoNotOptimize(packet.data.data());
    arrivals_->note();
    co_return;
  }
  void on_video_end() override {}

 private:
  Arrivals* arrivals_;
};

// Takes the port in host byte order; the caller owns the returned socket.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) std::abort();
  // With Nagle's algorithm on, the short tail of a packet could wait for the acknowledgement of
  // earlier segments, and that wait would show up as latency.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Loops because send may accept only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE, and any error aborts the program, as the figures would mean
// nothing.
void write_all(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) std::abort();
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Returns true only once all n bytes are in. An orderly close and an error both give false, which
// is how PlainReceiver's thread learns that the sender is gone.
bool read_all(int fd, std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, data, n, 0);
    if (r <= 0) return false;
    data += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Shared by the sender and both receivers. Each derives its key and IV from it with the same
// second argument, so a change in one place has to be made in all three.
std::array<std::uint8_t, 16> kSecret{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A run of video packets as the sender puts them on the wire, encrypted ahead of time so the
// sender's own work stays out of the figures.
std::vector<std::vector<std::uint8_t>> encrypted_packets(std::size_t payload, std::size_t count) {
  const auto key_iv = tw::crypto::derive_stream_key_iv(kSecret, 1);
  // One context serves the whole run, so the CTR keystream carries on from packet to packet:
  // packet 1 is encrypted from where packet 0 stopped.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key_iv.key.data(), key_iv.iv.data());
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> wire(128 + payload, static_cast<std::uint8_t>(i));
    // The payload length goes into the first four bytes, lowest byte first: 262144 is 0x40000 and
    // becomes 00 00 04 00. PlainReceiver puts it together the same way.
    for (int b = 0; b < 4; ++b) wire[b] = static_cast<std::uint8_t>(payload >> (8 * b));
    // The vector was filled with the packet's index, header included; without this line byte 4
    // would differ from packet to packet.
    wire[4] = 0;
    int n = 0;
    // Encrypts in place, which works because CTR output is as long as its input. The 128 header
    // bytes stay in the clear.
    EVP_EncryptUpdate(ctx, wire.data() + 128, &n, wire.data() + 128, static_cast<int>(payload));
    out.push_back(std::move(wire));
  }
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// The receiver's mirroring stream on its own runtime thread.
struct MirrorReceiver {
  // The work guard keeps io.run() from returning whenever the context has nothing pending.
  MirrorReceiver() : guard(asio::make_work_guard(io)) {
    tw::log::get("tidewheel::raop::video_stream")->set_level(spdlog::level::warn);
    // Port 0 lets the system pick a free one; it has to be read before the listener is moved into
    // spawn.
    asio::ip::tcp::acceptor listener(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port = listener.local_endpoint().port();
    auto cipher = tw::crypto::VideoCipher::create(tw::crypto::derive_stream_key_iv(kSecret, 1));
    // Kept: dropping the closer ends the wait for the sender before it connects.
    closer = tw::raop::video_stream::spawn(std::move(listener), std::make_unique<CountingSession>(&arrivals),
                                           std::move(*cipher), asio::ip::make_address("127.0.0.1"));
    // Started only after all setup on io is done. The listener is already listening, so the
    // connect below succeeds even if the stream has not yet accepted.
    thread = std::thread([this] { io.run(); });
    fd = connect_to(port);
  }
  ~MirrorReceiver() {
    ::close(fd);
    // stop() makes run() return even with handlers pending, and the join must come before the
    // members that thread uses are destroyed.
    guard.reset();
    io.stop();
    thread.join();
  }
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  tw::raop::ListenerCloser closer;
  std::thread thread;
  Arrivals arrivals;
  std::uint16_t port = 0;
  int fd = -1;
};

// The baseline: a thread that reads each header and payload with blocking reads into a buffer
// and copies the payload once.
struct PlainReceiver {
  PlainReceiver() {
    listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd, 1);
    // The port was left at 0 for bind, so getsockname writes the chosen one back into addr for
    // connect_to.
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    thread = std::thread([this] {
      const int conn = ::accept(listen_fd, nullptr, nullptr);
      const auto key_iv = tw::crypto::derive_stream_key_iv(kSecret, 1);
      // Lives as long as the connection, so its keystream advances packet by packet in step with
      // the sender's context.
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      EVP_DecryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key_iv.key.data(), key_iv.iv.data());
      std::uint8_t header[128];
      std::vector<std::uint8_t> buffer;
      std::vector<std::uint8_t> copy;
      while (read_all(conn, header, sizeof header)) {
        // The top byte is widened to unsigned before its shift, as a value of 128 or more shifted
        // by 24 would not fit an int.
        const std::uint32_t size = header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
        buffer.resize(size);
        if (!read_all(conn, buffer.data(), size)) break;
        int n = 0;
        EVP_DecryptUpdate(ctx, buffer.data(), &n, buffer.data(), static_cast<int>(size));
        copy.resize(size);
        std::memcpy(copy.data(), buffer.data(), size);
        benchmark::DoNotOptimize(copy.data());
        // Noted after decryption and copy, so both are inside the measured time.
        arrivals.note();
      }
      EVP_CIPHER_CTX_free(ctx);
      ::close(conn);
    });
    fd = connect_to(ntohs(addr.sin_port));
  }
  ~PlainReceiver() {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    // The shutdown above makes the blocking read return 0, which ends the loop. The listening
    // socket is closed after the join because the thread uses it in accept.
    thread.join();
    ::close(listen_fd);
  }
  int listen_fd = -1;
  std::thread thread;
  Arrivals arrivals;
  int fd = -1;
};

// Keeps a single packet in flight: the next is written only after the previous one is noted. The
// time runs from before the first send call to the receiver's own timestamp, so the polling delay
// of wait_for is left out.
template <typename Receiver>
void latency(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  Receiver receiver;
  const auto packets = encrypted_packets(size, 64);
  std::vector<double> micros;
  std::uint64_t sent = 0;
  for (auto _ : state) {
    const auto& wire = packets[sent % packets.size()];
    const std::int64_t start = now_ns();
    write_all(receiver.fd, wire.data(), wire.size());
    receiver.arrivals.wait_for(++sent);
    micros.push_back(static_cast<double>(receiver.arrivals.last_ns.load() - start) / 1000.0);
  }
  std::sort(micros.begin(), micros.end());
  // Percentiles are picked by index from the sorted samples: of 1000, p50 is number 500 and p99
  // number 990, counting from 0. The check also keeps size() - 1 from wrapping on an empty list.
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sent * size));
}

// One iteration is 64 packets, from 1 MiB of payload at the smallest size to 128 MiB at the
// largest. Waiting for the whole burst keeps bytes still in socket buffers from counting as
// received.
template <typename Receiver>
void throughput(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t kBurst = 64;
  Receiver receiver;
  const auto packets = encrypted_packets(size, kBurst);
  std::uint64_t sent = 0;
  for (auto _ : state) {
    for (const auto& wire : packets) write_all(receiver.fd, wire.data(), wire.size());
    sent += kBurst;
    receiver.arrivals.wait_for(sent);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sent * size));
  state.SetItemsProcessed(static_cast<std::int64_t>(sent));
}

// The reporter looks these names up as strings; after a rename its ratio lines would silently
// disappear.
void BM_MirrorLatency(benchmark::State& state) { latency<MirrorReceiver>(state); }
void BM_PlainReadLatency(benchmark::State& state) { latency<PlainReceiver>(state); }
void BM_MirrorThroughput(benchmark::State& state) { throughput<MirrorReceiver>(state); }
void BM_PlainReadThroughput(benchmark::State& state) { throughput<PlainReceiver>(state); }

// A P-frame, an I-frame and a large key frame of a 1080p stream.
BENCHMARK(BM_MirrorLatency)->Arg(16 << 10)->Arg(256 << 10)->Arg(2 << 20)->UseRealTime();
// The work happens on the receiver's thread, so wall time is what counts. UseRealTime also adds
// "/real_time" to the name, and the arguments appear in it as 16384, 262144 and 2097152, which
// Finalize relies on.
BENCHMARK(BM_PlainReadLatency)->Arg(16 << 10)->Arg(256 << 10)->Arg(2 << 20)->UseRealTime();
BENCHMARK(BM_MirrorThroughput)->Arg(16 << 10)->Arg(256 << 10)->Arg(2 << 20)->UseRealTime();
BENCHMARK(BM_PlainReadThroughput)->Arg(16 << 10)->Arg(256 << 10)->Arg(2 << 20)->UseRealTime();

// Keeps each run's figures to print the mirroring path against the plain read at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Skips aggregates such as mean and median, which would otherwise be stored among the
      // measured runs.
      if (run.run_type != Run::RT_Iteration) continue;
      auto& f = figures_[run.benchmark_name()];
      f.time = run.GetAdjustedRealTime();
      if (run.counters.count("p50_us")) f.p50 = run.counters.at("p50_us");
      if (run.counters.count("p99_us")) f.p99 = run.counters.at("p99_us");
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* size : {"16384", "262144", "2097152"}) {
      const auto ours = figures_.find(std::string("BM_MirrorLatency/") + size + "/real_time");
      const auto base = figures_.find(std::string("BM_PlainReadLatency/") + size + "/real_time");
      // A benchmark filter can leave out either side; the pair is then skipped, as it is when the
      // baseline is zero.
      if (ours != figures_.end() && base != figures_.end() && base->second.p50 > 0 && base->second.p99 > 0) {
        std::printf("latency %7s B: mirroring / read+decrypt+memcpy  p50 %.2f  p99 %.2f\n", size,
                    ours->second.p50 / base->second.p50, ours->second.p99 / base->second.p99);
      }
      const auto ours_t = figures_.find(std::string("BM_MirrorThroughput/") + size + "/real_time");
      const auto base_t = figures_.find(std::string("BM_PlainReadThroughput/") + size + "/real_time");
      if (ours_t != figures_.end() && base_t != figures_.end() && base_t->second.time > 0) {
        // Both sides move the same 64 packets per iteration, so this is a ratio of times: 2.00
        // means half the plain read's throughput.
        std::printf("throughput %7s B: mirroring / read+decrypt+memcpy time %.2f\n", size,
                    ours_t->second.time / base_t->second.time);
      }
    }
  }

 private:
  // Zero means not reported: throughput runs set no percentiles.
  struct Figures {
    double time = 0, p50 = 0, p99 = 0;
  };
  std::map<std::string, Figures> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
