// The capture against a real sound server that each test starts on a private socket with a null
// output device, and stops by its process id: PulseAudio, and PipeWire with its Pulse server. Tones are played into the device by pacat:
// "someone else's" from a process outside this test's process tree, "ours" from a child of it.
#include "system_audio/capture_source.h"
#include "system_audio/pulse_capture.h"
#include "system_audio/qv_audio.h"
#include "system_audio/sample_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using system_audio::QVAudioCapture;

constexpr int kRate = 48000;
constexpr const char* kSink = "qv_test";

fs::path temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "qv-pulse-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// `env` is set in the child only, so each server gets its own runtime directory.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& log,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Started from a process that exits at once, so the player belongs to no process tree of ours.
pid_t spawn_outside(const std::vector<std::string>& argv, const fs::path& log) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t middle = fork();
  if (middle == 0) {
    close(fds[0]);
    setsid();
    const pid_t player = spawn(argv, log);
    (void)!write(fds[1], &player, sizeof player);
    _exit(0);
  }
  close(fds[1]);
  pid_t player = -1;
  (void)!read(fds[0], &player, sizeof player);
  close(fds[0]);
  waitpid(middle, nullptr, 0);
  return player;
}

bool socket_answers(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Generous: a loaded CI machine may take seconds to bring a sound server up.
void await_socket(const fs::path& path, const char* what, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!socket_answers(path)) {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) throw std::runtime_error(std::string(what) + " exited");
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(std::string(what) + " did not come up");
    std::this_thread::sleep_for(20ms);
  }
}

