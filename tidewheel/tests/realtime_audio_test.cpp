#include "raop/realtime_audio.hpp"

#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "codec/av_decoder.hpp"
#include "codec/downmix.hpp"
#include "codec/resample.hpp"
#include "support/audio_streams.hpp"
#include "support/loopback.hpp"
#include "support/media.hpp"

namespace tidewheel::raop {
namespace {

using namespace tw_test;
using asio::ip::udp;

SecretArray<32> stream_key() {
  SecretArray<32> key;
  const auto bytes = test_stream_key();
  std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
  return key;
}

struct Stream {
  Stream(realtime_audio::StreamParams params, AudioOutputConfig output) {
    udp::socket socket(runtime.executor(), udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port = socket.local_endpoint().port();
    realtime_audio::StreamInputs inputs{std::move(socket), params, output,
                                        std::make_shared<RecordingHandler>(recording), stream_key(),
                                        asio::ip::make_address("127.0.0.1")};
    stop = realtime_audio::spawn(std::move(inputs));
  }
  ~Stream() {
    if (stop) stop();
  }
  // The port is free again once the task has ended and closed its socket.
  bool port_released() {
    return eventually([&] {
      std::error_code ec;
      udp::socket probe(runtime.executor());
      probe.open(udp::v4(), ec);
      probe.bind(udp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
      return !ec;
    });
  }

  StreamLog log{"tidewheel::raop::realtime_audio"};
  Runtime runtime;
  std::shared_ptr<Recording> recording = std::make_shared<Recording>();
  std::uint16_t port = 0;
  std::function<void()> stop;
};

TEST(RealtimeAudio, AlacOutputEqualsLibavcodecReference) {
  TempDir dir;
  const auto file = dir.path() / "rt.caf";
  ASSERT_TRUE(ffmpeg("-f lavfi -i \"aevalsrc=exprs='0.02*sin(2*PI*440*t)|0.01*sin(2*PI*660*t)':s=44100:d=0.5\" "
                     "-c:a alac -sample_fmt s16p '" + file.string() + "'"));
  const auto encoded = read_packets(file);
  ASSERT_TRUE(encoded.has_value());
  ASSERT_GE(encoded->packets.size(), 5u);
  std::vector<float> reference;
  auto decoder = codec::AvAudioDecoder::open(AV_CODEC_ID_ALAC, encoded->extradata, 44100, 2);
  for (const auto& packet : encoded->packets) {
    const AVFrame* frame = decoder->decode(packet);
    ASSERT_NE(frame, nullptr);
    std::vector<float> block(static_cast<std::size_t>(frame->nb_samples) * 2);
    ASSERT_GT(codec::frame_to_interleaved_float(*frame, block.data(), block.size(), false), 0u);
    reference.insert(reference.end(), block.begin(), block.end());
  }

  realtime_audio::StreamParams params;
  params.compression_type = 2;
  params.frames_per_packet = 4096;  // the frame length of ffmpeg's encoder
  Stream stream(params, {});

  // Another host's datagrams open nothing.
  {
    SenderScript other;
    other.frame(0, 0, encoded->packets[0]);
    AudioSender intruder(dir, "udp", stream.port, test_stream_key(), other, "127.0.0.2");
    ASSERT_TRUE(intruder.wait_sent());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(stream.recording->init_count(), 0u);
  }

  SenderScript script;
  script.raw(std::vector<std::uint8_t>(21, 0x42));  // sets the stream up, then fails to decrypt
  std::mt19937 rng(5);
  std::vector<std::uint8_t> forged(200);
  for (auto& b : forged) b = static_cast<std::uint8_t>(rng());
  script.raw(forged);
  for (std::size_t i = 0; i < encoded->packets.size(); ++i) {
    script.frame(static_cast<std::uint32_t>(i * 4096), 0x1234, encoded->packets[i]);
  }
  std::optional<AudioSender> sender;
  sender.emplace(dir, "udp", stream.port, test_stream_key(), script);
  ASSERT_TRUE(sender->wait_sent());
  ASSERT_TRUE(eventually([&] { return stream.recording->total_blocks() == encoded->packets.size(); }));

  {
    std::lock_guard lock(stream.recording->mutex);
    ASSERT_EQ(stream.recording->inits.size(), 1u);
    EXPECT_EQ(stream.recording->inits[0], (AudioFormat{AudioCodec::Pcm, 32, 2, 44100}));
    EXPECT_EQ(stream.recording->samples[0], reference);
    EXPECT_TRUE(stream.recording->errors.empty());
  }
  EXPECT_EQ(stream.log.count("Realtime audio decrypt failed"), 2u);

  stream.stop();
  stream.stop = nullptr;
  sender.reset();
  EXPECT_TRUE(stream.port_released());
  EXPECT_TRUE(eventually([&] { return stream.recording->live_sessions == 0; }));
  EXPECT_TRUE(stream.recording->errors.empty()) << "stopping is not an error";
}

TEST(RealtimeAudio, AnEmptyDatagramEndsTheStream) {
  TempDir dir;
  realtime_audio::StreamParams params;
  Stream stream(params, {});
  SenderScript script;
  script.raw(std::vector<std::uint8_t>(21, 0x42));  // opens the session
  script.raw({});
  std::optional<AudioSender> sender;
  sender.emplace(dir, "udp", stream.port, test_stream_key(), script);
  ASSERT_TRUE(sender->wait_sent());
  EXPECT_TRUE(stream.log.wait_for("Realtime ALAC receiver ended"));
  sender.reset();  // it holds copies of this process's sockets from its fork
  EXPECT_TRUE(stream.port_released());
  EXPECT_TRUE(eventually([&] { return stream.recording->live_sessions == 0; }));
  EXPECT_EQ(stream.recording->init_count(), 1u);
  EXPECT_TRUE(stream.recording->errors.empty()) << "the sender's end is not an error";
}

TEST(RealtimeAudio, AacResampledAndMixedToTheConfiguredOutput) {
  TempDir dir;
  const auto file = dir.path() / "rt.aac";
  const auto pcm = dir.path() / "rt.raw";
  ASSERT_TRUE(ffmpeg("-f lavfi -i \"aevalsrc=exprs='0.4*sin(2*PI*1000*t)|0.3*sin(2*PI*250*t)':s=44100:d=0.3\" "
                     "-c:a aac -f adts '" + file.string() + "'"));
  ASSERT_TRUE(ffmpeg("-i '" + file.string() + "' -f s16le '" + pcm.string() + "'"));
  const auto units = strip_adts(read_packets(file)->packets);
  const auto decoded = read_s16le(pcm);
  ASSERT_EQ(decoded.size(), units.size() * 2048);

  // What the stream must deliver: the 16-bit decode, mixed to mono, resampled.
  auto resampler = codec::StreamResampler::create(44100, 48000, 1);
  std::vector<float> reference;
  for (std::size_t u = 0; u < units.size(); ++u) {
    std::vector<float> block(2048);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = decoded[u * 2048 + i] / 32768.0f;
    const auto mono = codec::downmix(block, 2, 1);
    const auto out = resampler->process(mono);
    reference.insert(reference.end(), out.begin(), out.end());
  }

  realtime_audio::StreamParams params;
  params.compression_type = 4;
  params.frames_per_packet = 1024;
  AudioOutputConfig output;
  output.sample_rate = 48000;
  output.max_channels = 1;
  Stream stream(params, output);
  SenderScript script;
  for (std::size_t u = 0; u < units.size(); ++u) script.frame(static_cast<std::uint32_t>(u * 1024), 7, units[u]);
  AudioSender sender(dir, "udp", stream.port, test_stream_key(), script);
  ASSERT_TRUE(eventually([&] { return stream.recording->total_blocks() == units.size(); }));
  std::lock_guard lock(stream.recording->mutex);
  EXPECT_EQ(stream.recording->inits[0], (AudioFormat{AudioCodec::Pcm, 32, 1, 48000}));
  EXPECT_GT(reference.size(), 10000u);
  EXPECT_EQ(stream.recording->samples[0], reference);
}

TEST(RealtimeAudio, EldFramesAndRefusedConfigurations) {
  struct Row {
    const char* name;
    std::uint32_t compression;
    std::uint32_t frames;
    std::uint32_t rate;
    bool accepted;
  };
  const Row rows[] = {
      {"ELD 480", 8, 480, 44100, true},
      {"ELD 512", 8, 512, 48000, true},
      {"ELD 1024", 8, 1024, 44100, false},
      {"LC 480", 4, 480, 44100, false},
      {"AAC at 50000 Hz", 4, 1024, 50000, false},
      {"ALAC beyond the frame bound", 2, 1u << 20, 44100, false},
      {"ALAC without a rate", 2, 352, 0, false},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    realtime_audio::StreamParams params;
    params.compression_type = row.compression;
    params.frames_per_packet = row.frames;
    params.sample_rate = row.rate;
    Stream stream(params, {});
    SenderScript script;
    // Silent ER AAC-ELD access units: every field zero, no scale factor bands.
    for (int i = 0; i < 3; ++i) script.frame(static_cast<std::uint32_t>(i * row.frames), 1, std::vector<std::uint8_t>(8, 0));
    std::optional<AudioSender> sender;
    sender.emplace(dir, "udp", stream.port, test_stream_key(), script);
    ASSERT_TRUE(sender->wait_sent());
    if (row.accepted) {
      ASSERT_TRUE(eventually([&] { return stream.recording->total_blocks() == 3; }));
      std::lock_guard lock(stream.recording->mutex);
      EXPECT_EQ(stream.recording->inits[0], (AudioFormat{AudioCodec::Pcm, 32, 2, row.rate}));
      EXPECT_EQ(stream.recording->samples[0], std::vector<float>(3 * 2 * row.frames, 0.0f));
    } else {
      EXPECT_TRUE(stream.log.wait_for(row.compression == 2 ? "Unsupported realtime ALAC configuration"
                                                           : "Unsupported realtime AAC configuration"));
      // The sender process inherited the test's sockets; only once it is gone
      // does the port tell whether the task closed its own.
      sender.reset();
      EXPECT_TRUE(stream.port_released()) << "the task ended";
      EXPECT_EQ(stream.recording->init_count(), 0u);
      EXPECT_EQ(stream.log.count("Realtime ALAC receiver ended"), 0u);
    }
  }
}

}  // namespace
}  // namespace tidewheel::raop
