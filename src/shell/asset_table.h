#pragma once
// The web client's files, compressed into the executable, and the rules by which a requested
// path is answered.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct AssetEntry {
  std::string_view key;  // absolute path, e.g. "/assets/index-AbCd1234.js"
  std::size_t offset;    // of the Brotli stream in the blob; identical files share one stream
  std::size_t size;
};

struct PageHashes {
  std::string_view key;
  std::span<const std::string_view> inline_script_hashes;
};

struct AssetTable {
  std::span<const AssetEntry> entries;  // sorted by key
  std::span<const unsigned char> blob;
  std::span<const std::string_view> script_hashes;  // one per script file, as CSP sources
  std::span<const PageHashes> pages;

  const AssetEntry* find(std::string_view key) const;
  std::span<const std::string_view> inline_hashes(std::string_view page_key) const;
};

// The table generated from the web client's build output.
const AssetTable& embedded_assets();

struct ResolvedAsset {
  std::string key;  // the entry that answers, e.g. "/app/index.html"
  std::vector<unsigned char> bytes;
};

// The entry that answers a request path: one trailing "/" removed, percent-decoded, then the path
// itself, path + ".html", path + "/index.html" and finally the landing page. Null only when the
// table has no landing page.
const AssetEntry* resolve_asset_entry(const AssetTable& table, std::string_view request_path);

// The file of one entry; empty when its stream is damaged.
std::optional<std::vector<unsigned char>> decompress_asset(const AssetTable& table, const AssetEntry& entry);

// The two above together. Empty when no entry answers or its stream is damaged.
std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path);

std::string mime_type_for(std::string_view key);

}  // namespace shell