// Runs a program to its end and answers its exit status (-1 when it did not end normally).
int run(const std::vector<std::string>& argv, const fs::path& log) {
  const pid_t pid = spawn(argv, log);
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The two sound servers a Linux desktop has: PulseAudio, and PipeWire with its Pulse server (the
// default of Debian 12's desktops).
enum class Server { kPulseAudio, kPipeWire };

std::string server_name(const ::testing::TestParamInfo<Server>& info) {
  return info.param == Server::kPulseAudio ? "PulseAudio" : "PipeWire";
}

// A sound server of our own on a private socket, with (unless told otherwise) one null output
// device. Every process it takes is started here and stopped by its process id.
class SoundServer {
 public:
  explicit SoundServer(Server kind = Server::kPulseAudio, bool with_device = true) : dir_(temp_dir()) {
    // The server keeps its runtime and state files in our directory, not the user's.
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    try {
      if (kind == Server::kPulseAudio) start_pulseaudio(with_device);
      else start_pipewire(with_device);
    } catch (...) {
      stop();
      throw;
    }
    setenv("PULSE_SERVER", ("unix:" + socket().string()).c_str(), 1);
  }
  ~SoundServer() {
    stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // The process the clients talk to goes first, so that they see the server go away at once.
  void stop() {
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
      kill(*it, SIGTERM);
      waitpid(*it, nullptr, 0);
    }
    pids_.clear();
  }
  fs::path socket() const { return socket_; }
  const fs::path& dir() const { return dir_; }

 private:
  void start_pulseaudio(bool with_device) {
    socket_ = dir_ / "pa";
    // No realtime scheduling: a test daemon has no deadline worth taking the machine for.
    std::vector<std::string> argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                                     "--use-pid-file=no", "--realtime=no", "--high-priority=no", "-L",
                                     "module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1"};
    if (with_device) {
      argv.insert(argv.end(), {"-L", std::string("module-null-sink sink_name=") + kSink +
                                         " rate=48000 format=float32le channels=2"});
    }
    pids_.push_back(spawn(argv, dir_ / "pulseaudio.log"));
    await_socket(socket_, "pulseaudio", pids_.back());
  }

  // PipeWire as a desktop runs it, without the desktop: no systemd user session, so a session bus
  // of its own (the session manager will not run without one), then the media server, the
  // session manager that links streams to devices, and the Pulse server, all on this directory.
  void start_pipewire(bool with_device) {
    socket_ = dir_ / "pulse" / "native";
    const std::string bus = "unix:path=" + (dir_ / "bus").string();
    const std::vector<std::pair<std::string, std::string>> env = {
        {"XDG_RUNTIME_DIR", dir_.string()},          {"HOME", dir_.string()},
        {"XDG_CONFIG_HOME", (dir_ / "config").string()}, {"XDG_STATE_HOME", (dir_ / "state").string()},
        {"XDG_DATA_HOME", (dir_ / "data").string()}, {"DBUS_SESSION_BUS_ADDRESS", bus}};
    pids_.push_back(spawn({"dbus-daemon", "--session", "--nofork", "--address=" + bus}, dir_ / "dbus.log", env));
    await_socket(dir_ / "bus", "dbus-daemon", pids_.back());
    pids_.push_back(spawn({"pipewire"}, dir_ / "pipewire.log", env));
    await_socket(dir_ / "pipewire-0", "pipewire", pids_.back());
    pids_.push_back(spawn({"wireplumber"}, dir_ / "wireplumber.log", env));
    pids_.push_back(spawn({"pipewire-pulse"}, dir_ / "pipewire-pulse.log", env));
    await_socket(socket_, "pipewire-pulse", pids_.back());
    if (!with_device) return;
    setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
    if (run({"pactl", "load-module", "module-null-sink", std::string("sink_name=") + kSink, "rate=48000",
             "format=float32le", "channels=2"}, dir_ / "pactl.log") != 0)
      throw std::runtime_error("pipewire-pulse refused the null device");
  }

  fs::path dir_;
  fs::path socket_;
  // In start order.
  std::vector<pid_t> pids_;
};

// A tone as pacat plays it: 32-bit float stereo, both channels alike. The player keeps 200 ms
// queued, so a busy test machine does not starve it into gaps of its own.
class Tone {
 public:
  Tone(const SoundServer& pulse, double frequency, double amplitude, bool ours, double seconds = 20) {
    const auto file = pulse.dir() / ("tone-" + std::to_string(static_cast<int>(frequency)) + ".raw");
    {
      std::ofstream out(file, std::ios::binary);
      for (int i = 0; i < static_cast<int>(seconds * kRate); ++i) {
        const float v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / kRate));
        out.write(reinterpret_cast<const char*>(&v), sizeof v);
        out.write(reinterpret_cast<const char*>(&v), sizeof v);
      }
    }
    const std::vector<std::string> argv = {"pacat", "--playback", "--raw", "--format=float32le", "--rate=48000",
                                           "--channels=2", "--latency-msec=200", std::string("--device=") + kSink,
                                           file.string()};
    ours_ = ours;
    pid_ = ours ? spawn(argv, pulse.dir() / "pacat.log") : spawn_outside(argv, pulse.dir() / "pacat.log");
    if (pid_ <= 0) throw std::runtime_error("pacat did not start");
  }
  ~Tone() {
    if (pid_ <= 0) return;  // never -1: that would be every process there is
    kill(pid_, SIGKILL);
    if (ours_) waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  bool ours_ = false;
};

// Reads the capture as the worker does until `seconds` of sound have come after the first
// non-silent sample; answers that stretch of the left channel, starting 0.2 s in.
std::vector<float> left_channel_of_sound(QVAudioCapture& capture, double seconds) {
  std::vector<float> all;
  std::vector<float> block(1920);
  std::optional<std::size_t> onset;
  const std::size_t skip = static_cast<std::size_t>(0.2 * kRate) * 2;
  const std::size_t wanted = static_cast<std::size_t>(seconds * kRate) * 2;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto n = capture.read(block.data(), block.size());
    if (n < 0) break;
    all.insert(all.end(), block.begin(), block.begin() + n);
    if (!onset) {
      for (std::size_t i = 0; i < all.size(); ++i)
        if (std::fabs(all[i]) > 1e-4f) {
          onset = i & ~std::size_t{1};
          break;
        }
    }
    if (onset && all.size() >= *onset + skip + wanted) {
      std::vector<float> left;
      for (std::size_t i = *onset + skip; i < *onset + skip + wanted; i += 2) left.push_back(all[i]);
      return left;
    }
    std::this_thread::sleep_for(10ms);
  }
  return {};
}

