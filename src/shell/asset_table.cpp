/*
 * Turns a requested path into the bytes of a packed file: the path text becomes a key, a binary
 * search finds its entry, and the entry's slice of the blob is run through Brotli. resolve_asset
 * chains both steps, and each can be called alone, so finding an entry does not cost a
 * decompression. The table is only read here. Entry pointers refer into it, while decompressed
 * bytes belong to the caller.
 */
#include "shell/asset_table.h"

#include "shell/url_text.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace shell {

const AssetEntry* AssetTable::find(std::string_view key) const {
  // The search needs entries in ascending byte order. It yields the first key not less than the
  // one sought, so a miss can still land on a neighbour; the equality test below tells them apart.
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

std::span<const std::string_view> AssetTable::inline_hashes(std::string_view page_key) const {
  for (const auto& p : pages)
    if (p.key == page_key) return p.inline_script_hashes;
  // A page without an entry gets an empty span, which adds nothing to a policy.
  return {};
}

namespace {

std::optional<std::vector<unsigned char>> decompress(std::span<const unsigned char> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<unsigned char> out;
  std::array<unsigned char, 64 * 1024> chunk{};
  std::size_t avail_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    // Each round offers the whole chunk again, while the input position carries over. A file of
    // 150000 bytes comes out as 65536, 65536 and 18928.
    std::size_t avail_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    auto result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), chunk.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    // All input is handed over at once, so a decoder asking for more has met an early end and
    // falls through to the failure.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // damaged or truncated stream
  }
}

}  // namespace

const AssetEntry* resolve_asset_entry(const AssetTable& table, std::string_view request_path) {
  std::string_view raw = request_path;
  // Only one slash goes, and before decoding, so an encoded slash at the end is not stripped.
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // For "/app/" this tries "/app", "/app.html", "/app/index.html" and "/index.html"; the first hit
  // wins.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    if (const AssetEntry* hit = table.find("/" + candidate)) return hit;
  }
  return nullptr;
}

std::optional<std::vector<unsigned char>> decompress_asset(const AssetTable& table, const AssetEntry& entry) {
  // The entry must belong to this table: subspan does not check that offset and size lie inside
  // the blob.
  return decompress(table.blob.subspan(entry.offset, entry.size));
}

std::optional<ResolvedAsset> resolve_asset(const AssetTable& table, std::string_view request_path) {
  const AssetEntry* hit = resolve_asset_entry(table, request_path);
  if (!hit) return std::nullopt;
  auto bytes = decompress_asset(table, *hit);
  if (!bytes) return std::nullopt;
  return ResolvedAsset{std::string(hit->key), std::move(*bytes)};
}

std::string mime_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},         {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},           {".json", "application/json"}, {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},      {".png", "image/png"},       {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},        {".webp", "image/webp"},     {".gif", "image/gif"},
      {".ico", "image/x-icon"},       {".woff2", "font/woff2"},    {".woff", "font/woff"},
      {".ttf", "font/ttf"},           {".txt", "text/plain"},      {".xml", "application/xml"},
      {".wasm", "application/wasm"},  {".mp3", "audio/mpeg"},      {".wav", "audio/wav"},
      {".webm", "video/webm"},        {".mp4", "video/mp4"},
  };
  for (const auto& [ext, type] : kTypes) {
    // The dot is part of the comparison, so "/a.mjs" does not match ".js". Case counts: "/A.PNG"
    // gets the fallback type.
    if (key.size() >= ext.size() && key.substr(key.size() - ext.size()) == ext) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace shell
