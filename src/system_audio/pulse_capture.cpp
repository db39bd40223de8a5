/*
 * Records other processes' playback streams one by one through PulseAudio and mixes them into a
 * ring of samples. The first listing and later events lead to consider(), which decides whether a
 * stream gets a Tap; on_read() passes a Tap's audio to the mixer, and flush() moves the mix into
 * the ring that read() empties. Callbacks run on the main loop's thread with its lock held,
 * start() and read() on the caller's. Taps and mixer belong under the loop's lock, the ring and
 * `failed` under `lock`; where both are held, the loop's lock is taken first.
 */
#include "system_audio/pulse_capture.h"

#include "system_audio/capture_source.h"
#include "system_audio/own_process.h"
#include "system_audio/sample_ring.h"
#include "system_audio/tap_mixer.h"

#include <pulse/pulseaudio.h>

#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace system_audio {

namespace {

// With these values kFragmentBytes is 480 frames of two 4-byte floats, 3840 bytes.
constexpr std::uint32_t kRate = 48000;
constexpr std::uint8_t kChannels = 2;
// The server hands recorded audio over in pieces of about 10 ms.
constexpr std::uint32_t kFragmentBytes = kRate / 100 * kChannels * sizeof(float);
// Audio that a stream delivered while another held the mix back leaves at this pace at the latest.
constexpr pa_usec_t kFlushEvery = 20 * PA_USEC_PER_MSEC;

std::optional<std::string> property(const pa_proplist* list, const char* key) {
  const char* value = list ? pa_proplist_gets(list, key) : nullptr;
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string host_name() {
  char name[256] = {};
  return pa_get_host_name(name, sizeof name) ? std::string(name) : std::string();
}

}  // namespace

struct QVAudioCapture::Impl {
  // One recorded playback stream.
  struct Tap {
    // Stream callbacks get the Tap as their user pointer and reach the capture through this.
    Impl* owner = nullptr;
    std::uint32_t sink_input = PA_INVALID_INDEX;
    // The device the stream played to when it was attached; consider() compares it to notice a
    // move.
    std::uint32_t sink = PA_INVALID_INDEX;
    pa_stream* stream = nullptr;
  };

  explicit Impl(PulseTimings t) : timings(t), self(getpid()), self_host(host_name()) {}

  // Also cleans up after a start() that gave up halfway, so each member is checked before use.
  // Taps and timer go while the context and loop they depend on still exist, and the context's
  // callbacks are cleared so that disconnecting does not call back into this object.
  ~Impl() {
    if (!loop) return;
    pa_threaded_mainloop_lock(loop);
    while (!taps.empty()) drop_tap(taps.begin()->first);
    if (flush_timer) pa_threaded_mainloop_get_api(loop)->time_free(flush_timer);
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_set_subscribe_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    // Stopping waits for the loop's thread to finish, and that thread needs the lock: stopping
    // with it held would deadlock.
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }

  // --- the worker's side ----------------------------------------------------------------------

  std::int32_t start() {
    loop = pa_threaded_mainloop_new();
    // Early returns here and below free nothing; what has been made so far stays in the members
    // for the destructor.
    if (!loop || pa_threaded_mainloop_start(loop) < 0) return kNoServer;

    // One deadline covers both connecting and listing: with the default 30 s, a connection that
    // takes 20 s leaves 10 s for the lists.
    const auto ready_deadline = Clock::now() + timings.ready_limit;
    {
      Locked guard(loop);
      context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Quorvale");
      if (!context) return kNoServer;
      pa_context_set_state_callback(context, &Impl::on_context_state, this);
      if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return kNoServer;
    }
    // Connecting goes on in the background, so the state is polled: true when ready, false once it
    // has failed, no value while it is under way.
    const auto connected = wait_until(ready_deadline, [&]() -> std::optional<bool> {
      const auto state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state)) return false;
      return std::nullopt;
    });
    if (connected != true) return kNoServer;

