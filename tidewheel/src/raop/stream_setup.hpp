// The second SETUP of an AirPlay 2 session: one branch per stream type, each
// starting its stream and filling the stream's reply dictionary.
#pragma once

#include <optional>
#include <vector>

#include "raop/plist_value.hpp"

namespace tidewheel::raop {

struct RaopConnection;

namespace handlers_ap2 {

// The streams of a request in order; the {"streams": [...]} reply, or nothing
// when a stream fails (streams started before it keep running).
plist::Ptr setup_streams(RaopConnection& connection, const std::vector<plist_t>& streams);

// Branches: given the stream's request dictionary, append to its reply
// dictionary (which already holds "type"); false fails the SETUP.
bool setup_stream_realtime(RaopConnection& connection, plist_t stream, plist_t reply);  // 96
bool setup_stream_buffered(RaopConnection& connection, plist_t stream, plist_t reply);  // 103
bool setup_stream_video(RaopConnection& connection, plist_t stream, plist_t reply);     // 110
bool setup_stream_rc(RaopConnection& connection, plist_t stream, plist_t reply);        // 130

}  // namespace handlers_ap2
}  // namespace tidewheel::raop
