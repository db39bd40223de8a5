#pragma once
// The native end of a per-call message channel that a page created and passed as an argument.

#include "shell/page_life.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>

namespace shell {

class Bridge;

class ChannelSender {
 public:
  ChannelSender() = default;
  ChannelSender(QPointer<Bridge> bridge, PageLifeRef life, std::uint32_t id)
      : bridge_(std::move(bridge)), life_(std::move(life)), id_(id) {}

  // Queues one message for the page, in order with earlier sends from the same thread. False when
  // the page that made the channel is gone; nothing blocks. Keys keep the order they were given in.
  bool send(const nlohmann::ordered_json& message) const;
  // The same with a message that is JSON text already.
  bool send_text(const std::string& json_text) const;
  std::uint32_t id() const { return id_; }
  // The page load the channel belongs to.
  const PageLifeRef& life() const { return life_; }

 private:
  QPointer<Bridge> bridge_;
  PageLifeRef life_;
  std::uint32_t id_ = 0;
};

}  // namespace shell
