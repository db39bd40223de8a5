// The reorder ring: its release rules as a table over a 16-bit L16 stream whose
// samples name their packet, its build rules, decryption against the openssl
// command, and ALAC at 16 and 24 bits against ffmpeg's decode.
#include "raop/rtp_ring.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/alac_fixture.hpp"
#include "support/tools.hpp"

namespace tidewheel::raop {
namespace {

using tw_test::rtp_packet;

// One stereo frame whose left sample says which packet it came from.
std::vector<std::uint8_t> tagged_payload(std::uint16_t seq) {
  const auto v = static_cast<std::uint16_t>(seq % 1000 + 1);
  return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 0, 0};
}

RaopBuffer l16_ring() {
  auto ring = RaopBuffer::build("96 L16/44100/2", std::nullopt, std::nullopt);
  EXPECT_TRUE(ring.has_value());
  return std::move(*ring);
}

// What the ring releases now, as packet numbers ("s" for silence).
std::string drain(RaopBuffer& ring, bool no_wait) {
  std::ostringstream out;
  while (auto block = ring.dequeue(no_wait)) {
    if (out.tellp() > 0) out << ' ';
    if (block->empty() || (*block)[0] == 0.0f) {
      out << 's';
    } else {
      out << static_cast<int>((*block)[0] * 32768.0f + 0.5f) - 1;
    }
  }
  return out.str();
}

struct Step {
  std::uint16_t seq;
  int result;
  const char* released;  // numbers are seq % 1000
};

struct RingCase {
  const char* name;
  bool no_wait;
  std::vector<Step> steps;
};

std::vector<Step> gap_until(std::uint16_t from, std::uint16_t to, const char* at_end) {
  std::vector<Step> steps = {{10, 1, "10"}};
  for (std::uint16_t s = from; s < to; ++s) steps.push_back({s, 1, ""});
  steps.push_back({to, 1, at_end});
  return steps;
}

std::string released_12_to_42() {
  std::string s = "s";
  for (int i = 12; i <= 42; ++i) s += " " + std::to_string(i);
  return s;
}
const std::string kAfterGap = released_12_to_42();

std::vector<RingCase> ring_cases() {
  return {
      {"first packet starts the ring", false, {{4711, 1, "711"}}},
      {"reordered packet held back", false, {{10, 1, "10"}, {12, 1, ""}, {11, 1, "11 12"}}},
      {"packet that never came becomes silence at 31 ahead", false, gap_until(12, 42, kAfterGap.c_str())},
      {"no-wait releases a gap at once", true, {{10, 1, "10"}, {12, 1, "s 12"}}},
      {"jump of 32 or more restarts", false, {{10, 1, "10"}, {50, 1, "50"}, {11, 0, ""}}},
      {"jump of 31 keeps the ring: one silence per packet beyond the window",
       false,
       {{10, 1, "10"}, {42, 1, "s"}, {43, 1, "s"}, {13, 1, "13"}}},
      {"sequence wraps", false, {{65535, 1, "535"}, {0, 1, "0"}, {1, 1, "1"}}},
      {"wrap with reordering", false, {{65534, 1, "534"}, {0, 1, ""}, {65535, 1, "535 0"}}},
      {"duplicate before release stored once", false, {{10, 1, "10"}, {12, 1, ""}, {12, 0, ""}, {11, 1, "11 12"}}},
      {"packet again after release is late", false, {{10, 1, "10"}, {11, 1, "11"}, {10, 0, ""}, {11, 0, ""}}},
      {"late across the wrap", false, {{1, 1, "1"}, {65535, 0, ""}, {2, 1, "2"}}},
  };
}

TEST(RaopBufferRules, Table) {
  for (const auto& c : ring_cases()) {
    SCOPED_TRACE(c.name);
    auto ring = l16_ring();
    for (const auto& step : c.steps) {
      SCOPED_TRACE("seq " + std::to_string(step.seq));
      EXPECT_EQ(ring.queue(rtp_packet(step.seq, 0, tagged_payload(step.seq)), true), step.result);
      EXPECT_EQ(drain(ring, c.no_wait), step.released);
    }
  }
}

TEST(RaopBufferRules, FlushToSequenceRefusesEarlierPackets) {
  auto ring = l16_ring();
  ASSERT_EQ(ring.queue(rtp_packet(90, 0, tagged_payload(90)), true), 1);
  EXPECT_EQ(drain(ring, false), "90");
  ring.clear_slots();
  ring.restart_at(100);
  EXPECT_EQ(ring.queue(rtp_packet(98, 0, tagged_payload(98)), true), 0);
  EXPECT_EQ(ring.queue(rtp_packet(99, 0, tagged_payload(99)), true), 0);
  EXPECT_EQ(ring.queue(rtp_packet(100, 0, tagged_payload(100)), true), 1);
  EXPECT_EQ(drain(ring, false), "100");
}

TEST(RaopBufferRules, FullResetTakesNextPacketAsStart) {
  auto ring = l16_ring();
  ASSERT_EQ(ring.queue(rtp_packet(500, 0, tagged_payload(500)), true), 1);
  ring.clear_slots();
  ring.request_reset();
  EXPECT_EQ(drain(ring, true), "");
  ASSERT_EQ(ring.queue(rtp_packet(7, 0, tagged_payload(7)), true), 1);
  EXPECT_EQ(drain(ring, false), "7");
}

TEST(RaopBufferRules, RingCounterNumbersPacketsInArrivalOrder) {
  auto ring = l16_ring();
  for (std::uint16_t s : {300, 5, 9000}) {
    ASSERT_EQ(ring.queue(rtp_packet(s, 0, tagged_payload(s)), false), 1);
    EXPECT_EQ(drain(ring, true), std::to_string(s % 1000));
  }
}

TEST(RaopBufferPackets, LengthAndL16ShapeRules) {
  auto ring = l16_ring();
  EXPECT_EQ(ring.queue(std::vector<std::uint8_t>(11, 0), true), -1);
  EXPECT_EQ(ring.queue(std::vector<std::uint8_t>(32769, 0), true), -1);
  EXPECT_EQ(ring.queue(rtp_packet(1, 0, {}), true), -1);
  EXPECT_EQ(ring.queue(rtp_packet(1, 0, std::vector<std::uint8_t>(1411, 1)), true), -1);
  EXPECT_EQ(ring.queue(rtp_packet(1, 0, std::vector<std::uint8_t>(1410, 1)), true), -1) << "not whole stereo frames";
  EXPECT_EQ(ring.queue(rtp_packet(1, 0, std::vector<std::uint8_t>(1408, 1)), true), 1);
  EXPECT_EQ(ring.expected(), 704u);
  const auto block = ring.dequeue(false);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->size(), 704u);
  EXPECT_FLOAT_EQ((*block)[0], 257.0f / 32768.0f);
  // A packet of the largest size fills a slot.
  EXPECT_EQ(ring.queue(rtp_packet(2, 0, std::vector<std::uint8_t>(32756, 0)), true), 1);
  EXPECT_EQ(ring.dequeue(false)->size(), 16378u);
}

