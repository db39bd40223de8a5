#include "raop/rtsp.hpp"

#include <charconv>

#include "proto/digest.hpp"
#include "raop/connection.hpp"
#include "raop/handlers_ap1.hpp"
#include "raop/handlers_ap2.hpp"
#include "raop/shared.hpp"
#include "util/log.hpp"

namespace tidewheel::raop::rtsp {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::rtsp");
  return log;
}

constexpr std::string_view kServer = "AirTunes/105.1";

bool starts_with_bplist(const std::optional<Bytes>& body) {
  static constexpr std::string_view kMagic = "bplist";
  return body && body->size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), body->begin());
}

// Requests outside the route table that still have a handler.
bool handled_outside_routes(std::string_view method) {
  return method == "SETUP" || method == "RECORD" || method == "FLUSH" || method == "TEARDOWN";
}

bool password_refused(const RaopConnection& connection, const proto::HttpRequest& request, const std::string& url) {
  const RaopShared& shared = *connection.shared;
  if (request.method() != "SETUP" || connection.authorized || shared.password.empty()) return false;
  const auto authorization = request.header("Authorization");
  return !authorization || !proto::digest::is_valid(proto::digest::kRealm, shared.password, connection.nonce, "SETUP",
                                                    url, *authorization);
}

const Route* route_of(const RaopShared& shared, const std::string& method, const std::string& url) {
  const std::string_view path = std::string_view(url).substr(0, url.find('?'));
  for (const Route& route : shared.routes) {
    if (route.method == method && (route.path == "*" || route.path == path)) return &route;
  }
  return nullptr;
}

proto::HttpResponse unauthorized(const std::string& cseq, const std::string& nonce) {
  proto::HttpResponse denied("RTSP/1.0", 401, "Unauthorized");
  denied.add_header("CSeq", cseq);
  denied.add_header("Server", kServer);
  denied.add_header("WWW-Authenticate", proto::digest::challenge_header(proto::digest::kRealm, nonce));
  denied.finish();
  return denied;
}

proto::HttpResponse not_found(const std::string& cseq, const std::string& method, const std::string& url) {
  logger()->debug("Unhandled RTSP request method={} url={}", method, url);
  proto::HttpResponse response("RTSP/1.0", 404, "Not Found");
  response.add_header("CSeq", cseq);
  response.add_header("Server", kServer);
  response.finish();
  return response;
}

}  // namespace

const std::vector<Route>& default_routes() {
  static const std::vector<Route> routes = {
      {"POST", "/pair-setup", handlers_ap2::handle_pair_setup},
      {"POST", "/pair-verify", handlers_ap2::handle_pair_verify},
      {"POST", "/pair-pin-start", handlers_ap2::handle_pair_pin_start},
      {"POST", "/feedback", handlers_ap2::handle_feedback},
      {"POST", "/command", handlers_ap2::handle_command},
      {"POST", "/audioMode", handlers_ap2::handle_audio_mode},
      {"OPTIONS", "*", handlers_ap1::handle_options},
      {"ANNOUNCE", "*", handlers_ap1::handle_announce},
      {"GET_PARAMETER", "*", handlers_ap1::handle_get_parameter},
      {"SET_PARAMETER", "*", handlers_ap1::handle_set_parameter},
      {"SETRATEANCHORTIME", "*", handlers_ap2::handle_set_rate_anchor_time},
      {"SETPEERS", "*", handlers_ap2::handle_set_peers},
      {"SETPEERSX", "*", handlers_ap2::handle_set_peers},
      {"FLUSHBUFFERED", "*", handlers_ap2::handle_flush_buffered},
      {"GET", "/info", handlers_ap2::handle_info},
  };
  return routes;
}

std::optional<std::int32_t> parse_flush_seq(std::string_view rtp_info) {
  if (rtp_info.size() <= 4 || rtp_info.substr(0, 4) != "seq=") return std::nullopt;
  std::string_view number = rtp_info.substr(4);
  // from_chars takes a leading "-" but not "+".
  if (!number.empty() && number.front() == '+') {
    number.remove_prefix(1);
    if (number.empty() || number.front() == '-' || number.front() == '+') return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::optional<Bytes> handle_teardown(RaopConnection& connection, const proto::HttpRequest&,
                                     proto::HttpResponse& response) {
  response.add_header("Connection", "close");
  response.set_close_after_write(true);
  if (auto rtp = std::move(connection.rtp)) rtp->stop();
  if (connection.playout) connection.playout->send(PlayoutCommand{PlayoutCommand::Stop{}});
  return std::nullopt;
}

proto::HttpResponse dispatch(RaopConnection& connection, const proto::HttpRequest& request) {
  const std::string method = request.method().value_or("");
  const std::string url = request.url().value_or("");
  const std::string cseq = request.header("CSeq").value_or("0");
  const RaopShared& shared = *connection.shared;

  proto::HttpResponse response("RTSP/1.0", 200, "OK");
  response.add_header("CSeq", cseq);
  response.add_header("Server", kServer);
  response.add_header("Apple-Jack-Status", "connected; type=analog");

  if (method == "SETUP" && !connection.authorized && !shared.password.empty()) {
    if (password_refused(connection, request, url)) return unauthorized(cseq, connection.nonce);
    connection.authorized = true;
  }

  if (const auto challenge = request.header("Apple-Challenge"); challenge && shared.rsa_key) {
    auto answer = shared.rsa_key->sign_challenge(*challenge, connection.local_ip, shared.hardware_address);
    if (answer) response.add_header("Apple-Response", *answer);
  }

  if (const Route* route = route_of(shared, method, url)) {
    response.finish(route->handler(connection, request, response));
    return response;
  }

  std::optional<Bytes> body;
  if (method == "SETUP") {
    body = connection.airplay2 || starts_with_bplist(request.body())
               ? handlers_ap2::handle_setup(connection, request, response)
               : handlers_ap1::handle_setup(connection, request, response);
  } else if (method == "RECORD") {
    body = connection.airplay2 ? handlers_ap2::handle_record(connection, request, response)
                               : handlers_ap1::handle_record(connection, request, response);
  } else if (method == "FLUSH") {
    const auto seq = parse_flush_seq(request.header("RTP-Info").value_or(""));
    if (seq && connection.rtp) connection.rtp->flush(*seq);
  } else if (method == "TEARDOWN") {
    body = handle_teardown(connection, request, response);
  } else {
    return not_found(cseq, method, url);
  }
  response.finish(body);
  return response;
}

std::optional<proto::HttpResponse> refuse_before_body(const RaopConnection& connection,
                                                      const proto::HttpRequest& head) {
  const std::string method = head.method().value_or("");
  const std::string url = head.url().value_or("");
  const std::string cseq = head.header("CSeq").value_or("0");
  if (password_refused(connection, head, url)) return unauthorized(cseq, connection.nonce);
  if (!route_of(*connection.shared, method, url) && !handled_outside_routes(method)) {
    return not_found(cseq, method, url);
  }
  return std::nullopt;
}

}  // namespace tidewheel::raop::rtsp
