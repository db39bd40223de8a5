// The pairing handlers on one connection's state: what each malformed or
// out-of-order message gets, what is reported, and which secrets are handed on.
// The exchanges with an independent sender run in peers/pairing.test.mjs.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "crypto/ed25519.hpp"
#include "crypto/pair_setup.hpp"
#include "crypto/pair_verify.hpp"
#include "crypto/pairing_homekit.hpp"
#include "crypto/pairing_session.hpp"
#include "crypto/tlv.hpp"
#include "crypto/x25519.hpp"
#include "raop/connection.hpp"
#include "raop/handlers_ap2.hpp"
#include "raop/shared.hpp"
#include "support/receiver_state.hpp"
#include "support/tools.hpp"

namespace tidewheel::raop {
namespace {

using tw_test::hex;
using tw_test::to_hex;

// Stands in for the player: it offers no session and keeps the text of each reported error, so a
// test can compare the whole list. The handler interface is const, which is why the lock and the
// list are mutable.
class RecordingAudio final : public AudioHandler {
 public:
  std::unique_ptr<AudioSession> audio_init(AudioFormat) const override { return nullptr; }
  void on_error(const TidewheelError& error) const override {
    std::lock_guard lock(mutex_);
    errors_.push_back(error.to_string());
  }
  // Returns a copy made under the lock, so a comparison never reads the list while on_error
  // appends to it.
  std::vector<std::string> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> errors_;
};

// What a handler produced. An absent body means the handler returned none. The head is whatever
// the response held when the handler returned: post never calls finish, so there is no blank line
// and no Content-Length in it.
struct Answer {
  std::optional<Bytes> body;
  std::string head;
  bool close = false;
  // "none" is not valid hex, so an absent body cannot be mistaken for a present one; an empty body
  // would give an empty string.
  std::string hex_body() const { return body ? to_hex(*body) : "none"; }
};

// One connection's state with the handlers called on it directly, no socket between. The state
// lives as long as this object, so successive posts act as successive messages of one sender, and
// a fresh object is a fresh connection.
struct Connection {
  explicit Connection(std::optional<std::string> pin = std::nullopt) {
    // The members are initialised before this body runs, so the connection already exists and can
    // see these settings only through the shared state.
    shared->pin = std::move(pin);
    shared->device_id = "02:1a:2b:3c:4d:5e";
    shared->audio_handler = audio;
  }

  // Writes the request as wire bytes and has the real parser read it, then calls the handler for
  // the path; any path but the two pairing ones goes to the pin-start handler. A body of nullopt
  // sends no Content-Length at all, which differs from sending an empty body with a length of 0.
  Answer post(const std::string& path, const std::optional<Bytes>& body) {
    std::string head = "POST " + path + " RTSP/1.0\r\nCSeq: 1\r\n";
    if (body) head += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    head += "\r\n";
    Bytes wire(head.begin(), head.end());
    if (body) wire.insert(wire.end(), body->begin(), body->end());
    proto::HttpRequest request;
    EXPECT_TRUE(request.add_data(wire));
    proto::HttpResponse response("RTSP/1.0", 200, "OK");
    const auto handler = path == "/pair-setup"    ? handlers_ap2::handle_pair_setup
                         : path == "/pair-verify" ? handlers_ap2::handle_pair_verify
                                                  : handlers_ap2::handle_pair_pin_start;
    Answer answer;
    answer.body = handler(connection, request, response);
    answer.head = std::string(response.bytes().begin(), response.bytes().end());
    answer.close = response.close_after_write();
    return answer;
  }

