#pragma once
// The life of one page load. Answers, channel messages and event deliveries belong to the load
// that asked for them: once the page navigates, reloads or its window goes, they go nowhere.

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace shell {

// One thing owed to a page: the answer of a call, or a message on one of its channels. `json`
// is JSON text; otherwise `text` travels as a string.
struct PageDelivery {
  enum class Kind { answer_json, answer_bytes, answer_error, message };
  Kind kind;
  int id;  // call id, or channel id
  QString text;
};

struct PageLife {
  std::atomic<bool> alive{true};
  // Deliveries wait here and go to the page together, once per turn of the UI thread: a page
  // flooded with events costs one crossing per turn, not one per event.
  std::mutex mutex;
  std::vector<PageDelivery> outbox;
  bool flush_posted = false;
};
using PageLifeRef = std::shared_ptr<PageLife>;

}  // namespace shell
