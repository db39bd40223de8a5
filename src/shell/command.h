#pragma once
// One call of a native command from a page: what was asked, by which window, and the one
// way back to it.

#include "shell/channel.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace shell {

// Success with a JSON value (null for "no value"), success with raw bytes, or failure with a text.
// Objects keep their keys in the order they were built: the page sees them in that order.
struct JsonAnswer {
  nlohmann::ordered_json value;
};
struct BytesAnswer {
  std::vector<unsigned char> bytes;
};
struct ErrorAnswer {
  std::string text;
};
using Answer = std::variant<JsonAnswer, BytesAnswer, ErrorAnswer>;

inline Answer ok(nlohmann::ordered_json value = nullptr) { return JsonAnswer{std::move(value)}; }
inline Answer fail(std::string text) { return ErrorAnswer{std::move(text)}; }

// Delivers exactly one answer; later ones are dropped. Safe to call from any thread, and safe to
// outlive the window: an answer for a page that is gone (closed or reloaded) goes nowhere.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  Responder() : Responder([](Answer) {}) {}
  explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void operator()(Answer answer) const {
    if (state_->answered.exchange(true)) return;
    state_->sink(std::move(answer));
  }
  bool answered() const { return state_->answered.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  nlohmann::json args;  // always an object
  std::string window_label;  // known natively from the bridge the call came through
  Responder respond;
  // Turns a channel id that the page passed as an argument into a sender to that page.
  std::function<ChannelSender(std::uint32_t)> open_channel;
};

// The shell's own rejection texts.
std::string not_found_text(const std::string& command);
std::string argument_error_text(const std::string& command, const std::string& key, const std::string& reason);

}  // namespace shell
