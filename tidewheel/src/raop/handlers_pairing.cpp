// POST /pair-setup, /pair-verify and /pair-pin-start. Pairing failures never
// change the status: every answer is a 200, with a TLV8 error record where the
// sender waits for one and an empty body otherwise, and the connection stays open
// (except after a failed legacy finish).
#include <algorithm>

#include "crypto/pair_setup.hpp"
#include "crypto/pair_verify.hpp"
#include "crypto/pairing_homekit.hpp"
#include "crypto/pairing_session.hpp"
#include "crypto/tlv.hpp"
#include "raop/connection.hpp"
#include "raop/handlers_ap1.hpp"
#include "raop/handlers_ap2.hpp"
#include "raop/shared.hpp"
#include "util/log.hpp"

namespace tidewheel::raop {
namespace {

constexpr std::string_view kContentType = "application/octet-stream";

// Two loggers live here because the AirPlay 2 handlers and the legacy finish log under different
// names.
const std::shared_ptr<spdlog::logger>& ap2_logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::handlers_ap2");
  return log;
}

const std::shared_ptr<spdlog::logger>& ap1_logger() {
  static const auto log = tidewheel::log::get("tidewheel::raop::handlers_ap1");
  return log;
}

// Pairing logs the crypto error's own text ("pairing verification failed"),
// without the receiver error's family prefix.
std::string display(const TidewheelError& error) {
  if (const auto* crypto = error.as<CryptoError>()) return crypto->to_string();
  return error.to_string();
}

// Tells the application about the failure if an audio handler is set. It does not touch the
// answer, which the caller chooses on its own.
void report(const RaopConnection& connection, const TidewheelError& error) {
  if (connection.shared->audio_handler) connection.shared->audio_handler->on_error(error);
}

// The first byte of the first State item; nothing for a body that is not TLV8,
// has no State item or an empty one (`has_state` tells the last two apart).
struct TlvState {
  // False sends the request down the legacy path in both pair-setup and pair-verify; true without
  // a state value ends in an empty answer instead.
  bool tlv_with_state = false;
  std::optional<std::uint8_t> state;
};

// Three outcomes matter to the callers: no TLV8 or no State item gives {false, none}, an empty
// item gives {true, none}, and a State item holding 03 gives {true, 3}.
TlvState read_state(ByteSpan body) {
  const auto values = crypto::TlvValues::decode(body);
  if (!values) return {};
  const auto state = values->get(crypto::tlv_type::kState);
  if (!state) return {};
  if (state->empty()) return {true, std::nullopt};
  return {true, (*state)[0]};
}

// The span does not own its bytes, so it must not outlive the connection's shared data.
ByteSpan device_identifier(const RaopConnection& connection) {
  return crypto::as_bytes(connection.shared->device_id);
}

// Starts a new SRP exchange. The server is put on the connection after M1 was processed and M2
// built, so a failed M1 leaves an earlier exchange in place, while a successful one replaces it.
std::optional<Bytes> pair_setup_m1(RaopConnection& connection, ByteSpan body) {
  ap2_logger()->info("AP2 pair-setup M1 received");
  auto server = crypto::SrpServer::create(connection.shared->pin);
  if (!server) {
    ap2_logger()->warn("pair-setup M1 init failed: {}", display(server.error()));
    report(connection, server.error());
    // The argument is the number of the message this record stands in for: 2 here where M2 was
    // due, 6 in pair_setup_m5.
    return crypto::pairing_error_response(2);
  }
  if (auto processed = server->process_m1(body); !processed) {
    ap2_logger()->warn("pair-setup M1 failed: {}", display(processed.error()));
    report(connection, processed.error());
    return crypto::pairing_error_response(2);
  }
  // M2 has to be built before the next statement moves the server away.
  Bytes m2 = server->build_m2();
  connection.srp_server = std::make_shared<crypto::SrpServer>(std::move(*server));
  return m2;
}

std::optional<Bytes> pair_setup_m3(RaopConnection& connection, ByteSpan body) {
  // An M3 with no M1 before it on this connection has no server to continue, so it gets an empty
  // body.
  if (!connection.srp_server) return std::nullopt;
  crypto::SrpServer& server = *connection.srp_server;
  const auto matched = server.process_m3(body);
  // An error in processing M3 is different from a proof that does not match: the error ends in an
  // empty body, while a mismatch goes on to build_m4.
  if (!matched) return std::nullopt;
  auto m4 = server.build_m4();
  if (!m4) return std::nullopt;
  // A transient pairing ends here and its session key becomes the connection's secret. A
  // non-transient one leaves the secret unset and continues with M5.
  if (*matched && server.transient()) {
    connection.secret = server.session_key();
    connection.airplay2 = true;
    ap2_logger()->info("AP2 transient pair-setup complete");
  }
  return std::move(*m4);
}

// Finishes a non-transient pairing with the server that pair_setup_m1 stored. It keeps the
// sender's key for a later pair-verify and sets no connection secret itself.
std::optional<Bytes> pair_setup_m5(RaopConnection& connection, ByteSpan body) {
  if (!connection.srp_server) return std::nullopt;
  const crypto::SrpServer& server = *connection.srp_server;
  auto sender = server.process_m5(body);
  if (!sender) {
    ap2_logger()->warn("pair-setup M5 failed: {}", display(sender.error()));
    report(connection, sender.error());
    return crypto::pairing_error_response(6);
  }
  const RaopShared& shared = *connection.shared;
  auto m6 = server.build_m6(device_identifier(connection), shared.identity_seed.span());
  // Checked before the store is written, so a sender is not recorded when its M6 could not be
  // built.
  if (!m6) return std::nullopt;
  // pair_verify_m3 later looks the public key up under this same identifier.
  if (shared.pairing_store) shared.pairing_store->put(sender->identifier, sender->public_key);
  ap2_logger()->info("AP2 normal pair-setup complete, client key stored client_id={}", sender->identifier);
  return std::move(*m6);
}

// Creates a new verify server for every M1 and keeps it for M3. On failure the members of the
// connection stay as they were, and the sender gets an empty body, not an error record.
std::optional<Bytes> pair_verify_m1(RaopConnection& connection, ByteSpan body) {
  ap2_logger()->info("AP2 pair-verify M1 received");
  const RaopShared& shared = *connection.shared;
  auto server = crypto::PairVerifyServer::create(device_identifier(connection), shared.identity_seed.span());
  // An error from create is folded into the same result, so the one branch below handles both
  // failures. It also means server is known to hold a value once m2 does.
  Result<Bytes> m2 = server ? server->process_m1_build_m2(body) : Result<Bytes>(Err{server.error()});
  if (!m2) {
    ap2_logger()->warn("pair-verify M1 failed: {}", display(m2.error()));
    report(connection, m2.error());
    return std::nullopt;
  }
  ap2_logger()->debug("pair-verify M2 built m2_len={}", m2->size());
  // Read before the server is moved from on the next line.
  connection.stream_secret = server->shared_secret();
  connection.pair_verify_server = std::make_shared<crypto::PairVerifyServer>(std::move(*server));
  return std::move(*m2);
}

std::optional<Bytes> pair_verify_m3(RaopConnection& connection, ByteSpan body) {
  // M3 continues the exchange that M1 opened on this connection; without one the answer is empty.
  if (!connection.pair_verify_server) return std::nullopt;
  crypto::PairVerifyServer& server = *connection.pair_verify_server;
  // Our own handle, so the store lives for the whole lookup.
  const std::shared_ptr<PairingStore> store = connection.shared->pairing_store;
  // With no pairing store each identifier comes back as unknown.
  const crypto::PairVerifyServer::KeyLookup lookup = [store](const std::string& id) {
    return store ? store->get(id) : std::nullopt;
  };
  auto m4 = server.process_m3_build_m4(body, lookup);
  if (!m4) {
    ap2_logger()->warn("pair-verify M3 failed: {}", display(m4.error()));
    report(connection, m4.error());
    return std::nullopt;
  }
  // Reached after M3 has been accepted. The shared secret is stored twice: stream_secret is what
  // the video setup checks, while secret supplies the keys of the event channel.
  connection.stream_secret = server.shared_secret();
  const auto& shared_secret = server.shared_secret().bytes;
  connection.secret = SecretBytes(shared_secret.begin(), shared_secret.end());
  // Apart from marking the session as AirPlay 2, this keeps setup_initial from opening the legacy
  // NTP timing socket.
  connection.airplay2 = true;
  ap2_logger()->info("AP2 pair-verify complete, encrypted RTSP active");
  return std::move(*m4);
}

}  // namespace

