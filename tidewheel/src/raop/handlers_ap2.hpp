// Handlers of the AirPlay 2 requests. Those not yet written answer 200 without
// a body.
#pragma once

#include <optional>

#include "proto/http.hpp"
#include "tidewheel/bytes.hpp"

namespace tidewheel::raop {
// Declared only, which is enough because the handlers take it by reference.
struct RaopConnection;
}

namespace tidewheel::raop::handlers_ap2 {

// The signature shared by the handlers here and in handlers_ap1. Definitions use it too, so their
// bodies rely on these three parameter names. The returned bytes are the reply body; headers go
// through response.
#define TIDEWHEEL_HANDLER(name) \
  std::optional<Bytes> name(RaopConnection& connection, const proto::HttpRequest& request, proto::HttpResponse& response)

TIDEWHEEL_HANDLER(handle_pair_setup);
TIDEWHEEL_HANDLER(handle_pair_verify);
TIDEWHEEL_HANDLER(handle_pair_pin_start);
TIDEWHEEL_HANDLER(handle_feedback);
TIDEWHEEL_HANDLER(handle_command);
TIDEWHEEL_HANDLER(handle_audio_mode);
TIDEWHEEL_HANDLER(handle_set_rate_anchor_time);
TIDEWHEEL_HANDLER(handle_set_peers);
TIDEWHEEL_HANDLER(handle_flush_buffered);
TIDEWHEEL_HANDLER(handle_info);
TIDEWHEEL_HANDLER(handle_setup);
TIDEWHEEL_HANDLER(handle_record);

}  // namespace tidewheel::raop::handlers_ap2