    // Playback streams that start from now on are recorded as they appear; the ones already
    // playing are asked for right after, so none falls between the two.
    pa_operation* sinks = nullptr;
    pa_operation* inputs = nullptr;
    {
      Locked guard(loop);
      // A stream may now be reported twice, by an event and by the listing; consider() leaves it
      // alone the second time if its tap is alive on the same device.
      pa_context_set_subscribe_callback(context, &Impl::on_event, this);
      pa_operation_unref(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
      sinks = pa_context_get_sink_info_list(context, &Impl::on_sink, this);
      inputs = pa_context_get_sink_input_info_list(context, &Impl::on_sink_input, this);
    }
    const auto listed = wait_until(ready_deadline, [&]() -> std::optional<bool> {
      if (!sinks || !inputs || pa_context_get_state(context) != PA_CONTEXT_READY) return false;
      if (pa_operation_get_state(sinks) == PA_OPERATION_RUNNING ||
          pa_operation_get_state(inputs) == PA_OPERATION_RUNNING) return std::nullopt;
      return pa_operation_get_state(sinks) == PA_OPERATION_DONE && pa_operation_get_state(inputs) == PA_OPERATION_DONE;
    });
    bool have_device;
    {
      Locked guard(loop);
      if (sinks) pa_operation_unref(sinks);
      if (inputs) pa_operation_unref(inputs);
      have_device = sink_count > 0;
    }
    if (listed != true || !have_device) return kNoServer;

    // With nothing playing there are no taps to wait for, and this succeeds at once. A tap whose
    // stream ended meanwhile keeps the wait going until sweep() has removed it.
    const auto started = wait_until(Clock::now() + timings.stream_limit, [&]() -> std::optional<bool> {
      if (start_failure) return false;
      for (const auto& [index, tap] : taps) {
        if (pa_stream_get_state(tap->stream) != PA_STREAM_READY) return std::nullopt;
      }
      return true;
    });
    Locked guard(loop);
    // No value in start_failure means that the deadline passed with a stream still not ready.
    if (started != true) return start_failure.value_or(kNotStarted);
    // From here on a stream that fails is dropped by itself and no longer counts against the whole
    // capture.
    starting = false;
    flush_timer = pa_context_rttime_new(context, pa_rtclock_now() + kFlushEvery, &Impl::on_flush_timer, this);
    return kRunning;
  }

  std::int32_t read(float* buffer, std::size_t capacity) {
    // Takes `lock` and not the loop's, so a reader waits at most for a short push and not for
    // callbacks. Once `failed` is set, samples still in the ring are no longer handed out.
    std::lock_guard guard(lock);
    if (failed) return -1;
    return static_cast<std::int32_t>(ring.pop(buffer, capacity));
  }

  std::size_t recorded_streams() const {
    if (!loop) return 0;
    Locked guard(loop);
    return taps.size();
  }

  // --- the server's side (the main loop's thread, its lock held) -----------------------------

  using Clock = std::chrono::steady_clock;

  struct Locked {
    // Not for use inside callbacks: they run on the loop's thread, which holds this lock already
    // and must not take it this way.
    explicit Locked(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~Locked() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };

  // Polls `check` under the main loop's lock until it answers or the deadline passes.
  template <class Check>
  std::optional<bool> wait_until(Clock::time_point deadline, Check check) {
    // The check runs at least once, even when the deadline has already passed. The sleep lies
    // outside the lock, as the loop's thread needs it to bring about the change waited for.
    for (;;) {
      {
        Locked guard(loop);
        if (const auto answer = check()) return answer;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  static void on_context_state(pa_context* c, void* user) {
    auto* self = static_cast<Impl*>(user);
    // The states on the way to ready count as good too; what gets past this line is a failed or
    // closed connection.
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) return;
    std::lock_guard guard(self->lock);
    self->failed = true;
  }

  static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* user) {
    // The server calls once per device and a last time with `eol` set and no device, which must
    // not be counted.
    if (eol == 0 && info) ++static_cast<Impl*>(user)->sink_count;
  }

  static void on_event(pa_context* c, pa_subscription_event_type_t event, std::uint32_t index, void* user) {
    auto* self = static_cast<Impl*>(user);
    if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
    if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
      self->drop_tap(index);
      return;
    }
    // New, or changed (moved to another device, for one): look at it again.
    if (auto* op = pa_context_get_sink_input_info(c, index, &Impl::on_sink_input, self)) pa_operation_unref(op);
  }

