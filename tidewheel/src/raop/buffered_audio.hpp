// The buffered AirPlay 2 audio stream: encrypted frames arrive over TCP ahead of
// their time, are decoded and kept by RTP timestamp, and are released to the
// application when the playout clock, anchored by SETRATEANCHORTIME, reaches them.
//
// One parent task per stream runs the receive and command tasks side by side on
// the receiver's runtime and ends both in one place: when the sender's connection
// ends, when a Stop arrives, or when the sender never connects. The delivery
// thread (its waiting must not hold up the runtime) belongs to the playout that
// the parent stops, and is joined there. The application's audio_process is
// always called with the playout state unlocked.
#pragma once

#include <chrono>
#include <cstddef>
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

// Decoded audio kept per stream at most: about 87 s of 48 kHz stereo, far more
// than a sender buffers ahead.
inline constexpr std::size_t kMaxBufferedBytes = 32u * 1024 * 1024;

struct BufferedAudioInputs {
  asio::ip::tcp::acceptor listener;
  SecretArray<32> key;
  AudioOutputConfig output;
  std::shared_ptr<const AudioHandler> handler;
  // Connections from any other host are closed unread: only the control
  // connection's sender may feed the stream.
  asio::ip::address peer;
  WallClock clock;  // empty: the system clock
  // A sender that has not connected by then is given up, like every data port.
  std::chrono::milliseconds accept_limit{30000};
  std::size_t max_buffered_bytes = kMaxBufferedBytes;
};

class BufferedAudioProcessor {
 public:
  // More decoded frames than this, or more decoded bytes than the inputs allow,
  // are not kept; frames beyond either limit are dropped with a warning. The
  // sender's own buffer holds far fewer.
  static constexpr std::size_t kMaxBufferedFrames = 4096;
  // ALAC frames of the buffered formats carry this many samples unless a frame
  // says otherwise.
  static constexpr std::uint32_t kAlacFramesPerPacket = 352;

  // Starts the stream's parent task on its own strand of the listener's
  // executor and returns the sender of playout commands. Sending Stop, the end
  // of the sender's connection, or the accept limit ends the stream.
  static PlayoutSender start(BufferedAudioInputs inputs);
};

// FLUSHBUFFERED's range, inclusive, in the 16-bit serial arithmetic of the
// frames' sequence numbers: it may straddle the wrap, and a range whose end
// lies before its start holds nothing.
bool in_flush_range(std::uint16_t sequence, std::uint32_t from_seq, std::uint32_t until_seq);

}  // namespace tidewheel::raop
