// The request router: common reply headers, the SETUP password, the RSA
// challenge, the route table and the few requests outside it.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "proto/http.hpp"
#include "tidewheel/bytes.hpp"

namespace tidewheel::raop {

struct RaopConnection;

// Every handler may add headers to the reply or set its close-after-write flag,
// and returns the body; it never chooses the status.
using Handler = std::function<std::optional<Bytes>(RaopConnection&, const proto::HttpRequest&, proto::HttpResponse&)>;

struct Route {
  std::string_view method;
  std::string_view path;  // "*": any path
  Handler handler;
};

namespace rtsp {

// The receiver's table, searched in order.
const std::vector<Route>& default_routes();

// One request, one reply, with the routes of the connection's receiver.
proto::HttpResponse dispatch(RaopConnection& connection, const proto::HttpRequest& request);

// The 401 or 404 that dispatch would answer, decided from the request's head
// alone, so that a body nobody will read is not held; nothing when the request
// goes to a handler. Changes no state.
std::optional<proto::HttpResponse> refuse_before_body(const RaopConnection& connection,
                                                      const proto::HttpRequest& head);

std::optional<Bytes> handle_teardown(RaopConnection& connection, const proto::HttpRequest& request,
                                     proto::HttpResponse& response);

// The number of a FLUSH "RTP-Info" value of the form seq=N, N a signed 32-bit
// decimal with nothing after it.
std::optional<std::int32_t> parse_flush_seq(std::string_view rtp_info);

}  // namespace rtsp
}  // namespace tidewheel::raop
