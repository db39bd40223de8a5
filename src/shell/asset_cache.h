#pragma once
// The embedded files, decompressed once. Decompressing on every request cost each page load its
// whole Brotli work again on the UI thread; here worker threads decompress every stream right
// after start, and a request finds its file ready (or decompresses it itself, once, when it comes
// first). What is kept is bounded; past the bound a file is decompressed per request as before.

#include "shell/asset_table.h"

#include <QByteArray>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace shell {

struct ServedAsset {
  std::string_view key;  // the entry that answers, e.g. "/app/index.html"
  QByteArray bytes;      // shared with the cache: a reply takes no copy
};

class AssetCache {
 public:
  static constexpr std::size_t kDefaultBudget = 96 * 1024 * 1024;

  // `warmers` threads start decompressing every stream at once; none leaves it to requests alone.
  AssetCache(const AssetTable& table, std::size_t budget = kDefaultBudget, unsigned warmers = 2);
  ~AssetCache();  // stops and joins the warmers
  AssetCache(const AssetCache&) = delete;
  AssetCache& operator=(const AssetCache&) = delete;

  // As resolve_asset; empty when no entry answers or its stream is damaged. Safe from any thread.
  std::optional<ServedAsset> resolve(std::string_view request_path);

  // Bytes held so far (for tests and benchmarks).
  std::size_t held_bytes() const { return held_.load(); }

 private:
  // One per stream: identical files share a stream and so one copy.
  struct Slot {
    std::once_flag once;
    std::optional<QByteArray> bytes;  // set within `once`; empty when damaged or past the budget
    bool damaged = false;
  };

  Slot& slot_for(const AssetEntry& entry);
  void fill(const AssetEntry& entry, Slot& slot);
  void warm(std::stop_token stop);

  const AssetTable& table_;
  const std::size_t budget_;
  std::unordered_map<std::size_t, std::unique_ptr<Slot>> slots_;  // by stream offset; fixed after construction
  std::atomic<std::size_t> held_{0};
  std::atomic<std::size_t> next_{0};
  std::vector<std::jthread> warmers_;
};

}  // namespace shell
