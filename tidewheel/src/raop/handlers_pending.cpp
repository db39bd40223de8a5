// Request handlers whose behaviour lands with the pairing, session and audio
// work; until then the router answers their requests 200 without a body.
#include "raop/handlers_ap1.hpp"
#include "raop/handlers_ap2.hpp"

#define TIDEWHEEL_EMPTY_HANDLER(name)                                                             \
  TIDEWHEEL_HANDLER(name) {                                                                       \
    (void)connection;                                                                             \
    (void)request;                                                                                \
    (void)response;                                                                               \
    return std::nullopt;                                                                          \
  }

namespace tidewheel::raop::handlers_ap2 {
TIDEWHEEL_EMPTY_HANDLER(handle_pair_setup)
TIDEWHEEL_EMPTY_HANDLER(handle_pair_verify)
TIDEWHEEL_EMPTY_HANDLER(handle_pair_pin_start)
TIDEWHEEL_EMPTY_HANDLER(handle_feedback)
TIDEWHEEL_EMPTY_HANDLER(handle_command)
TIDEWHEEL_EMPTY_HANDLER(handle_audio_mode)
TIDEWHEEL_EMPTY_HANDLER(handle_set_rate_anchor_time)
TIDEWHEEL_EMPTY_HANDLER(handle_set_peers)
TIDEWHEEL_EMPTY_HANDLER(handle_flush_buffered)
TIDEWHEEL_EMPTY_HANDLER(handle_info)
TIDEWHEEL_EMPTY_HANDLER(handle_setup)
TIDEWHEEL_EMPTY_HANDLER(handle_record)
}  // namespace tidewheel::raop::handlers_ap2

namespace tidewheel::raop::handlers_ap1 {
TIDEWHEEL_EMPTY_HANDLER(handle_options)
TIDEWHEEL_EMPTY_HANDLER(handle_announce)
TIDEWHEEL_EMPTY_HANDLER(handle_get_parameter)
TIDEWHEEL_EMPTY_HANDLER(handle_set_parameter)
TIDEWHEEL_EMPTY_HANDLER(handle_setup)
TIDEWHEEL_EMPTY_HANDLER(handle_record)
}  // namespace tidewheel::raop::handlers_ap1