// The amplitude of one frequency in each 20 ms stretch of the signal (Hann-windowed Fourier sums
// at that frequency) and the power of each stretch. Stretches rather than the whole: a player
// starved by a busy machine leaves a jump in phase that a sum over the whole would count as a
// lower level.
struct Stretch {
  double amplitude;
  double power;
};

std::vector<Stretch> stretches(const std::vector<float>& x, double frequency, std::size_t size = 960) {
  std::vector<Stretch> out;
  for (std::size_t from = 0; from + size <= x.size(); from += size) {
    double c = 0, s = 0, weights = 0, power = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(size - 1));
      const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(from + i) / kRate;
      c += w * x[from + i] * std::cos(phase);
      s += w * x[from + i] * std::sin(phase);
      weights += w;
      power += static_cast<double>(x[from + i]) * x[from + i];
    }
    out.push_back({2 * std::hypot(c, s) / weights, power / static_cast<double>(size)});
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double level_of(const std::vector<float>& x, double frequency) {
  std::vector<double> levels;
  for (const auto& s : stretches(x, frequency)) levels.push_back(s.amplitude);
  return median(levels);
}

// How much of each stretch's power is the tone, in the typical stretch. A silent stretch (a player
// that fell behind on a loaded machine) holds nothing else either, and its 0/0 would make the
// median meaningless: it is left out.
double share_of(const std::vector<float>& x, double frequency) {
  std::vector<double> shares;
  for (const auto& s : stretches(x, frequency)) {
    if (s.power > 0) shares.push_back(s.amplitude * s.amplitude / 2 / s.power);
  }
  return shares.empty() ? 0.0 : median(shares);
}

// Each capture on both servers.
class PulseCapture : public ::testing::TestWithParam<Server> {};
INSTANTIATE_TEST_SUITE_P(Servers, PulseCapture, ::testing::Values(Server::kPulseAudio, Server::kPipeWire), server_name);

TEST_P(PulseCapture, RecordsWhatOthersPlayAtItsLevelAndLeavesOurOwnPlaybackOut) {
  SoundServer pulse(GetParam());
  Tone theirs(pulse, 997, 0.5, false);
  Tone ours(pulse, 440, 0.5, true);
  std::this_thread::sleep_for(300ms);

  QVAudioCapture capture;
  ASSERT_EQ(capture.start(), system_audio::kRunning);
  EXPECT_EQ(capture.recorded_streams(), 1u) << "only the other process's stream is recorded";

  const auto left = left_channel_of_sound(capture, 1.0);
  ASSERT_EQ(left.size(), static_cast<std::size_t>(kRate)) << "one second of sound arrived";
  const double tone = level_of(left, 997);
  EXPECT_NEAR(20 * std::log10(tone / 0.5), 0.0, 0.2) << "played at 0.5, recorded at " << tone;
  EXPECT_GT(share_of(left, 997), 0.99) << "the tone is nearly all there is";
  EXPECT_LT(level_of(left, 440), 1e-3) << "our own tone is not in the capture";
}

TEST_P(PulseCapture, MixesStreamsThatStartWhileItRuns) {
  SoundServer pulse(GetParam());
  QVAudioCapture capture;
  ASSERT_EQ(capture.start(), system_audio::kRunning) << "nothing playing is no failure";
  EXPECT_EQ(capture.recorded_streams(), 0u);
  // A quiet computer is heard as silence, at the pace of time.
  std::vector<float> block(system_audio::SampleRing::kCapacity);
  capture.read(block.data(), block.size());
  std::this_thread::sleep_for(100ms);
  const auto quiet = capture.read(block.data(), block.size());
  // About 0.1 s of it; what the last 20 ms brought may still be on its way.
  EXPECT_GE(quiet, 2 * kRate * 6 / 100);
  EXPECT_TRUE(std::all_of(block.begin(), block.begin() + std::max(quiet, 0), [](float v) { return v == 0.0f; }));

  Tone first(pulse, 997, 0.3, false);
  Tone second(pulse, 1500, 0.2, false);
  // The second second of sound: PipeWire links each new stream to its output (and so to its
  // recording) through the session manager, so one may be heard a little after the other.
  const auto sound = left_channel_of_sound(capture, 2.0);
  ASSERT_EQ(sound.size(), static_cast<std::size_t>(2 * kRate));
  const std::vector<float> left(sound.end() - kRate, sound.end());
  EXPECT_EQ(capture.recorded_streams(), 2u);
  // Both have begun by now; each is there at its own level.
  EXPECT_NEAR(level_of(left, 997), 0.3, 0.3 * 0.03);
  EXPECT_NEAR(level_of(left, 1500), 0.2, 0.2 * 0.03);
}

