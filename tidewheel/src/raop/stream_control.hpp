// What a control connection holds of the media streams it started: the RTP
// stream it can flush and stop, and the command channel of a buffered stream.
#pragma once

#include <cstdint>
#include <variant>

#include "util/unbounded_channel.hpp"

namespace tidewheel::raop {

// An AirPlay 1 or realtime RTP stream as FLUSH and TEARDOWN see it.
class RaopRtp {
 public:
  virtual ~RaopRtp() = default;
  // Drops what was received before the sequence number.
  virtual void flush(std::int32_t seq) = 0;
  virtual void stop() = 0;
};

// Commands to a buffered audio stream's playout.
struct PlayoutCommand {
  struct SetAnchor {
    std::uint32_t rtp_time = 0;
    std::uint32_t playing = 0;  // the sender's rate; playout runs while it is not 0
    std::uint64_t anchor_time_ns = 0;
  };
  struct Flush {
    std::uint32_t from_seq = 0;
    std::uint32_t until_seq = 0;
  };
  struct Stop {};

  std::variant<SetAnchor, Flush, Stop> value;
};

using PlayoutSender = util::ChannelSender<PlayoutCommand>;
using PlayoutReceiver = util::ChannelReceiver<PlayoutCommand>;

}  // namespace tidewheel::raop
