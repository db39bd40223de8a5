// Request handlers whose behaviour lands with the pairing, session and audio
// work; until then the router answers their requests 200 without a body.
#include "raop/handlers_ap1.hpp"
#include "raop/handlers_ap2.hpp"
#include "raop/stream_setup.hpp"

#define TIDEWHEEL_EMPTY_HANDLER(name)                                                             \
  TIDEWHEEL_HANDLER(name) {                                                                       \
    (void)connection;                                                                             \
    (void)request;                                                                                \
    (void)response;                                                                               \
    return std::nullopt;                                                                          \
  }

namespace tidewheel::raop::handlers_ap2 {
TIDEWHEEL_EMPTY_HANDLER(handle_feedback)
TIDEWHEEL_EMPTY_HANDLER(handle_command)
TIDEWHEEL_EMPTY_HANDLER(handle_audio_mode)
TIDEWHEEL_EMPTY_HANDLER(handle_set_rate_anchor_time)
TIDEWHEEL_EMPTY_HANDLER(handle_set_peers)
TIDEWHEEL_EMPTY_HANDLER(handle_flush_buffered)
TIDEWHEEL_EMPTY_HANDLER(handle_record)

// Audio streams of the second SETUP: until they are written, asking for one
// fails the SETUP (200 without a body) rather than answering ports nobody serves.
bool setup_stream_realtime(RaopConnection&, plist_t, plist_t) { return false; }
bool setup_stream_buffered(RaopConnection&, plist_t, plist_t) { return false; }
}  // namespace tidewheel::raop::handlers_ap2
