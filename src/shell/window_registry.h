#pragma once
// Label -> window. A label names at most one window, and is free again the moment its window
// is destroyed, so replacing a window never meets its own old label.

#include <QPointer>

#include <map>
#include <string>
#include <vector>

namespace shell {

class WebWindow;

class WindowRegistry {
 public:
  WebWindow* find(const std::string& label) const;
  bool add(const std::string& label, WebWindow* window);  // false when the label is taken
  void remove(const std::string& label, const WebWindow* window);
  // Frees the label at once and hands back its window (null when none), for a caller that
  // destroys the window later.
  WebWindow* take(const std::string& label);
  bool empty() const { return windows_.empty(); }
  std::vector<WebWindow*> all() const;

 private:
  std::map<std::string, QPointer<WebWindow>> windows_;
};

}  // namespace shell
