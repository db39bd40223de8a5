#include "system_audio/own_process.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace system_audio {

namespace {

std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The command name may hold spaces and parentheses; the fields after it start past the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  long parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return static_cast<pid_t>(parent);
}

}  // namespace

bool in_process_tree(pid_t pid, pid_t self) {
  // A process tree deeper than this is not one the web engine makes.
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    if (pid == self) return true;
    const auto parent = parent_of(pid);
    if (!parent) return false;
    pid = *parent;
  }
  return pid == self;
}

bool is_own_stream(const StreamOwner& owner, pid_t self, const std::string& self_host) {
  if (!owner.process_id) return false;
  if (owner.host && *owner.host != self_host) return false;
  const std::string& text = *owner.process_id;
  long pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc{} || end != text.data() + text.size() || pid <= 0) return false;
  return in_process_tree(static_cast<pid_t>(pid), self);
}

}  // namespace system_audio