TEST(RaopBufferPackets, SilenceHasTheExpectedLength) {
  auto ring = l16_ring();
  ASSERT_EQ(ring.queue(rtp_packet(1, 0, std::vector<std::uint8_t>(400, 1)), true), 1);
  ASSERT_EQ(ring.queue(rtp_packet(3, 0, std::vector<std::uint8_t>(400, 1)), true), 1);
  ASSERT_TRUE(ring.dequeue(true).has_value());
  const auto silence = ring.dequeue(true);
  ASSERT_TRUE(silence.has_value());
  EXPECT_EQ(silence->size(), 200u);
  for (float v : *silence) EXPECT_EQ(v, 0.0f);
}

struct BuildCase {
  const char* rtpmap;
  std::optional<const char*> fmtp;
  bool builds;
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
};

TEST(RaopBufferBuild, Table) {
  const std::vector<BuildCase> cases = {
      {"96 L16/44100/2", std::nullopt, true, 44100, 2},
      {"96 l16/48000/2", std::nullopt, true, 48000, 2},
      {"96 L16/22050", std::nullopt, true, 22050, 1},
      {"96 L16/44100/2 extra", std::nullopt, false},
      {"256 L16/44100/2", std::nullopt, false},
      {"96 L16/44100/2/", std::nullopt, false},
      {"96 L16/0/2", std::nullopt, false},
      {"96 L16/44100/0", std::nullopt, false},
      {"96 L16", std::nullopt, false},
      {"96 L24/44100/2", std::nullopt, false},
      {"96 AppleLossless", "96 352 0 16 40 10 14 2 255 0 0 44100", true, 44100, 2},
      {"96 applelossless", "96 352 0 24 40 10 14 1 255 0 0 48000", true, 48000, 1},
      {"96 AppleLossless", "96 352 0 16 40 10 14 2 255 0 0", false},
      {"96 AppleLossless", "96 352 0 16 40 10 14 2 255 0 0  44100", false},
      {"96 AppleLossless", "96 352 0 0 40 10 14 2 255 0 0 44100", false},
      {"96 AppleLossless", "96 0 0 16 40 10 14 2 255 0 0 44100", false},
      {"96 AppleLossless", "96 352 0 20 40 10 14 2 255 0 0 44100", false},
      {"96 AppleLossless", "96 1000000 0 16 40 10 14 2 255 0 0 44100", false},
      {"96 AppleLossless", std::nullopt, false},
      {"96 AAC-lc/44100/2", "1024", true, 44100, 2},
      {"96 AAC-eld/44100/2", "480", true, 44100, 2},
      {"96 AAC-eld/44100/2", std::nullopt, false},
      {"96 AAC-eld/44100/2", "480 x", false},
      {"96 aac-eld/44100/2", "480", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rtpmap) + " | " + c.fmtp.value_or("(none)"));
    const auto ring = RaopBuffer::build(c.rtpmap, c.fmtp ? std::optional<std::string_view>(*c.fmtp) : std::nullopt,
                                        std::nullopt);
    ASSERT_EQ(ring.has_value(), c.builds);
    if (!ring) continue;
    EXPECT_EQ(ring->sample_rate(), c.rate);
    EXPECT_EQ(ring->channels(), c.channels);
    EXPECT_TRUE(ring->reset());
  }
}

