// Handlers of the AirPlay 1 requests. Those not yet written answer 200 without
// a body.
#pragma once

#include "raop/handlers_ap2.hpp"

namespace tidewheel::raop::handlers_ap1 {

TIDEWHEEL_HANDLER(handle_options);
TIDEWHEEL_HANDLER(handle_announce);
TIDEWHEEL_HANDLER(handle_get_parameter);
TIDEWHEEL_HANDLER(handle_set_parameter);
TIDEWHEEL_HANDLER(handle_setup);
TIDEWHEEL_HANDLER(handle_record);
// Called by the AirPlay 2 pair-verify handler for bodies that are not TLV8.
TIDEWHEEL_HANDLER(handle_pair_verify);

}  // namespace tidewheel::raop::handlers_ap1
