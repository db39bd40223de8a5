#pragma once
// The transparent, always-on-top overlay window that shows a shared whiteboard over one monitor,
// and the commands that list monitors, open, show and close it.

#include "shell/command.h"

#include <cstdint>
#include <string>
#include <vector>

namespace shell {
class Shell;
}

namespace annotation {

struct AnnotationMonitor {
  std::uint64_t index;
  std::uint32_t width;   // physical pixels
  std::uint32_t height;  // physical pixels
};

// At most 80 bytes of ASCII letters, digits and "-"; empty is fine.
bool valid_owner(const std::string& owner);

// The page the overlay loads for an owner.
std::string overlay_page(const std::string& owner);

// Whether an overlay page address belongs to `owner`: some "annotation" pair of its query
// (form-encoded) has exactly that value.
bool url_has_owner(const std::string& url, const std::string& owner);

// Which windows may call these the command table decides. UI thread.
shell::Answer annotation_monitors();
shell::Answer show_annotation(shell::Shell& shell);
shell::Answer close_annotation(shell::Shell& shell, const std::string& owner);
// Any thread: window work is handed to the UI thread.
shell::Answer open_annotation(shell::Shell& shell, std::uint64_t monitor_index, const std::string& owner);

}  // namespace annotation
