// Loggers named by module path ("tidewheel::net::server"), sharing the sinks of
// spdlog's default logger. Fields are written as key=value after the message.
#pragma once

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace tidewheel::log {

// The logger of a target; created on first use with the default logger's sinks
// and level.
std::shared_ptr<spdlog::logger> get(const std::string& target);

}  // namespace tidewheel::log
