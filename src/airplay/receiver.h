#pragma once
// The receiver a session runs: built around the session's sink, started and stopped on the
// session's runtime. The real one is the library's server; tests put a stand-in here.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tidewheel::raop {
class RaopServer;
}

namespace airplay {

class MediaSink;

class Receiver {
 public:
  virtual ~Receiver() = default;
  // Listening (and advertised where the environment allows) when true.
  virtual asio::awaitable<bool> start() = 0;
  virtual asio::awaitable<void> stop() = 0;
  virtual std::uint16_t port() const = 0;
};

// The library's receiver with the bridge's settings; null when the library refuses to build it.
// `prepare` sees the built server before it is handed out: test programs put there what only a
// real sender could provide.
std::unique_ptr<Receiver> build_raop_receiver(const std::string& name, const std::shared_ptr<MediaSink>& sink,
                                              const std::function<void(tidewheel::raop::RaopServer&)>& prepare = {});

}  // namespace airplay
