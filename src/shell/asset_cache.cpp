/*
 * Serves decompressed assets, with one Slot per stream offset where warmers and requests meet.
 * Both go through fill, whose once_flag lets the first comer decompress while others wait, so a
 * slot can be read without a lock once fill has returned. The slot map must be complete before the
 * first warmer starts.
 */
#include "shell/asset_cache.h"

namespace shell {

AssetCache::AssetCache(const AssetTable& table, std::size_t budget, unsigned warmers)
    : table_(table), budget_(budget) {
  for (const AssetEntry& entry : table_.entries) slots_.try_emplace(entry.offset, std::make_unique<Slot>());
  for (unsigned i = 0; i < warmers; ++i) warmers_.emplace_back([this](std::stop_token stop) { warm(stop); });
}

AssetCache::~AssetCache() {
  for (auto& w : warmers_) w.request_stop();
  warmers_.clear();  // joins
}

AssetCache::Slot& AssetCache::slot_for(const AssetEntry& entry) { return *slots_.at(entry.offset); }

void AssetCache::fill(const AssetEntry& entry, Slot& slot) {
  std::call_once(slot.once, [&] {
    auto bytes = decompress_asset(table_, entry);
    if (!bytes) {
      slot.damaged = true;
      return;
    }
    // Claimed before it is kept, so that concurrent fills never pass the budget together.
    const std::size_t size = bytes->size();
    // fetch_add returns the old total, hence the second `+ size`. With a budget of 100 and 90
    // held, a file of 20 makes 110, is given back and stays unkept for good, since the once_flag
    // is spent.
    if (held_.fetch_add(size) + size > budget_) {
      held_.fetch_sub(size);
      return;
    }
    slot.bytes = QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(size));
  });
}

void AssetCache::warm(std::stop_token stop) {
  for (;;) {
    if (stop.stop_requested()) return;
    // Each index goes to one warmer only; the counter may run past the end, which just ends the
    // loop.
    const std::size_t i = next_.fetch_add(1);
    if (i >= table_.entries.size()) return;
    const AssetEntry& entry = table_.entries[i];
    fill(entry, slot_for(entry));
  }
}

std::optional<ServedAsset> AssetCache::resolve(std::string_view request_path) {
  const AssetEntry* entry = resolve_asset_entry(table_, request_path);
  if (!entry) return std::nullopt;
  Slot& slot = slot_for(*entry);
  fill(*entry, slot);
  if (slot.damaged) return std::nullopt;
  if (slot.bytes) return ServedAsset{entry->key, *slot.bytes};
  // Past the budget: this request pays for its own copy.
  auto bytes = decompress_asset(table_, *entry);
  if (!bytes) return std::nullopt;
  return ServedAsset{entry->key, QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()))};
}

}  // namespace shell