// AES-128-CBC of whole blocks by the openssl command, without padding.
std::vector<std::uint8_t> openssl_cbc(const RtpKey& key, const std::vector<std::uint8_t>& clear) {
  tw_test::TempDir dir;
  const auto in = dir.write("in", clear);
  const auto result = tw_test::run_command("openssl enc -aes-128-cbc -nopad -K " + tw_test::to_hex(key.key) + " -iv " +
                                           tw_test::to_hex(key.iv) + " -in '" + in.string() + "'");
  EXPECT_EQ(result.status, 0);
  return {result.output.begin(), result.output.end()};
}

TEST(RaopBufferPackets, DecryptsWholeBlocksOnlyEachFromTheIv) {
  RtpKey key;
  for (std::size_t i = 0; i < 16; ++i) {
    key.key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    key.iv[i] = static_cast<std::uint8_t>(0xA0 + i);
  }
  auto ring = RaopBuffer::build("96 L16/44100/1", std::nullopt, key);
  ASSERT_TRUE(ring.has_value());
  std::vector<std::uint8_t> clear(20);
  for (std::size_t i = 0; i < clear.size(); ++i) clear[i] = static_cast<std::uint8_t>(i + 1);
  for (std::uint16_t seq : {1, 2}) {  // the second packet starts from the IV again
    auto sealed = openssl_cbc(key, {clear.begin(), clear.begin() + 16});
    ASSERT_EQ(sealed.size(), 16u);
    sealed.insert(sealed.end(), clear.begin() + 16, clear.end());  // the tail travels in clear
    ASSERT_EQ(ring->queue(rtp_packet(seq, 0, sealed), true), 1);
    const auto block = ring->dequeue(false);
    ASSERT_TRUE(block.has_value());
    ASSERT_EQ(block->size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
      const auto v = static_cast<std::int16_t>((clear[2 * i] << 8) | clear[2 * i + 1]);
      EXPECT_EQ((*block)[i], static_cast<float>(v) / 32768.0f) << i;
    }
  }
  // Shorter than one block: used as received.
  const std::vector<std::uint8_t> short_payload = {0x01, 0x00, 0x02, 0x00};
  ASSERT_EQ(ring->queue(rtp_packet(3, 0, short_payload), true), 1);
  const auto block = ring->dequeue(false);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ((*block)[0], 256.0f / 32768.0f);
}

// 16- and 24-bit ALAC through the ring give what ffmpeg decodes, sample for sample.
TEST(RaopBufferAlac, MatchesFfmpegDecodeAt16And24Bits) {
  for (int depth : {16, 24}) {
    SCOPED_TRACE(depth);
    tw_test::TempDir dir;
    const auto fixture = tw_test::make_alac_fixture(dir, depth, 2, 0.5);
    ASSERT_TRUE(fixture.has_value());
    auto ring = RaopBuffer::build("96 AppleLossless", fixture->fmtp, std::nullopt);
    ASSERT_TRUE(ring.has_value());
    std::vector<float> out;
    for (std::size_t i = 0; i < fixture->packets.size(); ++i) {
      ASSERT_EQ(ring->queue(rtp_packet(static_cast<std::uint16_t>(60000 + i * 300), 0, fixture->packets[i]), false), 1);
      const auto block = ring->dequeue(true);
      ASSERT_TRUE(block.has_value());
      EXPECT_EQ(block->size(), fixture->packet_samples[i]);
      out.insert(out.end(), block->begin(), block->end());
    }
    ASSERT_EQ(out.size(), fixture->reference.size());
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], fixture->reference[i]) << i;
  }
}

}  // namespace
}  // namespace tidewheel::raop
