/*
 * Builds receivers through RaopServerBuilder and checks what they refuse, how they identify
 * themselves and what they advertise. Most tests stop at build and read service_info, which needs
 * no listener; the last one starts a server on loopback and talks to it. The identity tests
 * compare separate servers, with or without a common pairing store, to show what is derived from
 * the address and what comes from the store. The record tests compare whole TXT records as text,
 * so a change of order fails too.
 */
#include "tidewheel/raop/server.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "support/loopback.hpp"
#include "support/receiver_state.hpp"
#include "support/tools.hpp"

namespace tidewheel::raop {
namespace {

using namespace tw_test;

// Tests never advertise on the machine's network, nor take the PTP ports.
class RaopServerTest : public ::testing::Test {
 protected:
  // Set before a test builds its first server, overwriting whatever the environment held, and left
  // in place afterwards.
  void SetUp() override {
    ::setenv("CI", "1", 1);
    ::setenv("TIDEWHEEL_NO_PTP", "1", 1);
  }
};

// Gives success a text of its own, so one string comparison covers both outcomes and a failure
// prints the actual error.
std::string error_text(const Result<RaopServer>& r) { return r ? "built" : r.error().to_string(); }

// Most cases break one rule. Two break a pair of rules, and the expected error tells which is
// checked first: the connection limit before the password, the codecs before the encryption.
TEST_F(RaopServerTest, BuildChecksInOrder) {
  const auto audio = std::make_shared<NullAudio>();
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas can capture nothing and create their arguments
    // themselves.
    RaopServerBuilder (*make)();
    TidewheelError expected;
  };
  const std::string long_password(65, 'p');
  const Case cases[] = {
      {"no connections first", [] { return RaopServer::builder().max_connections(0).password(std::string(65, 'p')); },
       ServerError{ServerError::MaxClients{0}}},
      {"65-byte password", [] { return RaopServer::builder().password(std::string(65, 'p')); },
       ServerError{ServerError::InvalidPasswordLength{65}}},
      {"AP1 option in AP2 mode",
       [] { return RaopServer::builder().ap1_encryption({Ap1Encryption::Rsa}); },
       ServerError{ServerError::InvalidConfig{"AP1 advertisement options require AirPlayMode::AirPlay1"}}},
      {"empty codecs before bad encryption",
       [] {
         return RaopServer::builder().mode(AirPlayMode::AirPlay1).ap1_codecs({}).ap1_encryption(
             {Ap1Encryption::None, Ap1Encryption::None});
       },
       ServerError{ServerError::InvalidConfig{"AP1 codec advertisement cannot be empty"}}},
      {"duplicate codecs",
       [] { return RaopServer::builder().mode(AirPlayMode::AirPlay1).ap1_codecs({Ap1Codec::Alac, Ap1Codec::Alac}); },
       ServerError{ServerError::InvalidConfig{"AP1 codec advertisement contains duplicates"}}},
      {"empty encryption",
       [] { return RaopServer::builder().mode(AirPlayMode::AirPlay1).ap1_encryption({}); },
       ServerError{ServerError::InvalidConfig{"AP1 encryption advertisement cannot be empty"}}},
      {"duplicate encryption",
       [] {
         return RaopServer::builder().mode(AirPlayMode::AirPlay1).ap1_encryption(
             {Ap1Encryption::Rsa, Ap1Encryption::Rsa});
       },
       ServerError{ServerError::InvalidConfig{"AP1 encryption advertisement contains duplicates"}}},
      {"5-byte hardware address", [] { return RaopServer::builder().hardware_address(Bytes(5, 1)); },
       ServerError{ServerError::InvalidHardwareAddress{5}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(c.make().build(audio)), c.expected.to_string()) << c.what;
  }
  // The length limit is inclusive: 64 bytes pass where 65 were refused.
  EXPECT_EQ(error_text(RaopServer::builder().password(std::string(64, 'p')).build(audio)), "built");
  auto ap1 = RaopServer::builder()
                 .mode(AirPlayMode::AirPlay1)
                 .ap1_codecs({Ap1Codec::Pcm, Ap1Codec::AacEld})
                 .ap1_encryption({Ap1Encryption::Rsa, Ap1Encryption::None})
                 .build(audio);
  ASSERT_TRUE(ap1);
  const auto info = ap1->service_info();
  // The codes follow the order given to the builder and are not sorted: Pcm and AacEld give 0,3,
  // while Rsa and None give 1,0.
  EXPECT_EQ(net::AirPlayServiceInfo::find(info.raop_txt, "cn"), "0,3");
  EXPECT_EQ(net::AirPlayServiceInfo::find(info.raop_txt, "et"), "1,0");
  EXPECT_TRUE(info.airplay_txt.empty());
}

// Two servers with the same address must share the public identifier but not the key, since the
// identifier comes from the address and the key from the identity.
TEST_F(RaopServerTest, IdentityFollowsTheHardwareAddress) {
  const auto audio = std::make_shared<NullAudio>();
  const Bytes address = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  auto first = RaopServer::builder().hardware_address(address).build(audio);
  auto second = RaopServer::builder().hardware_address(address).build(audio);
  ASSERT_TRUE(first && second);

  // Computed apart from the library.
  const auto expected = run_command(
      "python3 -c \"import hashlib; d=bytearray(hashlib.sha256(bytes.fromhex('021a2b3c4d5e')).digest()[:16]); "
      "d[6]=(d[6]&0x0F)|0x40; d[8]=(d[8]&0x3F)|0x80; h=d.hex(); "
      "print('-'.join([h[0:8],h[8:12],h[12:16],h[16:20],h[20:32]]))\"");
  // The script takes the first 16 bytes of the SHA-256 of the address, then sets the version
  // nibble to 4 in byte 6 and the variant bits to 10 in byte 8, as a UUID has them.
  ASSERT_EQ(expected.status, 0);
  // 32 hex digits and 4 hyphens make 36 characters; the cut drops the newline that print adds.
  const std::string pi = expected.output.substr(0, 36);
  EXPECT_EQ(first->public_identifier(), pi);
  EXPECT_EQ(second->public_identifier(), pi);
  EXPECT_EQ(first->device_id(), "02:1a:2b:3c:4d:5e");

  const auto a = first->service_info();
  const auto b = second->service_info();
  EXPECT_EQ(a.raop_name, "021A2B3C4D5E@Tidewheel");
  EXPECT_EQ(net::AirPlayServiceInfo::find(a.airplay_txt, "pi"), pi);
  EXPECT_EQ(net::AirPlayServiceInfo::find(a.airplay_txt, "gid"), pi);
  EXPECT_EQ(net::AirPlayServiceInfo::find(a.airplay_txt, "deviceid"), "02:1a:2b:3c:4d:5e");
  // A new identity per build with the default store.
  EXPECT_NE(net::AirPlayServiceInfo::find(a.raop_txt, "pk"), net::AirPlayServiceInfo::find(b.raop_txt, "pk"));
  EXPECT_TRUE(std::regex_match(*net::AirPlayServiceInfo::find(a.raop_txt, "pk"), std::regex("[0-9a-f]{64}")));
}

TEST_F(RaopServerTest, RandomAddressesAreLocallyAdministeredUnicast) {
  const auto audio = std::make_shared<NullAudio>();
  auto a = RaopServer::builder().build(audio);
  auto b = RaopServer::builder().build(audio);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->hardware_address(), b->hardware_address());
  for (const auto* s : {&*a, &*b}) {
    ASSERT_EQ(s->hardware_address().size(), 6u);
    // The lowest bit marks a multicast address and must be clear; the next marks a locally
    // administered one and must be set. A first byte of 0x5e passes, as 0x5e & 0x03 is 0x02.
    EXPECT_EQ(s->hardware_address()[0] & 0x03, 0x02);
  }
}

// Remembers the identity seed and whether anything was ever paired, but no client key: get finds
// nothing even after put. The store interface is const, hence the mutable fields.
class SavingStore final : public PairingStore {
 public:
  std::optional<Ed25519PublicKey> get(const std::string&) const override { return std::nullopt; }
  void put(const std::string&, const Ed25519PublicKey&) const override { paired = true; }
  void remove(const std::string&) const override {}
  bool has_any_pairing() const override { return paired; }
  std::optional<IdentitySeed> load_identity() const override { return saved; }
  void save_identity(const IdentitySeed& seed) const override { saved = seed; }
  mutable std::optional<IdentitySeed> saved;
  mutable bool paired = false;
};

// Three servers share one store. The first build finds no identity and saves one, and the second
// loads it, so both advertise the same key.
TEST_F(RaopServerTest, StoreKeepsTheIdentityAndDrivesTheStatusFlags) {
  const auto audio = std::make_shared<NullAudio>();
  auto store = std::make_shared<SavingStore>();
  auto first = RaopServer::builder().pairing_store(store).pin("1234").password("pw").build(audio);
  auto second = RaopServer::builder().pairing_store(store).pin("1234").build(audio);
  auto no_pin = RaopServer::builder().pairing_store(store).build(audio);
  ASSERT_TRUE(first && second && no_pin);
  using net::AirPlayServiceInfo;
  EXPECT_EQ(AirPlayServiceInfo::find(first->service_info().raop_txt, "pk"),
            AirPlayServiceInfo::find(second->service_info().raop_txt, "pk"));
  EXPECT_EQ(AirPlayServiceInfo::find(first->service_info().raop_txt, "sf"), "0x204");
  EXPECT_EQ(AirPlayServiceInfo::find(first->service_info().raop_txt, "pw"), "true");
  EXPECT_EQ(AirPlayServiceInfo::find(first->service_info().airplay_txt, "pw"), "true");
  EXPECT_EQ(AirPlayServiceInfo::find(second->service_info().airplay_txt, "pw"), "false");
  // Comes after the builds on purpose: the flags go from 0x204 to 0x604 on a server that already
  // exists, so service_info must ask the store when called. The server with neither PIN nor
  // password stays at 0x4.
  store->put("client", {});
  EXPECT_EQ(AirPlayServiceInfo::find(first->service_info().airplay_txt, "flags"), "0x604");
  EXPECT_EQ(AirPlayServiceInfo::find(no_pin->service_info().airplay_txt, "flags"), "0x4");
}

TEST(AirPlayServiceInfo, RecordsInTheirOrder) {
  const Bytes address = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  const auto info = net::AirPlayServiceInfo::new_airplay2("Room", 7000, address, false, "pk", "pi", false, true);
  // Joins the entries in record order, so the comparison covers order as well as content.
  auto keys = [](const net::TxtRecord& r) {
    std::string out;
    for (const auto& [k, v] : r) out += k + "=" + v + ";";
    return out;
  };
  EXPECT_EQ(keys(info.raop_txt),
            "cn=0,1;da=true;et=0,3,5;pw=false;ft=0x527FFEE6,0x0;fv=77.40.00;sf=0x4;md=0,1,2;am=AppleTV2,1;pk=pk;"
            "tp=TCP,UDP;vn=65537;vs=366.0;ov=15.6;");
  EXPECT_EQ(keys(info.airplay_txt),
            "acl=0;btaddr=00:00:00:00:00:00;deviceid=02:1a:2b:3c:4d:5e;features=0x527FFEE6,0x0;flags=0x4;pw=false;"
            "gid=pi;igl=0;gcgl=0;model=AppleTV2,1;protovers=1.1;pi=pi;pk=pk;srcvers=366.0;osvers=15.6;vv=2;"
            "fv=77.40.00;");
  EXPECT_EQ(info.raop_name, "021A2B3C4D5E@Room");
  EXPECT_EQ(info.airplay_name, "Room");
  EXPECT_EQ(info.port, 7000);

  // The defaults of Ap1Advertisement give cn=0,1 and et=0. The password argument is true here,
  // which shows as pw=true.
  const auto ap1 = net::AirPlayServiceInfo::new_with_ap1_advertisement("Room", 7000, address, true, Ap1Advertisement{});
  EXPECT_EQ(keys(ap1.raop_txt),
            "txtvers=1;ch=2;cn=0,1;et=0;sv=false;da=true;sr=44100;ss=16;pw=true;vn=3;tp=TCP,UDP;md=0,1,2;vs=130.14;"
            "sm=false;ek=1;");
}

TEST_F(RaopServerTest, PortZeroAdvertisesTheBoundPortAndStopEndsTheListener) {
  // Declared before the server so that it is destroyed after it, as the server runs on its
  // executor.
  Runtime runtime;
  auto built = RaopServer::builder()
                   .port(0)
                   .bind_addrs({asio::ip::make_address("127.0.0.1")})
                   .build(std::make_shared<NullAudio>());
  ASSERT_TRUE(built);
  RaopServer server = std::move(*built);
  ASSERT_TRUE(server.start_on(runtime.executor()));
  // Port 0 lets the system choose a free port, so the advertised port has to be the one actually
  // bound.
  ASSERT_NE(server.bound_port(), 0);
  EXPECT_EQ(server.service_info().port, server.bound_port());
  {
    Client client(server.bound_port());
    ASSERT_TRUE(client.send("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
    EXPECT_NE(client.read_reply().find("RTSP/1.0 200 OK"), std::string::npos);
  }
  // Read while the server runs, so the probe at the end does not depend on what bound_port returns
  // after the stop.
  const auto port = server.bound_port();
  server.stop_now();
  // A second stop must do no harm.
  server.stop_now();
  EXPECT_FALSE(server.running());
  // The listener may take a moment to close, so new connections are tried until one fails.
  EXPECT_TRUE(eventually([&] { return !Client(port).connected(); }));
}

}  // namespace
}  // namespace tidewheel::raop
