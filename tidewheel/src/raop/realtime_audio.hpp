// The realtime AirPlay 2 audio stream: encrypted RTP audio over UDP, decoded and
// handed to the application the moment each datagram arrives. No buffering, no
// playout clock, no reordering.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include "raop/audio_payload.hpp"
#include "tidewheel/bytes.hpp"
#include "tidewheel/raop/types.hpp"

namespace tidewheel::raop::realtime_audio {

// What stream setup knows of the stream.
struct StreamParams {
  std::uint32_t compression_type = 2;  // 4 AAC-LC, 8 AAC-ELD, anything else ALAC
  std::uint32_t sample_rate = 44100;
  std::uint32_t frames_per_packet = 352;
  std::uint8_t channels = 2;
  std::uint8_t bit_depth = 16;
};

struct StreamInputs {
  asio::ip::udp::socket socket;
  StreamParams params;
  AudioOutputConfig output;
  std::shared_ptr<const AudioHandler> handler;
  SecretArray<32> key;
  // Datagrams from any other host are ignored: only the control connection's
  // sender may feed the stream.
  asio::ip::address peer;
};

// Starts the stream's task on its own strand of the socket's executor and
// returns the action that stops it (the active-audio stop action): the task
// ends at once, without reporting an error, and releases its session.
std::function<void()> spawn(StreamInputs inputs);

}  // namespace tidewheel::raop::realtime_audio
