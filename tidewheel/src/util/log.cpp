/*
 * Finds a logger in spdlog's registry or, on a miss, builds and registers one.
 */
#include "util/log.hpp"

#include <mutex>

namespace tidewheel::log {

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  static std::mutex mutex;
  // Held from lookup to registration, because spdlog throws when a name is registered twice.
  std::lock_guard lock(mutex);
  if (auto existing = spdlog::get(target)) return existing;
  auto base = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>(target, base->sinks().begin(), base->sinks().end());
  logger->set_level(base->level());
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace tidewheel::log
