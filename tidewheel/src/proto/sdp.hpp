// The few lines of an ANNOUNCE session description the receiver uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidewheel::proto {

struct Sdp {
  std::optional<std::string> connection;  // "c=", the last one
  std::optional<std::string> rtpmap;      // "a=rtpmap:", the first one
  std::optional<std::string> fmtp;        // "a=fmtp:", the first one
  std::optional<std::string> rsaaeskey;   // "a=rsaaeskey:", the last one
  std::optional<std::string> aesiv;       // "a=aesiv:", the last one

  // Never fails: unknown and malformed lines are skipped.
  static Sdp parse(std::string_view text);
};

}  // namespace tidewheel::proto
