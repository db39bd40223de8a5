/*
 * Checks the public receiver types without any network: the default bodies of AudioHandler, the
 * debug text of formats, metadata and packet kinds, the sharing of packet data, the command codes
 * and the in-memory pairing store. The small structs at the top override as little as the
 * interfaces allow, so the handler test runs through the inherited bodies. The last test uses one
 * store from several threads at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tidewheel/raop/types.hpp"
#include "tidewheel/raop/video.hpp"

namespace tidewheel::raop {
namespace {

// A handler that implements audio_init alone.
struct MinimalSession : AudioSession {
  // Points into the handler's own vector, so the handler must outlive the session; in the test the
  // session is declared later and therefore destroyed first.
  std::vector<float>* sink;
  explicit MinimalSession(std::vector<float>* s) : sink(s) {}
  void audio_process(std::span<const float> samples) override { sink->insert(sink->end(), samples.begin(), samples.end()); }
};

struct MinimalHandler : AudioHandler {
  // Mutable because audio_init is const yet has to hand out a pointer that the session writes
  // through.
  mutable std::vector<float> samples;
  std::unique_ptr<AudioSession> audio_init(AudioFormat) const override {
    return std::make_unique<MinimalSession>(&samples);
  }
};

struct CountingRemote : RemoteControl {
  Result<void> send_command(RemoteCommand) const override { return ok(); }
  std::vector<std::uint8_t> available_commands() const override { return {0, 1, 2, 3, 4, 5, 6, 7}; }
};

TEST(AudioHandler, MinimalHandlerDropsEventsAndReleasesRemote) {
  std::shared_ptr<const AudioHandler> handler = std::make_shared<MinimalHandler>();
  auto session = handler->audio_init(AudioFormat{AudioCodec::Pcm, 32, 2, 48000});
  const float block[] = {0.5f, -0.5f};
  session->audio_process(block);
  session->audio_flush();
  handler->on_volume(-12.5f);
  handler->on_metadata(TrackMetadata{});
  handler->on_coverart({});
  handler->on_progress(1, 2, 3);
  auto remote = std::make_shared<CountingRemote>();
  handler->on_remote_control(remote);
  EXPECT_EQ(remote.use_count(), 1);  // the default body kept nothing
  handler->on_client_connected("127.0.0.1");
  handler->on_client_disconnected("127.0.0.1");
  handler->on_error(CryptoError{CryptoError::PairingVerify{}});
  // Just the two samples of the block were recorded. The cast is needed because the handler is
  // held through its base type.
  EXPECT_EQ(static_cast<const MinimalHandler&>(*handler).samples.size(), 2u);
}

TEST(AudioFormat, DebugForm) {
  EXPECT_EQ(debug_string(AudioFormat{AudioCodec::Pcm, 32, 2, 48000}),
            "AudioFormat { codec: Pcm, bits: 32, channels: 2, sample_rate: 48000 }");
  EXPECT_EQ(debug_string(AudioCodec::Pcm), "Pcm");
}

TEST(TrackMetadata, DebugForm) {
  TrackMetadata m;
  m.title = "Song";
  m.duration_ms = 1000;
  // Optional fields print as Some(...) or None, and the quotes around a string belong to the text.
  EXPECT_EQ(debug_string(m),
            "TrackMetadata { title: Some(\"Song\"), artist: None, album: None, genre: None, duration_ms: Some(1000), "
            "track_number: None, disc_number: None }");
}

TEST(PacketKind, DebugForms) {
  EXPECT_EQ(debug_string(PacketKind::avcc()), "AvcC");
  EXPECT_EQ(debug_string(PacketKind::hvcc()), "HvcC");
  EXPECT_EQ(debug_string(PacketKind::payload()), "Payload");
  EXPECT_EQ(debug_string(PacketKind::plist()), "Plist");
  EXPECT_EQ(debug_string(PacketKind::other(7)), "Other(7)");
}

TEST(VideoPacket, PayloadIsSharedNotCopied) {
  SharedBytes data(Bytes{1, 2, 3});
  const auto* address = data.data();
  VideoPacket packet{data, 42, PacketKind::payload()};
  VideoPacket moved = std::move(packet);
  EXPECT_EQ(moved.data.data(), address);
  // One reference is held by data and one by moved: the copy into packet raised the count to 2,
  // and the move handed that reference on without adding a third.
  EXPECT_EQ(data.use_count(), 2);
}

TEST(RemoteCommand, Codes) {
  EXPECT_EQ(static_cast<int>(RemoteCommand::play().code), 0);
  EXPECT_EQ(static_cast<int>(RemoteCommand::set_volume(70).code), 4);
  EXPECT_EQ(RemoteCommand::set_volume(70).volume, 70);
  EXPECT_EQ(static_cast<int>(RemoteCommand::stop().code), 7);
}

TEST(MemoryPairingStore, Operations) {
  MemoryPairingStore store;
  EXPECT_FALSE(store.has_any_pairing());
  EXPECT_FALSE(store.get("never").has_value());
  Ed25519PublicKey first{};
  first.fill(1);
  Ed25519PublicKey second{};
  second.fill(2);
  store.put("client", first);
  EXPECT_TRUE(store.has_any_pairing());
  store.put("client", second);
  ASSERT_TRUE(store.get("client").has_value());
  // A second put under the same name replaces the key; names are compared with case, as the next
  // check shows.
  EXPECT_EQ(*store.get("client"), second);
  EXPECT_FALSE(store.get("CLIENT").has_value());
  EXPECT_FALSE(store.load_identity().has_value());
  store.save_identity(IdentitySeed{});
  // This store accepts an identity but does not keep it, so loading still yields nothing after a
  // save.
  EXPECT_FALSE(store.load_identity().has_value());
  store.remove("client");
  EXPECT_FALSE(store.has_any_pairing());
  // Removing a name that is already gone must be harmless.
  store.remove("client");
}

TEST(MemoryPairingStore, ConcurrentUse) {
  auto store = std::make_shared<MemoryPairingStore>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The lambda copies the shared pointer and t; a reference to t would change under the running
    // thread as the loop goes on.
    threads.emplace_back([store, t] {
      for (int i = 0; i < 500; ++i) {
        Ed25519PublicKey key{};
        key[0] = static_cast<std::uint8_t>(i);
        // Each thread rewrites its own ten names, 40 in all, while every thread also reads "c0-1",
        // which thread 0 keeps replacing. That makes reads and writes of one entry overlap.
        store->put("c" + std::to_string(t) + "-" + std::to_string(i % 10), key);
        (void)store->get("c0-1");
        (void)store->has_any_pairing();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(store->has_any_pairing());
}

}  // namespace
}  // namespace tidewheel::raop