TEST_P(PulseCapture, ALostServerMakesEveryReadFail) {
  SoundServer pulse(GetParam());
  Tone theirs(pulse, 997, 0.5, false);
  QVAudioCapture capture;
  ASSERT_EQ(capture.start(), system_audio::kRunning);
  ASSERT_FALSE(left_channel_of_sound(capture, 0.1).empty());
  pulse.stop();
  std::vector<float> block(1920);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (capture.read(block.data(), block.size()) >= 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(capture.read(block.data(), block.size()), -1);
}

TEST_P(PulseCapture, AServerWithoutAnOutputDeviceIsNoCapture) {
  SoundServer pulse(GetParam(), false);
  QVAudioCapture capture;
  if (GetParam() == Server::kPulseAudio) {
    EXPECT_EQ(capture.start(), system_audio::kNoServer);
    return;
  }
  // PipeWire's Pulse server puts a dummy output ("auto_null") where no device is, as PulseAudio's
  // always-sink module does on desktops: there is an output to record, and it is silent.
  ASSERT_EQ(capture.start(), system_audio::kRunning);
  std::vector<float> block(system_audio::SampleRing::kCapacity);
  std::int32_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (got == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    got = capture.read(block.data(), block.size());
  }
  ASSERT_GT(got, 0);
  EXPECT_TRUE(std::all_of(block.begin(), block.begin() + got, [](float v) { return v == 0.0f; }));
}

TEST(PulseCaptureWithoutServer, NoServerAtAllIsNoCapture) {
  const fs::path dir = temp_dir();
  setenv("PULSE_SERVER", ("unix:" + (dir / "nobody-here").string()).c_str(), 1);
  QVAudioCapture capture;
  EXPECT_EQ(capture.start(), system_audio::kNoServer);
  fs::remove_all(dir);
}

TEST(PulseCaptureWithoutServer, AServerThatNeverAnswersIsGivenUpAfterTheLimit) {
  const fs::path dir = temp_dir();
  const fs::path path = dir / "silent";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);  // connections wait in the backlog; nothing ever answers them
  setenv("PULSE_SERVER", ("unix:" + path.string()).c_str(), 1);

  QVAudioCapture capture({std::chrono::milliseconds(400), std::chrono::milliseconds(400)});
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(capture.start(), system_audio::kNoServer);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 400ms);
  close(fd);
  fs::remove_all(dir);
}

TEST_P(PulseCapture, TheEntriesKeepOneCaptureForTheProcess) {
  std::vector<float> block(1920);
  {
    SoundServer pulse(GetParam());
    Tone theirs(pulse, 997, 0.5, false);
    ASSERT_EQ(system_audio::qv_audio_start(), system_audio::kRunning);
    std::int32_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got == 0 && std::chrono::steady_clock::now() < deadline) {
      got = system_audio::qv_audio_read(block.data(), block.size());
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(got, 0);
    system_audio::qv_audio_stop();
    EXPECT_EQ(system_audio::qv_audio_read(block.data(), block.size()), -1) << "stopped: nothing to read";
  }
  const fs::path dir = temp_dir();
  setenv("PULSE_SERVER", ("unix:" + (dir / "nobody-here").string()).c_str(), 1);
  EXPECT_EQ(system_audio::qv_audio_start(), system_audio::kNoServer);
  EXPECT_EQ(system_audio::qv_audio_read(block.data(), block.size()), -1);
  system_audio::qv_audio_stop();
  fs::remove_all(dir);
}

}  // namespace