namespace handlers_ap2 {

TIDEWHEEL_HANDLER(handle_pair_setup) {
  const auto& body = request.body();
  if (!body) return std::nullopt;
  // Set before the body is examined, so even the empty answers below carry it; a request without a
  // body returns earlier and does not.
  response.add_header("Content-Type", kContentType);
  const TlvState parsed = read_state(*body);
  if (!parsed.tlv_with_state) {
    // The legacy request: the key that the legacy pair-verify signs with.
    if (body->size() == 32) {
      const auto& key = connection.identity.public_key();
      return Bytes(key.begin(), key.end());
    }
    return std::nullopt;
  }
  if (!parsed.state) return std::nullopt;
  // The sender's messages have the odd numbers, and each of these steps answers with the following
  // even one.
  switch (*parsed.state) {
    case 1: return pair_setup_m1(connection, *body);
    case 3: return pair_setup_m3(connection, *body);
    case 5: return pair_setup_m5(connection, *body);
    default: return std::nullopt;
  }
}

TIDEWHEEL_HANDLER(handle_pair_verify) {
  const auto& body = request.body();
  if (!body) return std::nullopt;
  response.add_header("Content-Type", kContentType);
  const TlvState parsed = read_state(*body);
  if (!parsed.tlv_with_state) {
    ap2_logger()->debug("pair-verify: no TLV state, falling back to legacy data_len={}", body->size());
    // The legacy handler works on the same response object, so its answer already has the
    // Content-Type set above.
    return handlers_ap1::handle_pair_verify(connection, request, response);
  }
  if (!parsed.state) return std::nullopt;
  ap2_logger()->debug("pair-verify TLV state state={} data_len={}", *parsed.state, body->size());
  switch (*parsed.state) {
    case 1: return pair_verify_m1(connection, *body);
    case 3: return pair_verify_m3(connection, *body);
    default: return std::nullopt;
  }
}

TIDEWHEEL_HANDLER(handle_pair_pin_start) {
  (void)connection;
  (void)request;
  response.add_header("Content-Type", kContentType);
  return std::nullopt;
}

}  // namespace handlers_ap2

