// The SRP-6a server against the published test vectors (1024-bit group, SHA-1),
// the pair-setup group against OpenSSL's copy of the 3072-bit prime, and
// pair-setup's two number forms against independently computed vectors.
#include "crypto/srp.hpp"

#include <gtest/gtest.h>

#include "crypto/pair_setup.hpp"
#include "crypto/pairing_homekit.hpp"
#include "crypto/tlv.hpp"
#include "support/tools.hpp"

namespace tidewheel::crypto::srp {
namespace {

using tw_test::hex;
using tw_test::to_hex;

// Checks the pairing arithmetic at two levels. Group and Server get a fixed private value, so each
// intermediate number can be compared digit for digit; SrpServer is then taken through the
// messages of a pair-setup exchange. There the tests play the sender: they compute A from the
// vector's private value and hand over its stored proof. The calls follow the protocol,
// process_m1, then process_m3, then build_m4, with build_m2 read in between where B is checked.
constexpr std::string_view kPrime1024 =
    "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692C6E0E0D5D8E250B98BE4"
    "8E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9A"
    "FD5138FE8376435B9FC61D2FC0EB06E3";

// Reads the digits as a big-endian number. The null argument makes OpenSSL allocate the result,
// which the returned pointer then owns.
ossl::BignumPtr number(std::string_view hex_digits) {
  const auto bytes = hex(hex_digits);
  return ossl::BignumPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// Prints without leading zero bytes, the way the expected values below are written.
std::string hex_of(const BIGNUM* n) { return to_hex(unpadded(n)); }

TEST(Srp, PublishedVectorsWithSha1AndThe1024BitGroup) {
  // 128 bytes is the width of a 1024-bit number, the length to which this group pads.
  auto group = Group::create(kPrime1024, 2, Digest::Sha1, 128);
  ASSERT_TRUE(group);
  const auto salt = hex("BEB25379 D1A8581E B5A72767 3A2441EE");
  const auto b = number("E487CB59 D31AC550 471E81F0 0F6928E0 1DDA08E9 74A004F4 9E61F5D1 05284D20");
  const auto a_public = number(
      "61D5E490 F6F1B795 47B0704C 436F523D D0E560F0 C64115BB 72557EC4 4352E890 3211C046 92272D8B 2D1A5358 A2CF1B6E"
      "0BFCF99F 921530EC 8E393561 79EAE45E 42BA92AE ACED8251 71E1E8B9 AF6D9C03 E1327F44 BE087EF0 6530E69F 66615261"
      "EEF54073 CA11CF58 58F0EDFD FE15EFEA B349EF5D 76988A36 72FAC47B 0769447B");
  // The private value is passed in, not drawn at random; without that the public value and
  // everything derived from it would change on each run.
  auto server = Server::create(*group, salt, "alice", "password123", b.get());
  ASSERT_TRUE(server) << server.error().to_string();

  // The checks follow the order of dependence: the multiplier and verifier feed the public value,
  // and the scrambler feeds the premaster. The first one to fail therefore points at the step that
  // went wrong.
  EXPECT_EQ(hex_of(server->multiplier()), "7556aa045aef2cdd07abaf0f665c3e818913186f");
  EXPECT_EQ(hex_of(server->verifier()),
            "7e273de8696ffc4f4e337d05b4b375beb0dde1569e8fa00a9886d8129bada1f1822223ca1a605b530e379ba4729fdc59f105b478"
            "7e5186f5c671085a1447b52a48cf1970b4fb6f8400bbf4cebfbb168152e08ab5ea53d15c1aff87b2b9da6e04e058ad51cc72bfc9"
            "033b564e26480d78e955a5e29e7ab245db2be315e2099afb");
  EXPECT_EQ(hex_of(server->public_value()),
            "bd0c61512c692c0cb6d041fa01bb152d4916a1e77af46ae105393011baf38964dc46a0670dd125b95a981652236f99d9b681cbf8"
            "7837ec996c6da04453728610d0c6ddb58b318885d7d82c7f8deb75ce7bd4fbaa37089e6f9c6059f388838e7a00030b331eb76840"
            "910440b1b27aaeaeeb4012b7d7665238a8e3fb004b117b58");
  // Depends on both public numbers, so it can be computed just after A is known.
  EXPECT_EQ(hex_of(server->scrambler(a_public.get()).get()), "ce38b9593487da98554ed47d70a7ae5f462ef019");
  auto premaster = server->premaster(a_public.get());
  ASSERT_TRUE(premaster);
  EXPECT_EQ(hex_of(premaster->get()),
            "b0dc82babcf30674ae450c0287745e7990a3381f63b387aaf271a10d233861e359b48220f7c4693c9ae12b0a6f67809f0876e2d0"
            "13800d6c41bb59b6d5979b5c00a172b4a2a5903a0bdcaf8a709585eb2afafa8f3499b200210dcc1f10eb33943cd67fc88a2f39a4"
            "be5bec4ec0a3212dc346d7e474b29ede8a469ffeca686e5a");
}

TEST(Srp, PairSetupGroupIsTheRfc3526Prime) {
  auto group = pair_setup_group();
  ASSERT_TRUE(group);
  // The reference comes from OpenSSL's own table, so a mistyped digit in the project's prime can't
  // go unnoticed.
  ossl::BignumPtr reference(BN_get_rfc3526_prime_3072(nullptr));
  EXPECT_EQ(BN_cmp(group->prime(), reference.get()), 0);
  EXPECT_TRUE(BN_is_word(group->generator(), 5));
  EXPECT_EQ(group->digest(), Digest::Sha512);
  // 3072 bits are 384 bytes, the width that the zero-filled number form uses.
  EXPECT_EQ(group->pad_length(), 384u);
  // k of the production group is the pairing helpers' hash of the padded N and g.
  auto server = pair_setup_server("3939");
  ASSERT_TRUE(server);
  // Computed by a separate helper, so the server's multiplier and the pairing code can't drift
  // apart unnoticed.
  const auto k = h_nn_pad(group->prime(), group->generator());
  EXPECT_EQ(BN_cmp(server->multiplier(), k.get()), 0);
  EXPECT_EQ(server->salt().size(), 16u);
}

TEST(Srp, RefusesAnANumberThatIsAMultipleOfN) {
  auto server = pair_setup_server("3939");
  ASSERT_TRUE(server);
  ossl::BignumPtr zero(BN_new());
  BN_zero(zero.get());
  // Zero, N and twice N all leave no remainder modulo N. For such an A the shared secret would be
  // zero whatever the password, so premaster has to return an error instead of a number.
  ossl::BignumPtr twice_n(BN_new());
  BN_lshift1(twice_n.get(), server->group().prime());
  for (const BIGNUM* a : {static_cast<const BIGNUM*>(zero.get()), server->group().prime(),
                          static_cast<const BIGNUM*>(twice_n.get())}) {
    auto premaster = server->premaster(a);
    ASSERT_FALSE(premaster);
    EXPECT_EQ(premaster.error().to_string(), "crypto error: pairing handshake failed: A mod N is zero");
  }
}

TEST(Srp, GroupRejectsDigitsThatAreNoOddNumber) {
  // "12G4" begins with valid digits, so a parser that stops at the first bad one must not pass it.
  // "10" is well-formed hex but means 16, which is even and so can't be the odd prime.
  for (std::string_view digits : {"", "XYZ", "12G4", "10"}) {
    auto group = Group::create(digits, 2, Digest::Sha1, 128);
    ASSERT_FALSE(group) << digits;
    EXPECT_EQ(group.error().to_string(), "crypto error: pairing handshake failed: Failed to parse N");
  }
}

TEST(Srp, PadsToTheGroupLengthAndLeavesLongerNumbersWhole) {
  auto group = Group::create(kPrime1024, 2, Digest::Sha1, 128);
  ASSERT_TRUE(group);
  const auto five = number("05");
  // A single byte has to come out as 127 zero bytes followed by 5.
  const auto padded = group->pad(five.get());
  ASSERT_EQ(padded.size(), 128u);
  EXPECT_EQ(padded.back(), 5);
  EXPECT_EQ(padded.front(), 0);
  // 258 digits make 129 bytes, one more than the group's width. Cutting the number down would
  // silently change its value.
  const auto wide = number(std::string(129 * 2, 'a'));
  EXPECT_EQ(group->pad(wide.get()).size(), 129u);
}


// Pair-setup's proof and session key against vectors computed independently
// (Python's integers and hashlib), salt 00..0f, password "3939", for fixed a and
// b. A sender may hash A, B and S without leading zeros or zero-filled to 384
// bytes; the two forms differ exactly when one of them has a leading zero byte,
// and either is accepted, answered and keyed in its own form.
struct FormVector {
  const char* what;
  const char* a;  // the sender's private value
  const char* b;  // the receiver's private value
  bool a_short;   // A has a leading zero byte in its 384-byte form
  // The same property for B, which the receiver computes. A short S has no flag, since it can't be
  // seen in the messages.
  bool b_short;
  struct Form {
    const char* key;
    const char* client_proof;
    const char* server_proof;
  };
  // The results when A, B and S are hashed without leading zero bytes; the next member holds those
  // for the 384-byte form.
  Form unpadded;
  Form zero_filled;
};

// With no short number the two forms are identical. A short A or B changes just the proofs and
// leaves the key as it was, so the scrambler uses the same form of A and B in both. A short S, in
// the last row, changes the key too and with it both proofs.
const FormVector kFormVectors[] = {
      {"no number with a leading zero byte", "a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5",
       "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a",
       false, false,
       {"b01d8fd8874cbe66933c5e2824900031be547bb93023969b7dc5ce4b9889be43639d5260632513beab6a1cbdfdf24fd8d37e8f56e37b1d2ff6967d9baa85e9f5",
        "fc811a507d1ff9b8bbe34fa1f05f83bd58348cf2e906d51faf3edbff92fce0332a1184a36bcdd6e43489bf592d72893551ae35f289c8c70ca679d2603144c95b",
        "bbf035e40a694e45e813552fecd4d83f022b99d1e09b289093bde059534f0645ebf89fcd5629ad44556ba61ce42f514c11e77d1d91c1652fa852dbe07e0bc112"},
       {"b01d8fd8874cbe66933c5e2824900031be547bb93023969b7dc5ce4b9889be43639d5260632513beab6a1cbdfdf24fd8d37e8f56e37b1d2ff6967d9baa85e9f5",
        "fc811a507d1ff9b8bbe34fa1f05f83bd58348cf2e906d51faf3edbff92fce0332a1184a36bcdd6e43489bf592d72893551ae35f289c8c70ca679d2603144c95b",
        "bbf035e40a694e45e813552fecd4d83f022b99d1e09b289093bde059534f0645ebf89fcd5629ad44556ba61ce42f514c11e77d1d91c1652fa852dbe07e0bc112"}},
      {"A with a leading zero byte", "a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5aa91",
       "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a",
       true, false,
       {"c9863118db61d6917f85c08ae482ae49e4ac23e43a4f9f7defd26ae2b0a1371f9863aa4c24225ee2a5fba018b5fa8417f45b0e932d27919ad477e697c77802c1",
        "dfc6ac42797b94d8826e97f68ef32d6df195fda3ee08fefa4055ba6d80f63e9adcc43dd4a055290b43554fab6f17cefe1924f029c0ff4e332f80df99e3f4cf32",
        "89dffd18ec9fad259868e2d119e8794363c81dc352406f6e6bad4d9ab4e28d2681846dfe03d1a2d0b045ebd793cf14523a8007b8ea93dbf42293b038fdb3818f"},
       {"c9863118db61d6917f85c08ae482ae49e4ac23e43a4f9f7defd26ae2b0a1371f9863aa4c24225ee2a5fba018b5fa8417f45b0e932d27919ad477e697c77802c1",
        "b4f40582e4dcb728dacc7e4c3c26c475ed0df8ba0a497ac873d0efa4b8b5d162df54cd4c94c12bfd86ce6dff725268cb1c7e98452d1a3bd1e1766adc19d88f3e",
        "64b6114979435975fd43f0082a87effec856d694bb13ef3ed68d5eddb2dd194fee7c055e56cfb713fe00e0bf72a8dfc2d1bde2b6c82bd90c074de6ddd2fa2eb1"}},
      {"B with a leading zero byte", "a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5",
       "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5c7e",
       false, true,
       {"1f3a7ba7a25148b86e9bd8af108632879940d590d08e3f692971b7cc878d0b71a56fe81c36569056f8896183a6905c79dcbba38320dfaba054cb239f4dfacfd7",
        "bd5922311a4a30d6c0452c18476662fedf0e800c58053ae76f3baa70cb144ef16ab15a33627f281474bae51c020b6760a3e5255dc18b14a7df683502a4261f52",
        "d065b8480af0346ab21783a8ec930ed6cb16be05bcd432451e44951d423ef9891107c0cedc06617cf1ee6985a19b4bea2e9aa78e7eb9e6ec4e9d645503577d49"},
       {"1f3a7ba7a25148b86e9bd8af108632879940d590d08e3f692971b7cc878d0b71a56fe81c36569056f8896183a6905c79dcbba38320dfaba054cb239f4dfacfd7",
        "e44119d568a16526ed1f76a1e297854dff7b23b17d02cfc88b4c4dfb6a38393853cea4399ea0f0c5bd7e906853cf7033b79c1028b6cb1bc5c9849401ef296a74",
        "32885fdd2f691d3b198109d767309cbd7b6666f9116497f8dd35691a41366cf3d624fbd808be87abc2ceabc3ac116611bfce3c333cbd6f0cc3126e7e2b3949e2"}},
      {"S with a leading zero byte", "a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5ab07",
       "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a",
       false, false,
       {"0cddbc73fac2375b5eb1c007900dd3e9a51bd7bfe8c57e2ae1429c36f4fb60d4b1704c6573d7a1b3716d48b7d6ec817127f9bcbe7e08b763b8a9e0c86f976275",
        "2475899d7ae699bcb9117e953ef0bc572e46e4aaf34d72993346e2ee4a328b20c55964c9e6ea33908eaaaaa262432c56512ac534b0b34fe2f333ffc798acb1de",
        "bdb6967ff5e3e606d269afd104089382c6d0caa2cec9f0c4e0ad8e0e1e6ccd20a0c660cd1de0792db6d53ee6916f310157984402c415670e7924ad8b8c8cd343"},
       {"6397c9d82cd4e2d883025dd9d6704567135cda6b5f34845756f9a64025efdb8c23bd3b922e5c1014faf0254f2490df2506f0e451fddb6097ce9f586fdf3489c7",
        "1472b37d60584fd6dc1f64a2645f9b5f7fe263b9fb2ed94aedaa85866ba73f554a93142577a98e87f6eb66ee4deac3a932d58e4c069b1a6b134a230b2dd0e0da",
        "4e8fb087b13e1ed0530d32e6ef8459174583298050727c47cf4b775944276345814753a103b35885ee4c145adf4848ff599ae10496919a1b007f16644ed634bd"}},
};

// Wraps a Server with a known private value in the message-level SrpServer, which is what makes
// its public value, proofs and key repeatable.
Result<SrpServer> fixed_server(const FormVector& v) {
  auto group = pair_setup_group();
  if (!group) return Err{std::move(group).error()};
  // The salt here and the name and password below went into the stored vectors. Changing one of
  // them invalidates every proof and key in the table.
  const auto salt = hex("000102030405060708090a0b0c0d0e0f");
  // The temporary number lives until this whole statement ends, so the pointer stays valid
  // throughout the call.
  auto server = Server::create(std::move(*group), salt, "Pair-Setup", "3939", number(v.b).get());
  if (!server) return Err{std::move(server).error()};
  return SrpServer(std::move(*server), true);
}

Bytes m1(bool transient) {
  TlvValues values;
  values.add(tlv_type::kMethod, Bytes{0});
  values.add(tlv_type::kState, Bytes{1});
  // For a non-transient setup the flags entry is left out altogether, not sent as zero.
  if (transient) values.add(tlv_type::kFlags, Bytes{0x10});
  return values.encode();
}

// Sends the public key bytes exactly as given, so the caller decides whether A keeps its leading
// zeros.
Bytes m3(ByteSpan public_key, std::string_view proof) {
  TlvValues values;
  values.add(tlv_type::kState, Bytes{3});
  values.add(tlv_type::kPublicKey, public_key);
  values.add(tlv_type::kProof, hex(proof));
  return values.encode();
}

TEST(PairSetupForms, AcceptsAProofInEitherFormAndKeysTheConnectionInTheFormThatMatched) {
  for (const auto& v : kFormVectors) {
    // Each row is run once per form with a server of its own, because an exchange changes the
    // server's state.
    for (const bool zero_filled : {false, true}) {
      SCOPED_TRACE(std::string(v.what) + (zero_filled ? ", zero-filled form" : ", unpadded form"));
      auto server = fixed_server(v);
      ASSERT_TRUE(server) << server.error().to_string();
      ASSERT_TRUE(server->process_m1(m1(true)));
      // The result object owns the group and has to outlive the reference taken from it.
      const auto made = pair_setup_group();
      const Group& group = *made;
      ossl::BignumPtr a_public(BN_new());
      ossl::BnCtxPtr ctx(BN_CTX_new());
      // The sender's half of the exchange: A is the generator raised to its private value, modulo
      // the prime.
      ASSERT_EQ(BN_mod_exp(a_public.get(), group.generator(), number(v.a).get(), group.prime(), ctx.get()), 1);
      // Confirms that the row really has the property it was chosen for; fewer than 384 bytes
      // means a leading zero byte.
      EXPECT_EQ(BN_num_bytes(a_public.get()) < 384, v.a_short);
      const Bytes m2 = server->build_m2();
      const auto m2_values = TlvValues::decode(m2);
      ASSERT_TRUE(m2_values);
      const auto b_public = m2_values->get(tlv_type::kPublicKey);
      ASSERT_TRUE(b_public);
      // B goes out at full width even when its first byte is zero, so a sender of either form can
      // rebuild what it hashes.
      ASSERT_EQ(b_public->size(), 384u);
      EXPECT_EQ((*b_public)[0] == 0, v.b_short);

      const auto& form = zero_filled ? v.zero_filled : v.unpadded;
      // Each sender sends A as it hashes it.
      const Bytes sent_a = zero_filled ? group.pad(a_public.get()) : unpadded(a_public.get());
      // The outer result reports whether the message could be processed, the inner bool whether
      // the proof matched. Both are checked, since a mismatch is not an error.
      auto matched = server->process_m3(m3(sent_a, form.client_proof));
      ASSERT_TRUE(matched) << matched.error().to_string();
      EXPECT_TRUE(*matched);
      // Shows that the matching form also selects the key; in the row with a short S the other
      // form's key would fail here.
      EXPECT_EQ(to_hex(server->session_key()), form.key);
      auto m4 = server->build_m4();
      ASSERT_TRUE(m4);
      const auto values = TlvValues::decode(*m4);
      ASSERT_TRUE(values);
      ASSERT_TRUE(values->get(tlv_type::kProof));
      EXPECT_EQ(to_hex(*values->get(tlv_type::kProof)), form.server_proof);
      // A successful reply carries the server's proof and no error entry.
      EXPECT_FALSE(values->get(tlv_type::kError));
    }
  }
}

// Covers the other outcome with the same rows: a refused proof gives a defined key and a fixed
// error reply.
TEST(PairSetupForms, AProofOfAnotherPasswordMatchesNeitherFormAndKeepsTheUnpaddedKey) {
  for (const auto& v : kFormVectors) {
    SCOPED_TRACE(v.what);
    auto server = fixed_server(v);
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->process_m1(m1(false)));
    const auto made = pair_setup_group();
    const Group& group = *made;
    ossl::BignumPtr a_public(BN_new());
    ossl::BnCtxPtr ctx(BN_CTX_new());
    ASSERT_EQ(BN_mod_exp(a_public.get(), group.generator(), number(v.a).get(), group.prime(), ctx.get()), 1);
    // The other form's proof with one bit changed stands for a wrong password.
    std::string proof = v.zero_filled.client_proof;
    // Replaces the first hex digit with one that surely differs: an f becomes 0, and a 0 would
    // become 1. The length stays right, so the proof is refused for its content.
    proof[0] = proof[0] == '0' ? '1' : '0';
    auto matched = server->process_m3(m3(group.pad(a_public.get()), proof));
    ASSERT_TRUE(matched);
    EXPECT_FALSE(*matched);
    // A was sent zero-filled, yet the key stays in the unpadded form, because the form switches on
    // a matching proof and not on how A arrived. The last row shows this, as its two keys differ.
    EXPECT_EQ(to_hex(server->session_key()), v.unpadded.key);
    // Two entries of type, length and value, 06 01 04 and 07 01 02, and nothing else: the refused
    // sender gets no server proof.
    EXPECT_EQ(to_hex(*server->build_m4()), "060104070102");
  }
}

}  // namespace
}  // namespace tidewheel::crypto::srp
