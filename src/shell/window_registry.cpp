/*
 * Maps labels to windows through QPointer, so an entry whose window has died reads as null and its
 * label counts as free.
 */
#include "shell/window_registry.h"

#include "shell/web_window.h"

namespace shell {

WebWindow* WindowRegistry::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.data();
}

bool WindowRegistry::add(const std::string& label, WebWindow* window) {
  if (find(label)) return false;
  windows_[label] = window;
  return true;
}

void WindowRegistry::remove(const std::string& label, const WebWindow* window) {
  auto it = windows_.find(label);
  // Another live window under the label stays: after take() and a new add(), the old window's
  // destructor must not remove its successor.
  if (it != windows_.end() && (it->second.isNull() || it->second.data() == window)) windows_.erase(it);
}

WebWindow* WindowRegistry::take(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return nullptr;
  WebWindow* window = it->second.data();
  windows_.erase(it);
  return window;
}

std::vector<WebWindow*> WindowRegistry::all() const {
  std::vector<WebWindow*> out;
  for (const auto& [label, w] : windows_)
    if (w) out.push_back(w.data());
  return out;
}

}  // namespace shell
