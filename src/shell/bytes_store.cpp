/*
 * Parks byte buffers under random tokens until they are taken once or their page load dies, with
 * one mutex guarding the map for all callers.
 */
#include "shell/bytes_store.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace shell {

std::string BytesStore::put(std::vector<unsigned char> bytes, PageLifeRef owner) {
  std::array<unsigned char, 16> raw{};
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) throw std::runtime_error("no randomness");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  // Two digits per byte make a token of 32 characters; 0x3f gives "3f".
  for (auto b : raw) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  std::lock_guard lock(mutex_);
  items_.emplace(token, Item{std::move(bytes), std::move(owner)});
  return token;
}

std::optional<std::vector<unsigned char>> BytesStore::take(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(token);
  if (it == items_.end()) return std::nullopt;
  // Moved out before the erase destroys the item; a second take of this token finds nothing.
  auto bytes = std::move(it->second.bytes);
  items_.erase(it);
  return bytes;
}

void BytesStore::drop_dead() {
  std::lock_guard lock(mutex_);
  std::erase_if(items_, [](const auto& kv) { return !kv.second.owner->alive.load(); });
}

}  // namespace shell
