/*
 * Builds the library's server around the session's sink and wraps it as a `Receiver` whose calls
 * go straight to that server.
 */
#include "airplay/media_sink.h"
#include "airplay/receiver.h"

#include <tidewheel/raop/server.hpp>

#include <optional>

namespace airplay {

namespace {

namespace tw = tidewheel::raop;

class RaopReceiver final : public Receiver {
 public:
  explicit RaopReceiver(tw::RaopServer server) : server_(std::move(server)) {}

  asio::awaitable<bool> start() override {
    // The library's text is not for the page: a failed start is just "unavailable" there.
    co_return (co_await server_.start()).ok();
  }
  asio::awaitable<void> stop() override { co_await server_.stop(); }
  std::uint16_t port() const override { return server_.bound_port(); }

 private:
  tw::RaopServer server_;
};

}  // namespace

std::unique_ptr<Receiver> build_raop_receiver(const std::string& name, const std::shared_ptr<MediaSink>& sink,
                                              const std::function<void(tw::RaopServer&)>& prepare) {
  // Port 0 leaves the choice to the system, so the actual number has to come from `port()`. The
  // same sink is passed as the video handler and to `build`.
  auto built = tw::RaopServer::builder()
                   .name(name)
                   .port(0)
                   .max_connections(1)
                   .output_sample_rate(48000)
                   .max_channels(2)
                   .video_handler(sink)
                   .build(sink);
  if (!built) return nullptr;
  // The last point where the server itself can be reached: the next line moves it into the
  // wrapper.
  if (prepare) prepare(*built);
  return std::make_unique<RaopReceiver>(std::move(*built));
}

}  // namespace airplay
