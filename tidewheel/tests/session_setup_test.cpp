// GET /info, "updateInfo" and the two SETUP phases, read back with Python's
// plistlib; the mirroring path end to end with an ffmpeg-made H.264 clip.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/ip/udp.hpp>

#include "crypto/chacha_transport.hpp"
#include "crypto/video_key.hpp"
#include "net/bind.hpp"
#include "net/server.hpp"
#include "raop/connection.hpp"
#include "raop/device_info.hpp"
#include "raop/handlers_ap2.hpp"
#include "raop/plist_value.hpp"
#include "raop/shared.hpp"
#include "support/loopback.hpp"
#include "support/mirror.hpp"
#include "support/plist_py.hpp"
#include "support/receiver_state.hpp"
#include "support/tools.hpp"
#include "tidewheel/raop/server.hpp"

namespace tidewheel::raop {
namespace {

using namespace tw_test;
using asio::ip::tcp;
using Json = nlohmann::ordered_json;

// Drives the receiver's /info reply, the update message, both SETUP phases and the mirroring data
// port, and compares plists after Python has decoded them. Session calls handle_setup directly on
// a hand-built connection, while DeviceInfoTest and MirroringReceiver go through a listening
// server and a Client socket. Each of these set-ups has a Runtime whose executor runs the
// receiver's asynchronous work, so effects that arrive from there are polled for with eventually.
// The JSON type keeps insertion order, and many tests compare the order of the reply's keys as
// well as their values.
std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// Head and body of a reply read by Client::read_reply.
std::vector<std::uint8_t> body_of(const std::string& reply) {
  // A reply without a blank line yields an empty body; otherwise the body starts right after the
  // four separator bytes.
  const auto at = reply.find("\r\n\r\n");
  return at == std::string::npos ? std::vector<std::uint8_t>{} : bytes_of(reply.substr(at + 4));
}

// Stands in for the audio side: it opens no session and keeps the text of each reported error, so
// a test can tell why a SETUP was declined and how often that was reported.
class ErrorLog final : public AudioHandler {
 public:
  std::unique_ptr<AudioSession> audio_init(AudioFormat) const override { return nullptr; }
  void on_error(const TidewheelError& error) const override {
    std::lock_guard lock(mutex);
    errors.push_back(error.to_string());
  }
  // Both members are mutable because on_error is const but has to lock and append. A reader takes
  // the same lock.
  mutable std::mutex mutex;
  mutable std::vector<std::string> errors;
};

class DeviceInfoTest : public ::testing::Test {
 protected:
  // Runs before each server is built. The last argument overwrites an inherited value, so the
  // caller's environment can't change the outcome.
  void SetUp() override {
    ::setenv("CI", "1", 1);
    ::setenv("TIDEWHEEL_NO_PTP", "1", 1);
  }
};

TEST_F(DeviceInfoTest, InfoKeysOrderAndStatusFlagsAsPlistlibReadsThem) {
  const std::vector<std::string> ten = {"deviceID",        "macAddress",    "pi",         "name",
                                        "features",        "model",         "protocolVersion", "sourceVersion",
                                        "statusFlags",     "pk"};
  struct Case {
    bool pin;
    bool paired;
    bool video;
    std::uint64_t flags;
  };
  // The flags build up from 4: a PIN adds 512, giving 516, and a stored client adds another 1024,
  // giving 1540. The second row shows that a stored client without a PIN leaves the value at 4.
  const Case cases[] = {
      {false, false, false, 4}, {false, true, true, 4}, {true, false, false, 516}, {true, true, true, 1540},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pin=" << c.pin << " paired=" << c.paired << " video=" << c.video);
    auto store = std::make_shared<MemoryPairingStore>();
    // One stored entry is the whole difference between the paired and unpaired rows.
    if (c.paired) store->put("client-1", Ed25519PublicKey{});
    auto builder = RaopServer::builder()
                       .name("Kitchen")
                       .port(0)
                       .bind_addrs({asio::ip::make_address("127.0.0.1")})
                       .hardware_address({0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})
                       .pairing_store(store);
    // The optional settings consume the builder and hand back a new one, so the result is assigned
    // to the same variable before the next step.
    if (c.pin) builder = std::move(builder).pin("3939");
    if (c.video) builder = std::move(builder).video_handler(std::make_shared<RecordingVideoHandler>());
    auto built = std::move(builder).build(std::make_shared<NullAudio>());
    ASSERT_TRUE(built);
    Runtime runtime;
    ASSERT_TRUE(built->start_on(runtime.executor()));
    // The builder asked for port 0, which lets the system pick a free one, so the client has to
    // ask the running server which port it got.
    Client client(built->bound_port());
    // A body sent with the request changes nothing.
    ASSERT_TRUE(client.send("GET /info RTSP/1.0\r\nCSeq: 4\r\nContent-Length: 3\r\n\r\nabc"));
    const std::string reply = client.read_reply();
    ASSERT_NE(reply.find("Content-Type: application/x-apple-binary-plist\r\n"), std::string::npos) << reply;
    const Json info = py_read_plist(body_of(reply));
    ASSERT_TRUE(info.is_object()) << reply;

    std::vector<std::string> expected = ten;
    // The displays entry comes last and exists just in the rows with a video handler; the other
    // ten keys keep their places.
    if (c.video) expected.push_back("displays");
    EXPECT_EQ(keys_of(info), expected);
    EXPECT_EQ(info["statusFlags"], c.flags);
    EXPECT_EQ(info["deviceID"], "02:1a:2b:3c:4d:5e");
    EXPECT_EQ(info["macAddress"], "02:1a:2b:3c:4d:5e");
    EXPECT_EQ(info["pi"], built->public_identifier());
    EXPECT_EQ(info["name"], "Kitchen");
    EXPECT_EQ(info["features"], 1384120038u);
    EXPECT_EQ(info["model"], "AppleTV2,1");
    EXPECT_EQ(info["protocolVersion"], "1.1");
    EXPECT_EQ(info["sourceVersion"], "366.0");
    const auto txt = built->service_info().airplay_txt;
    // The key in /info has to be the one advertised in the service record. If the record lacked
    // it, the "?" could not also pass the hex and length checks below.
    EXPECT_EQ(info["pk"], net::AirPlayServiceInfo::find(txt, "pk").value_or("?"));
    EXPECT_EQ(info["pk"].get<std::string>().find_first_not_of("0123456789abcdef"), std::string::npos);
    // 64 hex digits are the 32 bytes of a public key.
    EXPECT_EQ(info["pk"].get<std::string>().size(), 64u);
    if (c.video) {
      const Json display = Json::parse(R"({"widthPixels":1920,"heightPixels":1080,"uuid":"tidewheel_display","maxFPS":30,"features":2})");
      ASSERT_EQ(info["displays"].size(), 1u);
      EXPECT_EQ(info["displays"][0], display);
      EXPECT_EQ(keys_of(info["displays"][0]), keys_of(display));
    }
    // The runtime is declared after the server and so is destroyed first; the server is stopped
    // while its executor still exists.
    built->stop_now();
  }
}

TEST(UpdateInfo, IsACommandRequestWithItsLengthAndPlist) {
  // The first element names the tuple type and the other braces convert to it. The numbers match
  // those in the /info rows for the same PIN and pairing state.
  for (const auto& [pin, paired, flags] : {std::tuple{false, true, 4}, {true, false, 516}, {true, true, 1540}}) {
    const auto message = build_update_info_message(pin, paired);
    ASSERT_TRUE(message);
    const std::string text = text_of(*message);
    const auto blank = text.find("\r\n\r\n");
    const std::string body = text.substr(blank + 4);
    // The expected length is computed from the bytes after the blank line, so a header that
    // disagrees with the body fails here, as does a header added, dropped or moved.
    EXPECT_EQ(text.substr(0, blank + 4),
              "POST /command RTSP/1.0\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nContent-Type: application/x-apple-binary-plist\r\nCSeq: 0\r\n\r\n");
    // Checked on the raw bytes because plistlib reads XML plists as well and would hide a change
    // of format.
    EXPECT_EQ(body.substr(0, 8), "bplist00");
    const Json parsed = py_read_plist(bytes_of(body));
    const Json expected = Json::parse(R"({"type":"updateInfo","value":{"statusFlags":)" + std::to_string(flags) +
                                      R"(,"features":1384120038,"model":"AppleTV2,1","sourceVersion":"366.0","protocolVersion":"1.1"}})");
    // Comparing the serialised text makes the key order count, in the outer dictionary and in the
    // nested one.
    EXPECT_EQ(parsed.dump(), expected.dump());
  }
}

// A control connection as the handlers see it, on 127.0.0.1, without a server.
struct Session {
  // The connection is built from state, so state has to be declared before it below; members are
  // initialised in declaration order, whatever this list says.
  Session() : state(make_receiver_state()), connection(state, state->legacy_identity) {
    state->executor = runtime.executor();
    state->audio_handler = errors;
    connection.executor = runtime.executor();
    // Plain values with no socket behind them; they supply the addresses a handler would otherwise
    // take from an accepted connection.
    connection.local = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 7000);
    connection.peer = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 51000);
  }
  // Gives the connection the shared secret a finished pairing would leave. read_event_message
  // derives the sender's keys from the same 32 bytes, so the two must change together.
  void pair() { connection.secret = SecretBytes(32, 0x5A); }