namespace handlers_ap1 {

TIDEWHEEL_HANDLER(handle_pair_verify) {
  const auto& body = request.body();
  if (!body || body->size() < 4) return std::nullopt;
  // Four leading bytes plus 64 of payload. With first byte 1 the payload is two 32-byte values at
  // offsets 4 and 36; with 0 it is a single 64-byte value at offset 4.
  constexpr std::size_t kLength = 68;
  if (body->size() != kLength || ((*body)[0] != 0 && (*body)[0] != 1)) return std::nullopt;
  // Created once and then reused, because the finish request has to meet the session in which the
  // handshake was done.
  if (!connection.legacy_pairing) {
    connection.legacy_pairing = std::make_shared<crypto::PairingSession>(connection.identity.signing_key());
  }
  crypto::PairingSession& session = *connection.legacy_pairing;
  const std::uint8_t* data = body->data();

  if ((*body)[0] == 1) {
    (void)session.handshake(std::span<const std::uint8_t, 32>(data + 4, 32),
                            std::span<const std::uint8_t, 32>(data + 36, 32));
    // The handshake's own result is discarded above; the session state decides whether there is
    // anything to answer.
    if (session.state() != crypto::PairingSession::State::HandshakeDone) return std::nullopt;
    auto signature = session.get_signature();
    if (!signature) return std::nullopt;
    const auto& own = session.own_ephemeral_key();
    // The answer is our ephemeral key followed directly by the signature, with no header or length
    // in between.
    Bytes answer(own.begin(), own.end());
    answer.insert(answer.end(), signature->begin(), signature->end());
    return answer;
  }

  // A finish that succeeds is answered with an empty body too; the difference is that a failure is
  // reported and closes the connection once the answer is written.
  if (auto finished = session.finish(std::span<const std::uint8_t, 64>(data + 4, 64)); !finished) {
    ap1_logger()->warn("AP1 pair-verify finish failed: {}", display(finished.error()));
    report(connection, finished.error());
    response.set_close_after_write(true);
  }
  return std::nullopt;
}

}  // namespace handlers_ap1
}  // namespace tidewheel::raop
