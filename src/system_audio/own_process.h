#pragma once
// Whether a playback stream on the sound server belongs to this application. The page's audio is
// played by the web engine, which may do so from a helper process of its own, so the whole
// process tree below this process counts as the application.

#include <optional>
#include <string>
#include <sys/types.h>

namespace system_audio {

// True when `pid` is `self` or one of its descendants, judged from /proc.
bool in_process_tree(pid_t pid, pid_t self);

// What a stream says of the process that plays it (its `application.process.*` properties).
struct StreamOwner {
  std::optional<std::string> process_id;
  std::optional<std::string> host;
};

// A stream that names no process, names one on another host, or one outside this process tree
// is someone else's.
bool is_own_stream(const StreamOwner& owner, pid_t self, const std::string& self_host);

}  // namespace system_audio