  // The reply body of one SETUP, read by plistlib; null for none.
  Json setup(const std::vector<std::uint8_t>& body) {
    // An empty body is sent without a Content-Length header, so that case also covers a SETUP that
    // announces no body.
    std::string head = "SETUP rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 2\r\n";
    if (!body.empty()) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    proto::HttpRequest request;
    auto wire = bytes_of(head + "\r\n");
    wire.insert(wire.end(), body.begin(), body.end());
    // The request is parsed from wire bytes instead of being filled in by hand, so the handler
    // sees what the HTTP parser produces.
    EXPECT_TRUE(request.add_data(wire));
    proto::HttpResponse response("RTSP/1.0", 200, "OK");
    const auto out = handlers_ap2::handle_setup(connection, request, response);
    // Null means that the handler returned no body, which tests can tell apart from an empty
    // dictionary.
    if (!out) return nullptr;
    return py_read_plist(*out);
  }

  // Declared first and so destroyed last: the state and connection that use its executor are gone
  // before it is.
  Runtime runtime;
  std::shared_ptr<ErrorLog> errors = std::make_shared<ErrorLog>();
  std::shared_ptr<RaopShared> state;
  RaopConnection connection;
};

TEST(FirstSetup, ReplyKeysFollowTimingAndPairing) {
  struct Case {
    const char* body;
    bool paired;
    std::vector<std::string> keys;
    // Whether a listening event channel is expected. The eventPort key is present in each row;
    // without a channel its value is 0.
    bool event_port;
  };
  // The protocol name is case-sensitive, so "ptp" gets no timingPeerInfo. A remote-control session
  // gets no timingPort, but only for a boolean True; the integer 1 is treated as an ordinary
  // session. In the last row streams is a dictionary, not an array, and the request is still
  // answered as a first SETUP.
  const Case cases[] = {
      {R"({"timingProtocol": "PTP", "isScreenMirroringSession": True})", true, {"timingPeerInfo", "eventPort", "timingPort"}, true},
      {R"({"timingProtocol": "NTP"})", true, {"eventPort", "timingPort"}, true},
      {R"({"timingProtocol": "ptp"})", true, {"eventPort", "timingPort"}, true},
      {R"({"timingProtocol": "NTP"})", false, {"eventPort", "timingPort"}, false},
      {R"({"isRemoteControlOnly": True, "timingProtocol": "PTP"})", true, {"eventPort"}, true},
      {R"({"isRemoteControlOnly": True})", false, {"eventPort"}, false},
      {R"({"isRemoteControlOnly": 1})", true, {"eventPort", "timingPort"}, true},
      {R"({"streams": {"type": 110}})", true, {"eventPort", "timingPort"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Session s;
    if (c.paired) s.pair();
    const Json reply = s.setup(py_plist(c.body));
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(keys_of(reply), c.keys);
    EXPECT_EQ(reply["eventPort"] != 0, c.event_port);
    // No row sets a media key, so NTP timing isn't started and the port stays 0.
    // AMediaKeyOnAConnectionOutsidePairingStartsNtpTiming covers the other case.
    if (reply.contains("timingPort")) EXPECT_EQ(reply["timingPort"], 0);
    if (reply.contains("timingPeerInfo")) {
      EXPECT_EQ(reply["timingPeerInfo"].dump(), R"({"Addresses":["127.0.0.1"],"ID":"127.0.0.1"})");
    }
    // The connection has to own a channel exactly when it reported a port for one.
    EXPECT_EQ(s.connection.events.has_value(), c.event_port);
  }
}

TEST(FirstSetup, UnreadableBodiesGetNoReply) {
  Session s;
  s.pair();
  // Two well-formed plists whose root is no dictionary, a binary header followed by nonsense, and
  // no body at all.
  for (const auto& body : {py_plist(R"([1, 2])"), py_plist(R"("text")"), bytes_of("bplist00garbage"), std::vector<std::uint8_t>{}}) {
    EXPECT_TRUE(s.setup(body).is_null());
  }
  // The session is paired, so a readable body would have opened a channel; a rejected one must
  // leave nothing behind.
  EXPECT_FALSE(s.connection.events);
}

// Frames of the event channel as the sender decrypts them.
std::string read_event_message(std::uint16_t port) {
  Client client(port);
  auto channel = *crypto::EncryptedChannel::create(SecretBytes(32, 0x5A), "Events-Salt", "Events-Read-Encryption-Key",
                                                   "Events-Salt", "Events-Write-Encryption-Key");
  std::string wire;
  std::string plaintext;
  // Collects frames until the header block is complete. Fifty rounds of 100 ms bound the wait to
  // about five seconds, so a silent receiver can't hang the test.
  for (int i = 0; i < 50 && plaintext.find("\r\n\r\n") == std::string::npos; ++i) {
    wire += client.read_available(100ms);
    auto frames = channel.read.decrypt(bytes_of(wire));
    // A wrong key ends the loop with a text that the caller's comparison then prints.
    if (!frames) return "undecryptable";
    plaintext += text_of(frames->plaintext);
    // Drops the frames already decrypted and keeps an incomplete tail, which the next read
    // completes. Without this the same ciphertext would be decrypted twice.
    wire.erase(0, frames->consumed);
  }
  const auto blank = plaintext.find("\r\n\r\n");
  // Sixteen is the length of the header name with its colon and space; stoul stops at the carriage
  // return after the digits.
  const auto length = std::stoul(plaintext.substr(plaintext.find("Content-Length: ") + 16));
  // The body may arrive in later frames than the headers, so reading goes on until the announced
  // length has followed the blank line.
  for (int i = 0; i < 50 && plaintext.size() < blank + 4 + length; ++i) {
    wire += client.read_available(100ms);
    auto frames = channel.read.decrypt(bytes_of(wire));
    plaintext += text_of(frames->plaintext);
    wire.erase(0, frames->consumed);
  }
  return plaintext;
}

// Retries because the listener is closed on the receiver's executor, perhaps after the call that
// caused it has returned. A try that gets through is a real connection to that port, so the check
// itself can use up a listener that takes just one.
bool tcp_port_refused(std::uint16_t port) {
  return eventually([&] {
    asio::io_context io;
    tcp::socket probe(io);
    std::error_code ec;
    probe.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    return static_cast<bool>(ec);
  });
}

TEST(FirstSetup, EachEventChannelSendsUpdateInfoFirst) {
  Session s;
  s.pair();
  // A PIN with no stored client gives 516. The secret set by pair() belongs to this connection and
  // doesn't count as a stored client.
  s.state->pin = "1234";
  auto expect_update_info = [](std::uint16_t port) {
    const std::string message = read_event_message(port);
    // rfind with start position 0 tests for a prefix without searching the whole message.
    ASSERT_EQ(message.rfind("POST /command RTSP/1.0\r\n", 0), 0u) << message;
    const Json body = py_read_plist(bytes_of(message.substr(message.find("\r\n\r\n") + 4)));
    EXPECT_EQ(body["type"], "updateInfo");
    EXPECT_EQ(body["value"]["statusFlags"], 516);
  };
  const Json first = s.setup(py_plist(R"({"timingProtocol": "PTP"})"));
  expect_update_info(first["eventPort"].get<std::uint16_t>());
  // A channel nobody connected to is closed when a newer SETUP replaces it.
  const Json second = s.setup(py_plist(R"({"timingProtocol": "PTP"})"));
  const Json third = s.setup(py_plist(R"({"timingProtocol": "PTP"})"));
  // If both replies named the same port, the refusal expected for the second would contradict the
  // working third.
  ASSERT_NE(second["eventPort"], third["eventPort"]);
  EXPECT_TRUE(tcp_port_refused(second["eventPort"].get<std::uint16_t>()));
  expect_update_info(third["eventPort"].get<std::uint16_t>());
}

TEST(FirstSetup, AnEventPortIsGivenUpWithItsConnectionOrAtTheAcceptLimit) {
  std::uint16_t port = 0;
  {
    Session s;
    s.pair();
    port = s.setup(py_plist(R"({"timingProtocol": "NTP"})"))["eventPort"].get<std::uint16_t>();
    // Port 0 would be refused as well and would prove nothing about the listener.
    ASSERT_NE(port, 0);
    // (Not probed first: a probe would be taken as the sender's connection.)
    s.connection = RaopConnection(s.state, s.state->legacy_identity);  // the control connection ends
    EXPECT_TRUE(tcp_port_refused(port));
  }

  // This half calls spawn_event_channel directly, because that allows an accept limit of 200 ms
  // instead of the one SETUP uses.
  Runtime runtime;
  tcp::acceptor listener(runtime.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  port = listener.local_endpoint().port();
  // The sender end, like the closer below, lives until the test ends, so neither is destroyed
  // before the port is checked.
  auto [sender, receiver] = util::make_unbounded_channel<Bytes>(runtime.executor());
  ListenerCloser closer =
      spawn_event_channel(std::move(listener), *crypto::EncryptedChannel::events(SecretBytes(32, 0x5A)),
                          std::move(receiver), asio::ip::make_address("127.0.0.1"), EventChannelKind::Session, 200ms);
  EXPECT_TRUE(tcp_port_refused(port)) << "nobody connected within the limit";
}

TEST(FirstSetup, AMediaKeyOnAConnectionOutsidePairingStartsNtpTiming) {
  asio::io_context io;
  // Plays the sender's timing service; its system-chosen port goes into the SETUP body.
  asio::ip::udp::socket sender_timing(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto sender_port = sender_timing.local_endpoint().port();
  // The media key is set in both rounds and just the airplay2 flag differs, so that flag alone
  // decides whether timing starts.
  for (const bool airplay2 : {true, false}) {
    Session s;
    s.connection.media_key = std::array<std::uint8_t, 16>{};
    s.connection.airplay2 = airplay2;
    const Json reply = s.setup(py_plist(R"({"timingProtocol": "NTP", "timingPort": )" + std::to_string(sender_port) + "}"));
    ASSERT_TRUE(reply.is_object());
    if (airplay2) {
      EXPECT_EQ(reply["timingPort"], 0);
      continue;
    }
    ASSERT_NE(reply["timingPort"], 0);
    // The receiver asks the sender's timing port for the time, from the port it answered.
    std::array<std::uint8_t, 64> datagram{};
    asio::ip::udp::endpoint from;
    // Without this, receive_from would block until a datagram came and eventually could never time
    // out.
    sender_timing.non_blocking(true);
    std::size_t n = 0;
    ASSERT_TRUE(eventually([&] {
      std::error_code ec;
      n = sender_timing.receive_from(asio::buffer(datagram), from, 0, ec);
      return !ec;
    }));
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(datagram[1], 0xD2);
    // The port in the reply has to be the one the query came from, since the sender answers to
    // that address.
    EXPECT_EQ(from.port(), reply["timingPort"].get<std::uint16_t>());
  }
}

TEST(SecondSetup, StreamTypesAndFailures) {
  struct Case {
    const char* streams;
    const char* reply;  // "" for no reply
  };
  // One bad entry rejects the whole request, even after a valid one, and a type must be a
  // non-negative integer, not a string. Type 130 without a seed gets a streamID but no dataPort.
  const Case cases[] = {
      {"[]", R"({"streams":[]})"},
      {R"([{"type": 200}])", R"({"streams":[{"type":200}]})"},
      {R"([{"type": 130}])", R"({"streams":[{"type":130,"streamID":1}]})"},
      {R"([{"type": 200}, "x"])", ""},
      {R"([{"type": "110"}])", ""},
      {R"([{"type": -110}])", ""},
      {R"([{"type": 110}])", ""},  // no key for the stream
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.streams);
    Session s;
    const Json reply = s.setup(py_plist(std::string(R"({"streams": )") + c.streams + "}"));
    // A missing reply maps to the empty string, which no serialised JSON value equals.
    EXPECT_EQ(reply.is_null() ? "" : reply.dump(), c.reply);
  }
}

TEST(SecondSetup, MirroringWithoutAKeyIsDeclinedAndReported) {
  Session s;
  EXPECT_TRUE(s.setup(py_plist(R"({"streams": [{"type": 110}]})")).is_null());
  // With a stream secret set, the same body, which carries no streamConnectionID, is still
  // declined, but through a different error.
  s.connection.stream_secret = SecretArray<32>{};
  EXPECT_TRUE(s.setup(py_plist(R"({"streams": [{"type": 110}]})")).is_null());
  std::lock_guard lock(s.errors->mutex);
  // Each declined SETUP reports exactly once. The first message is compared in full and the second
  // just by its category.
  ASSERT_EQ(s.errors->errors.size(), 2u);
  EXPECT_EQ(s.errors->errors[0], "crypto error: AES error: video stream key derivation: no encryption keys available");
  EXPECT_NE(s.errors->errors[1].find("crypto error: "), std::string::npos);
}

TEST(SecondSetup, MirroringWithoutAVideoHandlerAnswersAPortNobodyServes) {
  Session s;
  // Here the key comes from the slot shared by the whole receiver, while the NTP test sets
  // media_key on the connection itself.
  s.state->shared_media_key->value = std::array<std::uint8_t, 16>{};
  const Json reply = s.setup(py_plist(R"({"streams": [{"type": 110, "streamConnectionID": 5}]})"));
  ASSERT_TRUE(reply.is_object());
  const auto port = reply["streams"][0]["dataPort"].get<std::uint16_t>();
  EXPECT_NE(port, 0);
  Client client(port);
  // SETUP succeeds and names a port although there is no video handler; the sender learns of it
  // when the connection fails.
  EXPECT_FALSE(client.connected());
}

TEST(SecondSetup, RemoteControlDataChannelTakesOneConnectionAndClosesIt) {
  Session s;
  const Json reply = s.setup(py_plist(R"({"streams": [{"type": 130, "seed": 77}]})"));
  ASSERT_TRUE(reply.is_object());
  // The seed in the request is what adds dataPort; the type 130 row in StreamTypesAndFailures has
  // none and stops at streamID.
  EXPECT_EQ(keys_of(reply["streams"][0]), (std::vector<std::string>{"type", "streamID", "dataPort"}));
  const auto port = reply["streams"][0]["dataPort"].get<std::uint16_t>();
  Client first(port);
  ASSERT_TRUE(first.connected());
  bool closed = false;
  first.read_until_closed(5s, &closed);
  EXPECT_TRUE(closed);
  // Polled, since the listener may go away slightly after the first connection is closed.
  EXPECT_TRUE(eventually([&] { return !Client(port).connected(); }));
}

TEST(PlistValues, IntegersCountOnlyInTheirRange) {
  // The text is a Python expression, which is why powers and True can appear in these bodies.
  const auto body = py_plist(R"({"neg": -1, "top": 2**64 - 1, "half": 2**63, "small": 5, "text": "5"})");
  const auto dict = plist::parse_dict(body);
  ASSERT_TRUE(dict);
  EXPECT_EQ(plist::get_uint(dict.get(), "neg"), std::nullopt);
  EXPECT_EQ(plist::get_uint(dict.get(), "top"), 18446744073709551615ull);
  EXPECT_EQ(plist::get_uint(dict.get(), "small"), 5u);
  EXPECT_EQ(plist::get_uint(dict.get(), "text"), std::nullopt);
  // The stream connection id: signed 64-bit, used as its bit pattern.
  EXPECT_EQ(plist::get_int64_bits(dict.get(), "neg"), 18446744073709551615ull);
  // 2**63 is one more than the largest signed 64-bit value, so it has no signed form and is
  // refused, whereas -1 is accepted and read as 2**64 - 1.
  EXPECT_EQ(plist::get_int64_bits(dict.get(), "half"), std::nullopt);
  EXPECT_EQ(plist::get_int64_bits(dict.get(), "top"), std::nullopt);
  EXPECT_EQ(plist::get_int64_bits(dict.get(), "small"), 5u);
}

TEST(BindAddress, LinkLocalIpv6BecomesTheWildcard) {
  // Link-local addresses share their first ten bits, which covers fe80 to febf. So febf::1 is the
  // top of the range, and fec0::1 lies just outside it and is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.1.20", "192.168.1.20"}, {"fe80::1", "::"},      {"febf::1", "::"},
      {"fec0::1", "fec0::1"},           {"2001:db8::5", "2001:db8::5"}, {"::ffff:127.0.0.1", "::ffff:127.0.0.1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(net::bind_addr_for(asio::ip::make_address(in)).to_string(), out) << in;
}

// The request server with a receiver that takes mirroring, the stream key in the
// receiver's shared slot.
struct MirroringReceiver {
  // The video handler is created by its member initialiser before this body runs, and the server
  // takes the state declared ahead of it. Both handler and key are in place before a test starts
  // the server.
  MirroringReceiver() : state(make_receiver_state()), server(state) {
    state->executor = runtime.executor();
    state->video_handler = video;
    state->shared_media_key->value = secret;
    server.bind_addrs = {asio::ip::make_address("127.0.0.1")};
    server.port = 0;
  }
  std::string setup(Client& client, const std::vector<std::uint8_t>& body, int cseq) {
    std::string head = "SETUP rtsp://127.0.0.1/4242 RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
                       "\r\nContent-Type: application/x-apple-binary-plist\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n";
    // The plist is binary and may contain zero bytes; appending it as a std::string keeps them
    // because the length is carried along.
    EXPECT_TRUE(client.send(head + text_of(body)));
    return client.read_reply();
  }
  // A fixed key that the mirroring test also reads, to derive the stream key on the sender's side.
  std::array<std::uint8_t, 16> secret{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                      0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
  Runtime runtime;
  std::shared_ptr<RecordingVideoHandler> video = std::make_shared<RecordingVideoHandler>();
  std::shared_ptr<RaopShared> state;
  net::HttpServer server;
};

TEST(Mirroring, AnFfmpegClipArrivesByteForByteThroughTheDataPort) {
  TempDir dir;
  const Clip clip = make_clip(dir);
  ASSERT_FALSE(clip.avcc.empty()) << "ffmpeg with libx264 is needed";
  // More than 20 samples are needed for the extra packets at positions 10 and 20 to be sent at
  // all.
  ASSERT_GE(clip.samples.size(), 80u);
  // Capturing starts before the receiver does, so the line logged at the end of the stream can't
  // be missed.
  CapturedLog capture("tidewheel::raop::video_stream");

  MirroringReceiver r;
  const auto port = r.server.start_on(r.runtime.executor());
  ASSERT_TRUE(port);
  Client control(*port);
  const Json session = py_read_plist(body_of(
      r.setup(control, py_plist(R"({"isScreenMirroringSession": True, "timingProtocol": "NTP"})"), 1)));
  ASSERT_TRUE(session.is_object());
  // -1 as the id: the key is derived from its unsigned pattern.
  const Json streams = py_read_plist(
      body_of(r.setup(control, py_plist(R"({"streams": [{"type": 110, "streamConnectionID": -1}]})"), 2)));
  ASSERT_TRUE(streams.is_object()) << streams;
  ASSERT_EQ(keys_of(streams["streams"][0]), (std::vector<std::string>{"type", "dataPort"}));
  Client data(streams["streams"][0]["dataPort"].get<std::uint16_t>());
  ASSERT_TRUE(data.connected());

  // The unsigned reading of -1, the same id that the second SETUP announced. Any other id would
  // give a key that turns the samples into noise.
  const auto key_iv = crypto::derive_stream_key_iv(r.secret, 18446744073709551615ull);
  // One cipher serves the whole stream, so samples are encrypted in the order they are sent.
  SenderCipher cipher(key_iv.key.data(), key_iv.iv.data());
  std::vector<SeenPacket> expected;
  std::vector<std::uint8_t> wire;
  auto add = [&](std::uint8_t type, std::uint64_t timestamp, std::vector<std::uint8_t> payload) {
    const auto kind = type == 0 ? PacketKind::payload() : type == 1 ? PacketKind::avcc() : type == 5 ? PacketKind::plist() : PacketKind::other(type);
    // Recorded before the cipher changes the payload in place, because the handler is expected to
    // receive the decrypted bytes.
    expected.push_back({static_cast<std::uint8_t>(kind.tag()), kind.code(), timestamp, payload});
    const auto header = mirror_header(static_cast<std::uint32_t>(payload.size()), type, timestamp);
    // Just type 0 is encrypted; the codec configuration, plists and unknown types travel as they
    // are.
    if (type == 0) cipher.apply(payload);
    wire.insert(wire.end(), header.begin(), header.end());
    wire.insert(wire.end(), payload.begin(), payload.end());
  };
  // Timestamps in the header as a sender writes them: 32.32 fixed-point seconds.
  auto stamp = [](std::int64_t pts) { return (static_cast<std::uint64_t>(pts) << 32) / 15360 + (1ull << 40); };
  // The codec configuration goes ahead of the first sample. In stamp a second is 15360 ticks: pts
  // 15360 gives 2^32, one second, and the added 2^40 is 256 seconds, so the result reads 257
  // seconds.
  add(1, stamp(0), clip.avcc);
  for (std::size_t i = 0; i < clip.samples.size(); ++i) {
    if (i == 10) add(5, stamp(clip.samples[i].pts), py_plist(R"({"timestamp": 1, "value": "sender state"})"));
    // A type without a meaning of its own still has to reach the handler with its number. Neither
    // this packet nor the plist may advance the receiver's cipher, or the samples after it would
    // decrypt wrongly.
    if (i == 20) add(2, stamp(clip.samples[i].pts), {0xDE, 0xAD, 0xBE, 0xEF});
    add(0, stamp(clip.samples[i].pts), clip.samples[i].data);
  }
  // Sent in uneven pieces, so headers and payloads straddle reads.
  for (std::size_t at = 0; at < wire.size(); at += 1000) {
    // The first piece is 1000 bytes; the next starts at 1000, and 1000 % 77 is 76, so it has 1076
    // and the third starts at 2076. The last is cut to what remains.
    const std::size_t n = std::min<std::size_t>(1000 + at % 77, wire.size() - at);
    ASSERT_TRUE(data.send(std::vector<std::uint8_t>(wire.begin() + at, wire.begin() + at + n)));
    // Together with the loop's own step of 1000 this advances by n. For a short last piece the
    // unsigned difference wraps, and adding 1000 wraps it back to the end of the data.
    at += n - 1000;
  }
  ASSERT_TRUE(eventually([&] { return r.video->log->count() == expected.size(); }, 20s));
  data.close();
  ASSERT_TRUE(eventually([&] { return r.video->log->ends.load() == 1; }));
  // Leaves time for a second end notification to show up, which the count below would catch.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(r.video->log->ends.load(), 1);
  EXPECT_EQ(r.video->log->sessions.load(), 1);
  {
    std::lock_guard lock(r.video->log->mutex);
    ASSERT_EQ(r.video->log->packets.size(), expected.size());
    // Compares type, code, timestamp and payload in sending order, and stops at the first packet
    // that differs.
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(r.video->log->packets[i], expected[i]) << "packet " << i;
  }
  // The reason is eof because the test closed the data socket between packets.
  EXPECT_TRUE(capture.contains("Video stream ended reason=eof packets=" + std::to_string(expected.size()))) << capture.text();
  r.server.stop();
}

}  // namespace
}  // namespace tidewheel::raop
