/*
 * Renders audio formats and track metadata as one-line debug text, and implements the in-memory
 * pairing store. The store's methods each take the same mutex for their whole body, so they may be
 * called from several threads.
 */
#include "tidewheel/raop/types.hpp"

#include <string>

namespace tidewheel::raop {
namespace {

// An absent value gives None and an empty one Some(""), so the two stay distinct. Only quotes and
// backslashes are escaped; a line break passes through unchanged.
std::string debug_text(const std::optional<std::string>& v) {
  if (!v) return "None";
  std::string out = "Some(\"";
  for (char c : *v) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

template <typename N>
std::string debug_number(const std::optional<N>& v) {
  return v ? "Some(" + std::to_string(*v) + ")" : std::string("None");
}

}  // namespace

std::string_view debug_string(AudioCodec codec) {
  switch (codec) {
    case AudioCodec::Pcm:
      return "Pcm";
  }
  // Reached only by a value outside the enumerators.
  return "Pcm";
}

std::string debug_string(const AudioFormat& f) {
  return "AudioFormat { codec: " + std::string(debug_string(f.codec)) + ", bits: " + std::to_string(f.bits) +
         ", channels: " + std::to_string(f.channels) + ", sample_rate: " + std::to_string(f.sample_rate) + " }";
}

std::string debug_string(const TrackMetadata& m) {
  return "TrackMetadata { title: " + debug_text(m.title) + ", artist: " + debug_text(m.artist) +
         ", album: " + debug_text(m.album) + ", genre: " + debug_text(m.genre) +
         ", duration_ms: " + debug_number(m.duration_ms) + ", track_number: " + debug_number(m.track_number) +
         ", disc_number: " + debug_number(m.disc_number) + " }";
}

// Returns a copy, so the caller's key stays valid after a later put or remove.
std::optional<Ed25519PublicKey> MemoryPairingStore::get(const std::string& client_id) const {
  std::lock_guard lock(mutex_);
  const auto it = keys_.find(client_id);
  if (it == keys_.end()) return std::nullopt;
  return it->second;
}

// Replaces the key of a client already stored.
void MemoryPairingStore::put(const std::string& client_id, const Ed25519PublicKey& public_key) const {
  std::lock_guard lock(mutex_);
  keys_.insert_or_assign(client_id, public_key);
}

// Removing an unknown client changes nothing.
void MemoryPairingStore::remove(const std::string& client_id) const {
  std::lock_guard lock(mutex_);
  keys_.erase(client_id);
}

bool MemoryPairingStore::has_any_pairing() const {
  std::lock_guard lock(mutex_);
  return !keys_.empty();
}

}  // namespace tidewheel::raop