  static void on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void* user) {
    if (eol == 0 && info) static_cast<Impl*>(user)->consider(*info);
  }

  void consider(const pa_sink_input_info& info) {
    const StreamOwner owner{property(info.proplist, PA_PROP_APPLICATION_PROCESS_ID),
                            property(info.proplist, PA_PROP_APPLICATION_PROCESS_HOST)};
    if (is_own_stream(owner, self, self_host)) return;
    // PipeWire's Pulse server announces a stream before its session manager has linked it to an
    // output; a recording attached then stays silent after the link. The change that links it
    // brings the stream here again.
    if (info.sink == PA_INVALID_INDEX) return;
    // A change event also comes for things such as volume, so a live tap on the same device is
    // kept. A stream tapped on device 1 and now reported on device 2 is dropped and attached anew.
    if (const auto it = taps.find(info.index); it != taps.end()) {
      const auto state = pa_stream_get_state(it->second->stream);
      const bool alive = state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED;
      if (alive && it->second->sink == info.sink) return;
      // A stream that moved to another device loses its recording; record it there.
      drop_tap(info.index);
    }
    tap(info);
  }

  void tap(const pa_sink_input_info& info) {
    // The server converts each stream to this one format, whatever the player uses, so the
    // recordings can be mixed sample by sample.
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    pa_stream* stream = pa_stream_new(context, "Quorvale system audio", &format, &map);
    if (!stream) return fail_to_attach();
    // The callbacks keep this address. Moving the unique_ptr into the map leaves the Tap where it
    // is, which a Tap stored by value would not ensure.
    auto entry = std::make_unique<Tap>(Tap{this, info.index, info.sink, stream});
    pa_stream_set_state_callback(stream, &Impl::on_stream_state, entry.get());
    pa_stream_set_read_callback(stream, &Impl::on_read, entry.get());
    // The value -1 leaves a field to the server; the fragment size, last, is the one set here.
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(-1), kFragmentBytes};
    // No device named: the server records the stream's own output on the device it plays to.
    if (pa_stream_set_monitor_stream(stream, info.index) < 0 ||
        pa_stream_connect_record(stream, nullptr, &attr,
                                 static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
      // A Tap has no destructor that frees its stream, so it has to be released by hand on this
      // path.
      release(*entry);
      return fail_to_attach();
    }
    taps.emplace(info.index, std::move(entry));
  }

  void fail_to_attach() {
    // The first failure is the one reported. After the start, a stream that cannot be attached is
    // simply left out of the mix.
    if (starting && !start_failure) start_failure = kNoStream;
  }

  static void on_stream_state(pa_stream* stream, void* user) {
    auto* tap = static_cast<Tap*>(user);
    Impl* self = tap->owner;
    const auto state = pa_stream_get_state(stream);
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
    // A stream that ended while we attached to it is no failure of ours.
    if (self->starting && !self->start_failure && pa_context_errno(self->context) != PA_ERR_NOENTITY)
      self->start_failure = kNotStarted;
    // Not from inside the stream's own callback: the tap is released on the next loop turn.
    self->dead.push_back(tap->sink_input);
    pa_mainloop_api_once(pa_threaded_mainloop_get_api(self->loop), &Impl::sweep, self);
  }

