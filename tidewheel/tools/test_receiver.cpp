// tidewheel-test-receiver: the real receiver for interoperability tests. It
// builds a receiver with the given settings, starts it on the given port (0: the
// system chooses) on the wildcard addresses or the --bind addresses, prints the
// bound port as one line on standard output and serves until SIGINT or SIGTERM.
// Advertisement and the PTP listeners stay off unless --advertise / --ptp ask
// for them (the receiver's own environment switches still apply then).
#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <span>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "raop/shared.hpp"
#include "tidewheel/raop/server.hpp"
#include "tidewheel/raop/video.hpp"

extern char** environ;

namespace {

using namespace tidewheel;

class NullAudio final : public raop::AudioHandler {
 public:
  std::unique_ptr<raop::AudioSession> audio_init(raop::AudioFormat) const override { return nullptr; }
};

// A file opened for appending, close-on-exec: a program started by the process
// that holds the receiver must not inherit it.
class AppendFile {
 public:
  explicit AppendFile(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  void write(const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (fd_ >= 0 && size > 0) {
      const ssize_t n = ::write(fd_, at, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      at += n;
      size -= static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
};

// --pcm-out: every delivered sample appended to PATH as 32-bit float
// (little-endian, interleaved); each stream's format as a line
// "<channels> <rate>" appended to PATH.format.
class PcmFileAudio final : public raop::AudioHandler {
 public:
  explicit PcmFileAudio(std::string path) : path_(std::move(path)) {}
  std::unique_ptr<raop::AudioSession> audio_init(raop::AudioFormat format) const override {
    const std::string line = std::to_string(unsigned{format.channels}) + ' ' + std::to_string(format.sample_rate) + '\n';
    AppendFile(path_ + ".format").write(line.data(), line.size());
    return std::make_unique<Session>(path_);
  }

 private:
  class Session final : public raop::AudioSession {
   public:
    explicit Session(const std::string& path) : out_(path) {}
    void audio_process(std::span<const float> samples) override { out_.write(samples.data(), samples.size_bytes()); }

   private:
    AppendFile out_;
  };
  std::string path_;
};

// SIGUSR1 starts a child ("sleep 600") that inherits whatever descriptors are
// not close-on-exec, and prints "child PID" on standard output, so a test can
// look at what the child holds.
void spawn_child() {
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "600";
  char* child_argv[] = {sleep_path, seconds, nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, sleep_path, nullptr, nullptr, child_argv, environ) != 0) {
    std::cout << "child 0" << std::endl;
    return;
  }
  std::cout << "child " << pid << std::endl;
}

// --mirroring-key: mirroring streams are taken and their packets dropped.
class NullVideo final : public raop::VideoHandler {
 public:
  std::unique_ptr<raop::VideoSession> video_init() const override { return std::make_unique<Session>(); }

 private:
  class Session final : public raop::VideoSession {
   public:
    void on_video(raop::VideoPacket) override {}
    asio::awaitable<void> on_video_async(raop::VideoPacket) override { co_return; }
    void on_video_end() override {}
  };
};

[[noreturn]] void usage() {
  std::cerr << "usage: tidewheel-test-receiver [--port N] [--bind ADDRESS]... [--max-connections N]\n"
               "       [--name NAME] [--hardware-address HEX12] [--password TEXT] [--pin DIGITS]\n"
               "       [--airplay1] [--advertise] [--readvertise] [--ptp] [--pcm-out PATH]\n"
               "       [--deadlines-ms FIRST_REQUEST,REQUEST,SESSION] [--mirroring-key HEX32]\n";
  std::exit(2);
}

std::optional<Bytes> parse_hex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const auto byte = std::stoul(text.substr(i, 2), nullptr, 16);
    out.push_back(static_cast<std::uint8_t>(byte));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Standard output carries the port line only.
  spdlog::set_default_logger(spdlog::stderr_color_mt("tidewheel-test-receiver"));
  auto builder = raop::RaopServer::builder().port(0).max_connections(10);
  bool advertise = false;
  bool readvertise = false;
  bool ptp = false;
  std::string pcm_out;
  std::optional<Bytes> mirroring_key;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--advertise") {
      advertise = true;
      continue;
    }
    if (arg == "--readvertise") {
      advertise = readvertise = true;
      continue;
    }
    if (arg == "--ptp") {
      ptp = true;
      continue;
    }
    if (arg == "--airplay1") {
      builder = std::move(builder).mode(raop::AirPlayMode::AirPlay1);
      continue;
    }
    if (i + 1 >= argc) usage();
    const std::string value = argv[++i];
    try {
      if (arg == "--port") {
        const unsigned long port = std::stoul(value);
        if (port > 65535) usage();
        builder = std::move(builder).port(static_cast<std::uint16_t>(port));
      } else if (arg == "--bind") {
        static std::vector<asio::ip::address> addresses;
        addresses.push_back(asio::ip::make_address(value));
        builder = std::move(builder).bind_addrs(addresses);
      } else if (arg == "--max-connections") {
        const unsigned long n = std::stoul(value);
        if (n == 0) usage();
        builder = std::move(builder).max_connections(n);
      } else if (arg == "--name") {
        builder = std::move(builder).name(value);
      } else if (arg == "--hardware-address") {
        auto bytes = parse_hex(value);
        if (!bytes) usage();
        builder = std::move(builder).hardware_address(std::move(*bytes));
      } else if (arg == "--password") {
        builder = std::move(builder).password(value);
      } else if (arg == "--pin") {
        builder = std::move(builder).pin(value);
      } else if (arg == "--deadlines-ms") {
        raop::ConnectionDeadlines deadlines;
        std::size_t at = 0;
        for (auto* field : {&deadlines.first_request, &deadlines.request, &deadlines.session}) {
          std::size_t used = 0;
          *field = std::chrono::milliseconds(std::stoul(value.substr(at), &used));
          at += used + 1;
        }
        builder = std::move(builder).connection_deadlines(deadlines);
      } else if (arg == "--mirroring-key") {
        // No sender hands the receiver a media key; a test gives it one here,
        // as the application's own test fixture does, so mirroring can be set up.
        mirroring_key = parse_hex(value);
        if (!mirroring_key || mirroring_key->size() != 16) usage();
        builder = std::move(builder).video_handler(std::make_shared<NullVideo>());
      } else if (arg == "--pcm-out") {
        pcm_out = value;
      } else {
        usage();
      }
    } catch (const std::exception&) {
      usage();
    }
  }
  // Set before any thread starts; the receiver reads them when it starts.
  if (!advertise) ::setenv("CI", "1", 1);
  if (!ptp) ::setenv("TIDEWHEEL_NO_PTP", "1", 1);

