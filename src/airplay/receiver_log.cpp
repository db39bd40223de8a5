/*
 * Sends log events of the receiver library and the application to one file through spdlog.
 * `install_receiver_log` finds the directory, opens the file and puts a single filtering sink
 * behind the existing loggers and a new default logger. The loggers check the level; the sink
 * checks it again, together with the logger's name.
 */
#include "airplay/receiver_log.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace airplay {

namespace {

// Targets are module paths: "tidewheel" passes, and so does "tidewheel::net::server", but not
// "tidewheelx".
bool under(std::string_view target, std::string_view root) {
  if (!target.starts_with(root)) return false;
  const auto rest = target.substr(root.size());
  return rest.empty() || rest.starts_with("::");
}

// Owns the file from construction on and closes it when the last logger sharing the sink lets go.
// `base_sink` holds its mutex around `sink_it_`, so lines from several threads do not mix.
class FilteredFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit FilteredFileSink(std::FILE* file) : file_(file) {}
  ~FilteredFileSink() override { std::fclose(file_); }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (!receiver_log_accepts({msg.logger_name.data(), msg.logger_name.size()}, msg.level)) return;
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    std::fwrite(line.data(), 1, line.size(), file_);
    // Flushed line by line, so that what was logged just before a crash is not lost in the stdio
    // buffer.
    std::fflush(file_);
  }
  void flush_() override { std::fflush(file_); }

 private:
  std::FILE* file_;
};

}  // namespace

std::optional<std::filesystem::path> application_log_dir() {
  std::filesystem::path state;
  const char* xdg = std::getenv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is treated like an unset one and falls through to HOME.
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    state = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    state = std::filesystem::path(home) / ".local" / "state";
  } else {
    return std::nullopt;
  }
  return state / "quorvale" / "logs";
}

std::FILE* open_receiver_log(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return nullptr;
  const auto path = dir / "airplay.log";
  // A missing file sets `ec` and so counts as not too large; append mode then creates it. A file
  // of exactly 4 MiB is still appended to, while one byte more empties it.
  const auto size = std::filesystem::file_size(path, ec);
  const bool too_large = !ec && size > kLogTruncateAbove;
  // "e": close-on-exec, so a program the application starts does not keep the log open.
  return std::fopen(path.c_str(), too_large ? "we" : "ae");
}

bool receiver_log_accepts(std::string_view target, int spdlog_level) {
  return spdlog_level >= spdlog::level::info && spdlog_level < spdlog::level::off &&
         (under(target, "tidewheel") || under(target, "quorvale"));
}

void install_receiver_log() {
  static std::once_flag once;
  // The early returns below count as a completed call, so a failure uses up the one attempt and
  // later calls do not try again.
  std::call_once(once, [] {
    const auto dir = application_log_dir();
    if (!dir) return;
    std::FILE* file = open_receiver_log(*dir);
    if (!file) return;
    auto sink = std::make_shared<FilteredFileSink>(file);
    sink->set_pattern("%Y-%m-%dT%H:%M:%S.%f%z %l %n: %v");
    // Loggers made before now get the file too; later ones copy the default logger's sinks.
    spdlog::apply_all([&sink](const std::shared_ptr<spdlog::logger>& logger) {
      logger->sinks() = {sink};
      logger->set_level(spdlog::level::info);
    });
    auto logger = std::make_shared<spdlog::logger>("quorvale", sink);
    logger->set_level(spdlog::level::info);
    spdlog::set_default_logger(logger);
  });
}

}  // namespace airplay