  std::shared_ptr<RecordingAudio> audio = std::make_shared<RecordingAudio>();
  std::shared_ptr<RaopShared> shared = tw_test::make_receiver_state();
  // Must stay declared after shared, since its initialiser reads both the pointer and the legacy
  // identity behind it.
  RaopConnection connection{shared, shared->legacy_identity};
};

// Encodes the items through the library's own TLV8 writer. An item may have an empty value, which
// still writes its type and a length of zero.
Bytes tlv(std::initializer_list<std::pair<std::uint8_t, Bytes>> items) {
  crypto::TlvValues values;
  for (const auto& [type, value] : items) values.add(type, value);
  return values.encode();
}

constexpr auto kMethod = crypto::tlv_type::kMethod;
constexpr auto kState = crypto::tlv_type::kState;
constexpr auto kFlags = crypto::tlv_type::kFlags;
constexpr auto kPublicKey = crypto::tlv_type::kPublicKey;
constexpr auto kProof = crypto::tlv_type::kProof;
constexpr auto kEncryptedData = crypto::tlv_type::kEncryptedData;

// Two TLV8 items of type, length and value: 06 01 02 is State 2 and 07 01 02 is Error 2.
const std::string kErrorState2 = "060102070102";

// Each case gets a fresh connection. An M1 that is refused is answered with State 2 and an error,
// and is reported; a message that fits no running exchange gets no body and no report. The content
// type is set in both cases, and no secret may come out of either.
TEST(PairSetupHandler, AnswersMalformedAndOutOfOrderMessages) {
  struct Case {
    const char* name;
    std::optional<std::string> pin;
    Bytes body;
    std::string answer;  // hex, or "none"
    std::vector<std::string> reported;
  };
  const std::string transient_refused =
      "crypto error: pairing handshake failed: transient pair-setup is disabled when a PIN is configured";
  // 32 bytes that decode as TLV8 with a State item: not the legacy request.
  Bytes tlv32 = tlv({{kState, {9}}, {0x0e, Bytes(27, 0xab)}});
  // The State item takes 3 bytes and the other 2 + 27 = 29, together 32. That is the length of the
  // legacy request, so this body shows that length alone does not select the legacy answer.
  ASSERT_EQ(tlv32.size(), 32u);
  const Case cases[] = {
      {"no method", std::nullopt, tlv({{kState, {1}}}), kErrorState2,
       {"crypto error: pairing handshake failed: Missing Method"}},
      {"method 1", std::nullopt, tlv({{kMethod, {1}}, {kState, {1}}}), kErrorState2,
       {"crypto error: pairing handshake failed: Unexpected pairing method"}},
      {"transient with a pin", "1234", tlv({{kMethod, {0}}, {kState, {1}}, {kFlags, {0x10}}}), kErrorState2,
       {transient_refused}},
      {"M3 before M1", std::nullopt, tlv({{kState, {3}}, {kPublicKey, {5}}, {kProof, Bytes(64)}}), "none", {}},
      {"M5 before M1", std::nullopt, tlv({{kState, {5}}, {kEncryptedData, Bytes(40)}}), "none", {}},
      {"state 7", std::nullopt, tlv({{kState, {7}}}), "none", {}},
      {"empty state", std::nullopt, tlv({{kState, {}}}), "none", {}},
      {"tlv32 with state", std::nullopt, tlv32, "none", {}},
      {"31 bytes, not TLV8", std::nullopt, Bytes(31, 0xff), "none", {}},
  };
  for (const auto& c : cases) {
    Connection conn(c.pin);
    const Answer answer = conn.post("/pair-setup", c.body);
    EXPECT_EQ(answer.hex_body(), c.answer) << c.name;
    EXPECT_NE(answer.head.find("Content-Type: application/octet-stream\r\n"), std::string::npos) << c.name;
    EXPECT_EQ(conn.audio->errors(), c.reported) << c.name;
    EXPECT_FALSE(conn.connection.secret) << c.name;
  }
}

// The legacy request is 32 raw bytes. With 0xff throughout, the second byte would claim a TLV8
// value of 255 bytes where 30 remain, so the body cannot decode and is taken as legacy; 31 such
// bytes got no answer in the table above.
TEST(PairSetupHandler, LegacyRequestGetsTheLegacyKeyAndNoBodyGetsNothing) {
  Connection conn;
  const Answer legacy = conn.post("/pair-setup", Bytes(32, 0xff));
  const auto& key = conn.shared->legacy_identity.public_key();
  EXPECT_EQ(legacy.hex_body(), to_hex(key));

  const Answer empty = conn.post("/pair-setup", std::nullopt);
  EXPECT_FALSE(empty.body);
  // With no body to read, the handler leaves even the content type unset, unlike the malformed
  // bodies above.
  EXPECT_EQ(empty.head.find("Content-Type"), std::string::npos);

  const Answer pin_start = conn.post("/pair-pin-start", std::nullopt);
  EXPECT_FALSE(pin_start.body);
  EXPECT_NE(pin_start.head.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
}

// The same flag value in one byte asks for the transient form and is refused when a PIN is set.
// Spread over two bytes it is not taken as transient, so M1 succeeds and the SRP server starts in
// its normal form.
TEST(PairSetupHandler, TwoByteFlagsAskForNormalPairSetupEvenWithAPin) {
  Connection conn("1234");
  const Answer m2 = conn.post("/pair-setup", tlv({{kMethod, {0}}, {kState, {1}}, {kFlags, {0x10, 0x00}}}));
  ASSERT_TRUE(m2.body);
  const auto values = crypto::TlvValues::decode(*m2.body);
  ASSERT_TRUE(values);
  EXPECT_EQ(to_hex(*values->get(kState)), "02");
  EXPECT_EQ(values->get(crypto::tlv_type::kSalt)->size(), 16u);
  // The group is 3072 bits wide, and 3072 / 8 = 384 bytes.
  EXPECT_EQ(values->get(kPublicKey)->size(), 384u);
  ASSERT_TRUE(conn.connection.srp_server);
  EXPECT_FALSE(conn.connection.srp_server->transient());
}

// One exchange is carried through all the messages here: malformed M3s first, then a well-formed
// M3 with a wrong proof, then an M5 that comes too early. The order matters, as the later checks
// rely on the SRP server that the first M1 created.
TEST(PairSetupHandler, MalformedM3IsAnsweredEmptyAndAWrongProofWithStateFourErrorTwo) {
  Connection conn;
  ASSERT_TRUE(conn.post("/pair-setup", tlv({{kMethod, {0}}, {kState, {1}}})).body);
  // Kept to compare by address: a malformed M3 must leave this very server in place, neither
  // dropped nor replaced.
  const auto* server = conn.connection.srp_server.get();
  ASSERT_NE(server, nullptr);
  const Bytes prime = hex(crypto::srp::kPrime3072Hex);
  // In SRP a public value A that is zero modulo N forces the shared value to zero whatever the
  // password, so A = N and an empty A are both refused. The truncated body ends right after an
  // item that claims 0x40 = 64 bytes of value.
  const struct {
    const char* name;
    Bytes body;
  } malformed[] = {
      {"63-byte proof", tlv({{kState, {3}}, {kPublicKey, {5}}, {kProof, Bytes(63)}})},
      {"no proof", tlv({{kState, {3}}, {kPublicKey, {5}}})},
      {"no public key", tlv({{kState, {3}}, {kProof, Bytes(64)}})},
      {"A = N", tlv({{kState, {3}}, {kPublicKey, prime}, {kProof, Bytes(64)}})},
      {"A empty (zero)", tlv({{kState, {3}}, {kPublicKey, {}}, {kProof, Bytes(64)}})},
      {"truncated", Bytes{0x06, 0x01, 0x03, 0x04, 0x40}},
  };
  for (const auto& c : malformed) {
    EXPECT_EQ(conn.post("/pair-setup", c.body).hex_body(), "none") << c.name;
    EXPECT_EQ(conn.connection.srp_server.get(), server) << c.name;
  }
  EXPECT_TRUE(conn.audio->errors().empty());

  // A = 5 is acceptable and 64 zero bytes have the right length for a proof, so this message
  // reaches the proof check and fails there. The answer is State 4 with Error 2, and nothing is
  // reported for it.
  const Answer wrong = conn.post("/pair-setup", tlv({{kState, {3}}, {kPublicKey, {5}}, {kProof, Bytes(64)}}));
  EXPECT_EQ(wrong.hex_body(), "060104070102");
  EXPECT_FALSE(conn.connection.secret);
  EXPECT_FALSE(conn.connection.airplay2);

  // Before any M1 the same M5 got no body. Here an exchange exists but is unverified, so the
  // answer is State 6 with Error 2, and this is the one error reported in the whole test.
  const Answer m5 = conn.post("/pair-setup", tlv({{kState, {5}}, {kEncryptedData, Bytes(40)}}));
  EXPECT_EQ(m5.hex_body(), "060106070102");
  EXPECT_EQ(conn.audio->errors(),
            std::vector<std::string>{
                "crypto error: pairing handshake failed: M5: pair-setup not verified (M3 must succeed first)"});
}

// A sender's side of pair-verify on the library's own primitives, to drive the
// handler's state; the independent sender is the Node peer.
struct VerifySender {
  explicit VerifySender(std::string id) : id(std::move(id)) {}

  // Carries the ephemeral key alone. The sender's name and identity stay out of it, so the
  // receiver cannot tell who is calling until M3.
  Bytes m1() const { return tlv({{kState, {1}}, {kPublicKey, Bytes(ephemeral.public_key().begin(), ephemeral.public_key().end())}}); }

  // Takes the receiver's ephemeral key from M2, agrees on the shared secret, derives the
  // encryption key from it and seals the signed identity under that key. It also fills shared, so
  // it has to run before a test compares that field. The ephemeral key stays the same, so calling
  // it twice on one M2 gives the same secret.
  Bytes m3(const Bytes& m2, bool flip_bit = false) {
    const auto values = crypto::TlvValues::decode(m2);
    const auto receiver_ephemeral = values->get(kPublicKey);
    std::array<std::uint8_t, 32> peer{};
    std::copy(receiver_ephemeral->begin(), receiver_ephemeral->end(), peer.begin());
    shared = *ephemeral.diffie_hellman(peer);
    const auto key = *crypto::derive_pairing_key(crypto::label::kVerifyEncryptSalt, shared.span(),
                                                 crypto::label::kVerifyEncryptInfo);
    // The signature covers the sender's ephemeral key, the sender's id and the receiver's
    // ephemeral key, in this order. The receiver builds the same sequence to check it, so another
    // order would fail as a wrong signature.
    Bytes material(ephemeral.public_key().begin(), ephemeral.public_key().end());
    material.insert(material.end(), id.begin(), id.end());
    material.insert(material.end(), peer.begin(), peer.end());
    const auto signature = *identity.sign(material);
    const Bytes inner = tlv({{crypto::tlv_type::kIdentifier, Bytes(id.begin(), id.end())},
                             {crypto::tlv_type::kSignature, Bytes(signature.begin(), signature.end())}});
    Bytes sealed = *crypto::encrypt_chacha(key.span(), crypto::pairing_nonce(crypto::label::kNonceVerifyM3), inner);
    // One changed bit is enough to fail the Poly1305 tag, so the message is refused at decryption,
    // before the signature inside can be looked at.
    if (flip_bit) sealed[3] ^= 0x01;
    return tlv({{kState, {3}}, {kEncryptedData, sealed}});
  }

  std::string id;
  // Both keys are generated anew for each object, so two senders with the same id still differ in
  // identity and in shared secret.
  crypto::Ed25519Key identity = *crypto::Ed25519Key::generate();
  crypto::X25519KeyPair ephemeral = *crypto::X25519KeyPair::generate();
  SecretArray<32> shared;
};

// Follows the two secrets separately: stream_secret is set as soon as M1 is answered, while secret
// waits for an M3 that verifies.
TEST(PairVerifyHandler, HandsTheSharedSecretOnAtM3AndReplacesTheStreamSecretAtEachM1) {
  Connection conn;
  VerifySender sender("sender");
  // M3 is checked against the key stored under the sender's id, so it has to be there first.
  conn.shared->pairing_store->put(sender.id, sender.identity.public_key());

  const Answer m2 = conn.post("/pair-verify", sender.m1());
  ASSERT_TRUE(m2.body);
  EXPECT_FALSE(conn.connection.secret);
  ASSERT_TRUE(conn.connection.stream_secret);
  // Built before the next check because building it is what computes sender.shared.
  const Bytes m3 = sender.m3(*m2.body);
  EXPECT_EQ(*conn.connection.stream_secret, sender.shared);

  // A flipped bit fails and changes nothing.
  EXPECT_EQ(conn.post("/pair-verify", sender.m3(*m2.body, true)).hex_body(), "none");
  EXPECT_EQ(conn.audio->errors(), std::vector<std::string>{"crypto error: pairing handshake failed: ChaCha20 decrypt failed"});
  EXPECT_FALSE(conn.connection.secret);

  // The same exchange still accepts the intact M3 after the failed one, with no new M1. State 4
  // without an error item means success.
  EXPECT_EQ(conn.post("/pair-verify", m3).hex_body(), "060104");
  ASSERT_TRUE(conn.connection.secret);
  EXPECT_EQ(to_hex(*conn.connection.secret), to_hex(sender.shared.bytes));
  EXPECT_TRUE(conn.connection.airplay2);

  VerifySender again("sender");
  const Answer second = conn.post("/pair-verify", again.m1());
  ASSERT_TRUE(second.body);
  (void)again.m3(*second.body);
  // The second M3 was built just to compute again.shared and was never sent, so M1 alone replaced
  // the stream secret.
  EXPECT_EQ(*conn.connection.stream_secret, again.shared);
}

// Goes through the refusals in the order a sender could meet them. All get an empty answer; what
// tells them apart is the report, and an M3 without an M1 is not reported at all.
TEST(PairVerifyHandler, RefusesShortKeysUnknownSendersAndM3WithoutM1) {
  Connection conn;
  EXPECT_EQ(conn.post("/pair-verify", tlv({{kState, {3}}, {kEncryptedData, Bytes(40)}})).hex_body(), "none");
  EXPECT_TRUE(conn.audio->errors().empty());

  EXPECT_EQ(conn.post("/pair-verify", tlv({{kState, {1}}, {kPublicKey, Bytes(31, 9)}})).hex_body(), "none");
  // A key of small order would make the shared secret, and so every key after
  // it, zero: refused like a malformed M1.
  EXPECT_EQ(conn.post("/pair-verify", tlv({{kState, {1}}, {kPublicKey, Bytes(32, 0)}})).hex_body(), "none");
  // Neither refused M1 may leave a half-made exchange that a later M3 could continue.
  EXPECT_FALSE(conn.connection.pair_verify_server);
  EXPECT_FALSE(conn.connection.stream_secret);

  // M1 names nobody, so an unknown sender still gets an M2. It is turned away at M3, where its id
  // has no stored key.
  VerifySender stranger("stranger");
  const Answer m2 = conn.post("/pair-verify", stranger.m1());
  ASSERT_TRUE(m2.body);
  EXPECT_EQ(conn.post("/pair-verify", stranger.m3(*m2.body)).hex_body(), "none");
  EXPECT_FALSE(conn.connection.secret);
  EXPECT_FALSE(conn.connection.airplay2);
  EXPECT_EQ(conn.audio->errors(),
            (std::vector<std::string>{"crypto error: pairing handshake failed: Verify M1: invalid key length",
                                      "crypto error: pairing handshake failed: X25519 shared secret is zero",
                                      "crypto error: pairing verification failed"}));
}

// To the sender both failures look alike, an empty answer; the report is where they differ.
TEST(PairVerifyHandler, NamesAStoredKeyOffTheCurveApartFromAWrongSignature) {
  // y = 2 is no point of the curve; the other key is a point, but not the signer's.
  std::array<std::uint8_t, 32> off_curve{};
  // Ed25519 encodes y with the low byte first, so this array is y = 2 with the sign bit clear.
  off_curve[0] = 2;
  const struct {
    const char* name;
    std::array<std::uint8_t, 32> stored;
    const char* error;
  } cases[] = {
      {"stored key off the curve", off_curve, "crypto error: pairing handshake failed: Verify M3: invalid stored key"},
      {"another sender's key", crypto::Ed25519Key::generate()->public_key(), "crypto error: pairing verification failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection conn;
    VerifySender sender("sender");
    conn.shared->pairing_store->put(sender.id, c.stored);
    const Answer m2 = conn.post("/pair-verify", sender.m1());
    ASSERT_TRUE(m2.body);
    EXPECT_EQ(conn.post("/pair-verify", sender.m3(*m2.body)).hex_body(), "none");
    EXPECT_FALSE(conn.connection.secret);
    EXPECT_EQ(conn.audio->errors(), std::vector<std::string>{c.error});
  }
}

// The first byte picks the step: 0 is the finish, 1 the handshake. An all-zero message is
// therefore a finish that arrives before any handshake, which is reported and closes the
// connection.
TEST(LegacyPairVerify, FinishBeforeHandshakeClosesAndKeyLengthIsBounded) {
  Connection conn;
  const Answer finish = conn.post("/pair-verify", Bytes(68, 0));
  EXPECT_FALSE(finish.body);
  EXPECT_TRUE(finish.close);
  EXPECT_EQ(conn.audio->errors(),
            std::vector<std::string>{"crypto error: pairing handshake failed: not in handshake state"});

  // A handshake with a key of small order gets no answer either.
  Bytes low_order(68, 0);
  // The other bytes stay zero, so the key inside is zero as well.
  low_order[0] = 1;
  EXPECT_FALSE(conn.post("/pair-verify", low_order).body);

  crypto::PairingSession session(conn.shared->legacy_identity.signing_key());
  auto too_long = session.derive_key_internal("label", 65);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().to_string(), "crypto error: pairing handshake failed: key_len > 64");
  // The limit is inclusive: 64 bytes are still derived in full.
  EXPECT_EQ(session.derive_key_internal("label", 64)->size(), 64u);
}

}  // namespace
}  // namespace tidewheel::raop
