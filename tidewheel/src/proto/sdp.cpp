/*
 * Picks a handful of values out of a session description by splitting it into lines and matching
 * the type letter and attribute name.
 */
#include "proto/sdp.hpp"

namespace tidewheel::proto {

Sdp Sdp::parse(std::string_view text) {
  Sdp sdp;
  std::size_t start = 0;
  // At start == size the last line is empty and skipped; start then becomes size + 1 and ends the
  // loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 2 || line[1] != '=') continue;
    const std::string_view value = line.substr(2);
    if (line[0] == 'c') {
      sdp.connection = std::string(value);
      continue;
    }
    if (line[0] != 'a') continue;
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = value.substr(0, colon);
    // Only the first colon splits, so later ones stay in the value.
    const std::string attribute(value.substr(colon + 1));
    if (name == "rtpmap") {
      if (!sdp.rtpmap) sdp.rtpmap = attribute;
    } else if (name == "fmtp") {
      if (!sdp.fmtp) sdp.fmtp = attribute;
    } else if (name == "rsaaeskey") {
      sdp.rsaaeskey = attribute;
    } else if (name == "aesiv") {
      sdp.aesiv = attribute;
    }
  }
  return sdp;
}

}  // namespace tidewheel::proto
