// The receiver log, in a process of its own: it is set up once per process, by the first start
// from the main window.
#include "airplay/commands.h"
#include "airplay/receiver_log.h"
#include "airplay/state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct TempDir {
  TempDir() {
    // mkdtemp replaces the six X in place with the name it chose, so it needs a writable array and
    // not a string literal.
    char pattern[] = "/tmp/quorvale-log-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Copies the sinks as they are at the time of the call, so the tests call it only after the log
// has been set up.
std::shared_ptr<spdlog::logger> logger_like_the_library(const std::string& target) {
  // The library's loggers copy the default logger's sinks when they are first asked for.
  auto base = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>(target, base->sinks().begin(), base->sinks().end());
  // The logger lets everything through, so a message missing from the file was held back by the
  // sink and not here.
  logger->set_level(spdlog::level::trace);
  return logger;
}

TEST(ReceiverLog, SetUpByTheFirstStartAndFiltered) {
  TempDir home;
  // Set before the first start, because the log is set up once per process and its path comes from
  // this directory.
  ASSERT_EQ(setenv("XDG_STATE_HOME", home.path.c_str(), 1), 0);
  const fs::path log = home.path / "quorvale" / "logs" / "airplay.log";
  airplay::AirPlayState state;

  // Made without any sink and registered before the set-up. Its message can only reach the file if
  // the set-up also reaches loggers that exist already.
  auto early = std::make_shared<spdlog::logger>("tidewheel::early");
  spdlog::register_logger(early);

  EXPECT_FALSE(fs::exists(log));
  const auto malformed = airplay::start_native_airplay(state, "not-a-session-id");
  EXPECT_EQ(std::get<shell::ErrorAnswer>(malformed).text, "airplay_unavailable");
  ASSERT_TRUE(fs::exists(log)) << "the first start sets it up before it looks at the id";

  early->info("made before the log");
  auto rtsp = logger_like_the_library("tidewheel::raop::rtsp");
  rtsp->info("request {}", "OPTIONS");
  rtsp->warn("a warning");
  rtsp->debug("too detailed");
  // The name begins with the same letters as the library's but is not below "tidewheel::", so a
  // plain prefix comparison would wrongly let it in.
  logger_like_the_library("tidewheelish")->info("not the library");
  logger_like_the_library("someone::else")->error("not ours");
  spdlog::default_logger()->info("from the application");

  const auto text = slurp(log);
  for (const char* kept : {"tidewheel::early: made before the log", "tidewheel::raop::rtsp: request OPTIONS",
                           "warning tidewheel::raop::rtsp: a warning", "quorvale: from the application"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
  }
  for (const char* dropped : {"too detailed", "not the library", "not ours"}) {
    EXPECT_EQ(text.find(dropped), std::string::npos) << dropped;
  }
  // Seven messages were sent and three are filtered out, which leaves four lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << "one line per event";
}

TEST(ReceiverLog, EmptiedOnlyWhenLargerThanFourMiB) {
  TempDir dir;
  const auto log = dir.path / "nested" / "logs";
  // 4194304 is exactly 4 MiB and is kept; a single byte more empties the file.
  for (const auto& [size, kept] : std::vector<std::pair<std::uintmax_t, bool>>{{0, true}, {4194304, true}, {4194305, false}}) {
    SCOPED_TRACE(size);
    fs::create_directories(log);
    { std::ofstream(log / "airplay.log", std::ios::app); }
    // resize_file needs an existing file, so the append-mode stream above creates it when missing.
    fs::resize_file(log / "airplay.log", size);
    std::FILE* f = airplay::open_receiver_log(log);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(::fcntl(::fileno(f), F_GETFD) & FD_CLOEXEC) << "a program the application starts must not keep the log";
    std::fputs("x\n", f);
    std::fclose(f);
    // The two bytes written go behind what was kept: 4194304 becomes 4194306, while the emptied
    // file holds just 2. The file is closed first, so buffered bytes are counted.
    EXPECT_EQ(fs::file_size(log / "airplay.log"), (kept ? size : 0) + 2);
  }
  fs::remove_all(dir.path / "nested");
  std::FILE* created = airplay::open_receiver_log(log);
  ASSERT_NE(created, nullptr) << "the directory and the file are made when missing";
  std::fclose(created);
  EXPECT_TRUE(fs::exists(log / "airplay.log"));
}

}  // namespace