  std::shared_ptr<raop::AudioHandler> audio = std::make_shared<NullAudio>();
  if (!pcm_out.empty()) audio = std::make_shared<PcmFileAudio>(pcm_out);
  auto built = std::move(builder).build(audio);
  if (!built) {
    std::cerr << "tidewheel-test-receiver: " << built.error().to_string() << "\n";
    return 1;
  }
  // The runtime outlives the server: the server's shared state may hold stop
  // actions of streams that run on the runtime's strands.
  asio::io_context io;
  raop::RaopServer server = std::move(*built);
  if (mirroring_key) {
    const auto shared = shared_state_of(server);
    std::unique_lock lock(shared->shared_media_key->mutex);
    shared->shared_media_key->value.emplace();
    std::copy(mirroring_key->begin(), mirroring_key->end(), shared->shared_media_key->value->begin());
  }

  auto started = server.start_on(io.get_executor());
  // A second start while running registers the services again, replacing the first.
  if (started && readvertise) started = server.start_on(io.get_executor());
  if (!started) {
    std::cerr << "tidewheel-test-receiver: " << started.error().to_string() << "\n";
    server.stop_now();
    return 1;
  }
  std::cout << server.bound_port() << std::endl;

  asio::signal_set child_signal(io, SIGUSR1);
  std::function<void(std::error_code, int)> on_child = [&](std::error_code ec, int) {
    if (ec) return;
    spawn_child();
    child_signal.async_wait(on_child);
  };
  child_signal.async_wait(on_child);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](std::error_code, int) {
    server.stop_now();
    child_signal.cancel();
    io.stop();
  });
  std::thread worker([&] { io.run(); });
  io.run();
  worker.join();
  return 0;
}
