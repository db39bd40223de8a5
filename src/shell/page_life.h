#pragma once
// The life of one page load. Answers, channel messages and event deliveries belong to the load
// that asked for them: once the page navigates, reloads or its window goes, they go nowhere.

#include <atomic>
#include <memory>

namespace shell {

struct PageLife {
  std::atomic<bool> alive{true};
};
using PageLifeRef = std::shared_ptr<PageLife>;

}  // namespace shell
