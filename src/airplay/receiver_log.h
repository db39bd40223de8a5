#pragma once
// The receiver log: airplay.log in the application log directory, written by the receiver
// library's loggers from the first AirPlay start on.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

namespace airplay {

inline constexpr std::uintmax_t kLogTruncateAbove = 4 * 1024 * 1024;

// $XDG_STATE_HOME (or ~/.local/state) + /quorvale/logs; none without a home.
std::optional<std::filesystem::path> application_log_dir();

// Creates the directory and opens airplay.log in it for writing: emptied when larger than the
// limit, appended to otherwise. Null on failure.
std::FILE* open_receiver_log(const std::filesystem::path& dir);

// Whether an event of this logger target and level passes the filter.
bool receiver_log_accepts(std::string_view target, int spdlog_level);

// Once per process; failures leave the receiver without a log and are not reported.
void install_receiver_log();

}  // namespace airplay
