// The audio side of the receiver's public contract: formats, metadata, the
// application's handlers, the sender's remote control and the pairing store.
//
// Objects held as shared handles (AudioHandler, RemoteControl, PairingStore) are
// called from several threads at once: their operations are const and must be
// thread-safe. Sessions belong to one stream at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tidewheel/bytes.hpp"
#include "tidewheel/error.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::raop {

enum class AudioCodec : std::uint8_t { Pcm };

std::string_view debug_string(AudioCodec codec);

// Every producer fills codec Pcm and 32 bits: samples are interleaved 32-bit floats.
struct AudioFormat {
  AudioCodec codec = AudioCodec::Pcm;
  std::uint8_t bits = 32;
  std::uint8_t channels = 2;
  std::uint32_t sample_rate = 44100;

  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// "AudioFormat { codec: Pcm, bits: 32, channels: 2, sample_rate: 48000 }"
std::string debug_string(const AudioFormat& format);

struct TrackMetadata {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> genre;
  std::optional<std::uint32_t> duration_ms;
  std::optional<std::uint16_t> track_number;
  std::optional<std::uint16_t> disc_number;

  // Reads the items of a DMAP body; never fails, what cannot be read stays empty.
  static TrackMetadata from_dmap(ByteSpan body);

  friend bool operator==(const TrackMetadata&, const TrackMetadata&) = default;
};

std::string debug_string(const TrackMetadata& metadata);

// A command for the sender's remote control, by its code 0 to 7.
struct RemoteCommand {
  enum class Code : std::uint8_t { Play = 0, Pause, Next, Previous, SetVolume, Shuffle, Repeat, Stop };
  Code code = Code::Play;
  std::uint8_t volume = 0;  // the argument of SetVolume only

  static RemoteCommand play() { return {Code::Play, 0}; }
  static RemoteCommand pause() { return {Code::Pause, 0}; }
  static RemoteCommand next() { return {Code::Next, 0}; }
  static RemoteCommand previous() { return {Code::Previous, 0}; }
  static RemoteCommand set_volume(std::uint8_t v) { return {Code::SetVolume, v}; }
  static RemoteCommand shuffle() { return {Code::Shuffle, 0}; }
  static RemoteCommand repeat() { return {Code::Repeat, 0}; }
  static RemoteCommand stop() { return {Code::Stop, 0}; }

  friend bool operator==(const RemoteCommand&, const RemoteCommand&) = default;
};

// Implemented by the library (over DACP) and handed to the application.
class RemoteControl {
 public:
  virtual ~RemoteControl() = default;
  // Blocks the calling thread until the sender answered or the request failed.
  virtual Result<void> send_command(RemoteCommand command) const = 0;
  virtual std::vector<std::uint8_t> available_commands() const = 0;
};

// Per-stream audio sink, owned by the stream that created it.
class AudioSession {
 public:
  virtual ~AudioSession() = default;
  // Interleaved samples, a whole number of frames of the session's format.
  virtual void audio_process(std::span<const float> samples) = 0;
  virtual void audio_flush() {}
};

// The application's audio and control events; one per server.
class AudioHandler {
 public:
  virtual ~AudioHandler() = default;
  virtual std::unique_ptr<AudioSession> audio_init(AudioFormat format) const = 0;
  virtual void on_volume(float /*volume*/) const {}
  virtual void on_metadata(const TrackMetadata& /*metadata*/) const {}
  virtual void on_coverart(std::span<const std::uint8_t> /*image*/) const {}
  virtual void on_progress(std::uint32_t /*start*/, std::uint32_t /*current*/, std::uint32_t /*end*/) const {}
  // The default releases the handle at once.
  virtual void on_remote_control(std::shared_ptr<RemoteControl> /*remote*/) const {}
  virtual void on_client_connected(const std::string& /*peer_ip*/) const {}
  virtual void on_client_disconnected(const std::string& /*peer_ip*/) const {}
  // A report only: nothing the handler does changes what the library does next.
  virtual void on_error(const TidewheelError& /*error*/) const {}
};

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using IdentitySeed = SecretArray<32>;

// Paired clients' long-term keys and the receiver's identity.
class PairingStore {
 public:
  virtual ~PairingStore() = default;
  virtual std::optional<Ed25519PublicKey> get(const std::string& client_id) const = 0;
  virtual void put(const std::string& client_id, const Ed25519PublicKey& public_key) const = 0;
  virtual void remove(const std::string& client_id) const = 0;
  virtual bool has_any_pairing() const = 0;
  virtual std::optional<IdentitySeed> load_identity() const { return std::nullopt; }
  virtual void save_identity(const IdentitySeed& /*seed*/) const {}
};

// The default store: a mutex-protected map that persists nothing.
class MemoryPairingStore final : public PairingStore {
 public:
  std::optional<Ed25519PublicKey> get(const std::string& client_id) const override;
  void put(const std::string& client_id, const Ed25519PublicKey& public_key) const override;
  void remove(const std::string& client_id) const override;
  bool has_any_pairing() const override;

 private:
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, Ed25519PublicKey> keys_;
};

}  // namespace tidewheel::raop
