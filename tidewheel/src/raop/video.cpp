/*
 * Names a video packet kind as text; a kind without its own name keeps its number, so code 7 gives
 * "Other(7)".
 */
#include "tidewheel/raop/video.hpp"

namespace tidewheel::raop {

std::string debug_string(PacketKind kind) {
  switch (kind.tag()) {
    case PacketKind::Tag::AvcC:
      return "AvcC";
    case PacketKind::Tag::HvcC:
      return "HvcC";
    case PacketKind::Tag::Payload:
      return "Payload";
    case PacketKind::Tag::Plist:
      return "Plist";
    case PacketKind::Tag::Other:
      break;
  }
  return "Other(" + std::to_string(kind.code()) + ")";
}

}  // namespace tidewheel::raop
