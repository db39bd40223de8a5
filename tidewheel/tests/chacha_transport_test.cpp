/*
 * Checks how CipherContext cuts a byte stream into sealed frames and how EncryptedChannel derives
 * a key for each direction. A frame is a 2-byte length, up to 1024 bytes of ciphertext and a
 * 16-byte tag. The nonce comes from a counter that both ends advance frame by frame, so frames
 * have to be opened in the order they were sealed. Some frames are also opened directly with the
 * AEAD, to pin the wire format without relying on decrypt.
 */
#include "crypto/chacha_transport.hpp"

#include <gtest/gtest.h>

#include "crypto/chacha20_poly1305.hpp"
#include "crypto/hash.hpp"
#include "crypto/hkdf.hpp"

namespace tidewheel::crypto {
namespace {

SecretArray<32> test_key() {
  SecretArray<32> key;
  for (std::size_t i = 0; i < 32; ++i) key.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return key;
}

Bytes filled(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

// Rebuilds the nonce by hand: 4 zero bytes, then the counter with its lowest byte first. Counter
// 258 gives n[4] = 2 and n[5] = 1.
ChachaNonce nonce(std::uint64_t counter) {
  ChachaNonce n{};
  for (int i = 0; i < 8; ++i) n[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
  return n;
}

TEST(CipherContext, CutsIntoFramesOf1024AndCountsThem) {
  CipherContext sender(test_key());
  auto one = sender.encrypt(filled(1024));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 1042u);
  // One byte over the limit makes a second frame of 2 + 1 + 16 = 19 bytes after the full one of 2
  // + 1024 + 16 = 1042. With the frame from the first call, the counter reaches 3.
  auto two = sender.encrypt(filled(1025));
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 1042u + 19u);
  EXPECT_EQ(sender.counter(), 3u);
  // Each frame opens on its own with the counter of its position, the 2-byte
  // length as associated data.
  const auto key = test_key();
  const Bytes& wire = *two;
  auto first = chacha20_poly1305_open(key.span(), nonce(1), ByteSpan(wire.data(), 2), ByteSpan(wire.data() + 2, 1040));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, filled(1024));
  // The second frame starts at 1042 with its length, 1, lowest byte first. Its 17 bytes of
  // ciphertext and tag follow from 1044.
  EXPECT_EQ(wire[1042], 1);
  EXPECT_EQ(wire[1043], 0);
  auto second = chacha20_poly1305_open(key.span(), nonce(2), ByteSpan(wire.data() + 1042, 2),
                                       ByteSpan(wire.data() + 1044, 17));
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)[0], filled(1025)[1024]);
}

TEST(CipherContext, LeavesAnIncompleteFrameForTheNextCall) {
  CipherContext sender(test_key());
  CipherContext receiver(test_key());
  auto a = sender.encrypt(filled(100));
  auto b = sender.encrypt(filled(50));
  ASSERT_TRUE(a && b);
  Bytes wire = *a;
  // Only 10 of the second frame's 68 bytes arrive. They must not be consumed or advance the
  // counter, because the caller presents that frame again from its start and it has to open with
  // the same nonce.
  wire.insert(wire.end(), b->begin(), b->begin() + 10);
  auto first = receiver.decrypt(wire);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->plaintext, filled(100));
  EXPECT_EQ(first->consumed, a->size());
  Bytes rest(b->begin(), b->end());
  auto second = receiver.decrypt(rest);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->plaintext, filled(50));
  EXPECT_EQ(second->consumed, rest.size());

  // A single byte cannot even hold the length field, so the call succeeds with nothing consumed.
  const Bytes one_byte{0x05};
  auto nothing = receiver.decrypt(one_byte);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->plaintext.empty());
  EXPECT_EQ(nothing->consumed, 0u);
}

TEST(CipherContext, RejectsAlteredFramesAndEmptyInput) {
  struct Case {
    const char* what;
    void (*alter)(Bytes&);
  };
  // The length is lowered from 20 to 19 on purpose: a larger value would look like an incomplete
  // frame and just wait for more. Index 5 falls in the ciphertext, which starts after the 2 length
  // bytes.
  const Case cases[] = {
      {"length field", [](Bytes& w) { w[0] = 19; }},
      {"ciphertext", [](Bytes& w) { w[5] ^= 1; }},
      {"tag", [](Bytes& w) { w.back() ^= 1; }},
  };
  for (const auto& c : cases) {
    // New contexts for each case start both counters at zero, so a failure comes from the altered
    // byte and not from an earlier case.
    CipherContext sender(test_key());
    CipherContext receiver(test_key());
    auto wire = sender.encrypt(filled(20));
    ASSERT_TRUE(wire);
    c.alter(*wire);
    auto result = receiver.decrypt(*wire);
    ASSERT_FALSE(result) << c.what;
    EXPECT_NE(result.error().to_string().find("ChaCha20 decrypt failed"), std::string::npos);
  }
  CipherContext sender(test_key());
  auto empty = sender.encrypt({});
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().to_string().find("empty plaintext"), std::string::npos);
}

TEST(EncryptedChannel, ControlAndEventLabelsAreMirroredForTheSender) {
  const Bytes secret = filled(64);
  auto receiver = EncryptedChannel::control(secret);
  // The sender's view: it writes with the key the receiver reads with.
  auto sender = EncryptedChannel::create(secret, "Control-Salt", "Control-Write-Encryption-Key", "Control-Salt",
                                         "Control-Read-Encryption-Key");
  ASSERT_TRUE(receiver && sender);
  auto request = sender->write.encrypt(filled(30));
  ASSERT_TRUE(request);
  auto got = receiver->read.decrypt(*request);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->plaintext, filled(30));

  auto events = EncryptedChannel::events(secret);
  ASSERT_TRUE(events);
  auto key = hkdf(Digest::Sha512, as_bytes("Events-Salt"), secret, as_bytes("Events-Write-Encryption-Key"), 32);
  ASSERT_TRUE(key);
  auto frame = events->write.encrypt(filled(8));
  ASSERT_TRUE(frame);
  // Opens the first event frame with a key derived here by HKDF-SHA-512, which pins the salt and
  // label that the write direction uses. The counter starts at 0, and the length bytes are the
  // associated data.
  auto opened = chacha20_poly1305_open(std::span<const std::uint8_t, 32>(key->data(), 32), nonce(0),
                                       ByteSpan(frame->data(), 2), ByteSpan(frame->data() + 2, frame->size() - 2));
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, filled(8));
}

}  // namespace
}  // namespace tidewheel::crypto
