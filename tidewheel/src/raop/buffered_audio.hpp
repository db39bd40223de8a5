// The buffered AirPlay 2 audio stream: encrypted frames arrive over TCP ahead of
// their time, are decoded and kept by RTP timestamp, and are released to the
// application when the playout clock, anchored by SETRATEANCHORTIME, reaches them.
//
// Three activities share the playout state: a receive task and a command task
// on the receiver's runtime, and a delivery thread of its own (its waiting must
// not hold up the runtime). The application's audio_process is always called
// with the state unlocked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include "raop/audio_payload.hpp"
#include "raop/stream_control.hpp"
#include "tidewheel/bytes.hpp"
#include "tidewheel/raop/types.hpp"

namespace tidewheel::raop {

// Wall-clock time in nanoseconds since the Unix epoch (0 before it). Tests
// drive playout with a clock of their own.
using WallClock = std::function<std::uint64_t()>;
std::uint64_t system_wall_clock_ns();

struct BufferedAudioInputs {
  asio::ip::tcp::acceptor listener;
  SecretArray<32> key;
  AudioOutputConfig output;
  std::shared_ptr<const AudioHandler> handler;
  // Connections from any other host are closed unread: only the control
  // connection's sender may feed the stream.
  asio::ip::address peer;
  WallClock clock;  // empty: the system clock
};

class BufferedAudioProcessor {
 public:
  // More decoded frames than this are not kept; frames beyond it are dropped
  // with a warning. The sender's own buffer holds far fewer.
  static constexpr std::size_t kMaxBufferedFrames = 4096;
  // ALAC frames of the buffered formats carry this many samples unless a frame
  // says otherwise.
  static constexpr std::uint32_t kAlacFramesPerPacket = 352;

  // Starts the delivery thread, then the command and receive tasks on the
  // listener's executor, and returns the sender of playout commands. Sending
  // Stop (or the end of the sender's connection) ends the stream.
  static PlayoutSender start(BufferedAudioInputs inputs);
};

}  // namespace tidewheel::raop