  static void sweep(pa_mainloop_api*, void* user) {
    auto* self = static_cast<Impl*>(user);
    // The list holds indices, not pointers, because a tap may be gone by now, or replaced under
    // the same index by a live one; the lookup and the state check cover these two cases.
    for (const auto index : std::exchange(self->dead, {})) {
      const auto it = self->taps.find(index);
      if (it == self->taps.end()) continue;
      const auto state = pa_stream_get_state(it->second->stream);
      if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->drop_tap(index);
    }
  }

  static void on_read(pa_stream* stream, std::size_t, void* user) {
    auto* tap = static_cast<Tap*>(user);
    Impl* self = tap->owner;
    const auto now = Clock::now();
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      // Zero bytes means that nothing is buffered, and then there is nothing to drop either. A
      // hole has a size but no data, and does have to be dropped.
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
      // A full fragment of 3840 bytes gives 960 floats, zeroed first so that a hole needs no
      // further work.
      self->incoming.assign(bytes / sizeof(float), 0.0f);
      // A hole in the recording (no data) is heard as silence.
      if (data) std::memcpy(self->incoming.data(), data, self->incoming.size() * sizeof(float));
      self->mixer.add(tap->sink_input, self->incoming, now);
      // `data` points into the stream's own buffer and is valid until this call, so the copy has
      // to come first.
      pa_stream_drop(stream);
    }
    self->flush();
  }

  static void on_flush_timer(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* user) {
    auto* self = static_cast<Impl*>(user);
    self->flush();
    // A time event fires once; without this restart the flushing would end after the first turn.
    pa_context_rttime_restart(self->context, event, pa_rtclock_now() + kFlushEvery);
  }

  void flush() {
    mixed.clear();
    mixer.mix(Clock::now(), mixed);
    // Leaves before taking `lock`, so the worker is not held up when there is nothing to push.
    if (mixed.empty()) return;
    std::lock_guard guard(lock);
    ring.push(mixed);
  }

  void drop_tap(std::uint32_t index) {
    const auto it = taps.find(index);
    // Removal events also come for streams that were not tapped, such as our own.
    if (it == taps.end()) return;
    release(*it->second);
    taps.erase(it);
    mixer.remove(index);
  }

  static void release(Tap& tap) {
    // Disconnecting changes the stream's state later, when the Tap may already be freed, so its
    // callbacks are cleared first.
    pa_stream_set_state_callback(tap.stream, nullptr, nullptr);
    pa_stream_set_read_callback(tap.stream, nullptr, nullptr);
    // Still unconnected when tap() failed before connecting; there is then nothing to disconnect.
    if (pa_stream_get_state(tap.stream) != PA_STREAM_UNCONNECTED) pa_stream_disconnect(tap.stream);
    pa_stream_unref(tap.stream);
    tap.stream = nullptr;
  }

  const PulseTimings timings;
  const pid_t self;
  const std::string self_host;

  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_time_event* flush_timer = nullptr;
  // Main-loop side.
  std::map<std::uint32_t, std::unique_ptr<Tap>> taps;
  std::vector<std::uint32_t> dead;
  std::size_t sink_count = 0;
  bool starting = true;
  std::optional<std::int32_t> start_failure;
  TapMixer mixer;
  std::vector<float> incoming;
  std::vector<float> mixed;

  // Shared with the worker.
  mutable std::mutex lock;
  SampleRing ring;
  bool failed = false;
};

QVAudioCapture::QVAudioCapture(PulseTimings timings) : impl_(std::make_unique<Impl>(timings)) {}
// Defined here because the unique_ptr can delete Impl only where the type is complete.
QVAudioCapture::~QVAudioCapture() = default;
std::int32_t QVAudioCapture::start() { return impl_->start(); }
std::int32_t QVAudioCapture::read(float* buffer, std::size_t capacity) { return impl_->read(buffer, capacity); }
std::size_t QVAudioCapture::recorded_streams() const { return impl_->recorded_streams(); }

}  // namespace system_audio
