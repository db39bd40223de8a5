#pragma once
// Raw-byte answers wait here until the page fetches them from the asset scheme, once, under an
// unguessable token. They would not survive the text channel of the bridge without an encoding.

#include "shell/page_life.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace shell {

class BytesStore {
 public:
  std::string put(std::vector<unsigned char> bytes, PageLifeRef owner);
  std::optional<std::vector<unsigned char>> take(const std::string& token);
  void drop_dead();

 private:
  struct Item {
    std::vector<unsigned char> bytes;
    PageLifeRef owner;
  };
  std::mutex mutex_;
  std::map<std::string, Item> items_;
};

inline constexpr const char* kBytesPathPrefix = "/__ipc__/bytes/";

}  // namespace shell
