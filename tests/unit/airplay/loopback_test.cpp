// A session around the real receiver: it answers on the port it was given by the system. Run
// in a network namespace of its own, with advertisement and the fixed timing ports off.
#include "airplay/commands.h"
#include "airplay/receiver.h"
#include "airplay/state.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <regex>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string kId = "6b1f0c2e-8d4a-4f3b-9e7c-2a5d1c0b9f8e";

// Tells the test which port the real receiver got.
class PortReporting final : public airplay::Receiver {
 public:
  PortReporting(std::unique_ptr<airplay::Receiver> inner, std::shared_ptr<std::promise<std::uint16_t>> port)
      : inner_(std::move(inner)), port_(std::move(port)) {}
  asio::awaitable<bool> start() override {
    const bool started = co_await inner_->start();
    // The port is only asked for after the inner start has succeeded. A failed start leaves the
    // promise unfulfilled, so the test's wait on the future times out instead of reading a
    // meaningless port.
    if (started) port_->set_value(inner_->port());
    co_return started;
  }
  asio::awaitable<void> stop() override { co_await inner_->stop(); }
  std::uint16_t port() const override { return inner_->port(); }

 private:
  std::unique_ptr<airplay::Receiver> inner_;
  std::shared_ptr<std::promise<std::uint16_t>> port_;
};

// The reply head to one request on a fresh loopback connection; empty when nobody listens.
std::string ask(std::uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // A refused connection or an incomplete send skips the reading and leaves the reply empty, which
  // is the value the last loop of the test waits for.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    // The limit applies to each recv, so a receiver that accepts the connection but stays silent
    // costs five seconds and cannot hang the test.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buf[4096];
    // TCP may deliver the head in several pieces, so reading goes on until the blank line that
    // ends it, or until the peer closes, fails or times out.
    while (reply.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  return reply;
}

TEST(AirPlayLoopback, TheStartedReceiverAnswersOnItsPortUntilStopped) {
  ASSERT_EQ(setenv("CI", "1", 1), 0);
  ASSERT_EQ(setenv("TIDEWHEEL_NO_PTP", "1", 1), 0);
  airplay::AirPlayState state;
  auto port = std::make_shared<std::promise<std::uint16_t>>();
  auto bound = port->get_future();
  // The factory shares ownership of the promise through its captured pointer, so the promise stays
  // valid for as long as the state keeps the factory or a receiver built by it.
  state.receiver_factory = [port](const std::string& name, const std::shared_ptr<airplay::MediaSink>& sink)
      -> std::unique_ptr<airplay::Receiver> {
    auto inner = airplay::build_raop_receiver(name, sink);
    if (!inner) return nullptr;
    return std::make_unique<PortReporting>(std::move(inner), port);
  };

  const auto started = airplay::start_native_airplay(state, kId);
  const auto* info = std::get_if<shell::JsonAnswer>(&started);
  // The streamed text is evaluated only when the assertion fails, which is when the variant can
  // hold the error.
  ASSERT_NE(info, nullptr) << std::get<shell::ErrorAnswer>(started).text;
  EXPECT_TRUE(std::regex_match(info->value.at("name").get<std::string>(), std::regex("Quorvale-[0-9A-F]{6}")));
  // The bounded wait comes before get(), which would otherwise block for good if the port were
  // never reported.
  ASSERT_EQ(bound.wait_for(1s), std::future_status::ready);
  const std::uint16_t p = bound.get();
  ASSERT_NE(p, 0);

  const auto reply = ask(p, "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n");
  EXPECT_TRUE(reply.starts_with("RTSP/1.0 200")) << reply;
  EXPECT_NE(reply.find("CSeq: 1"), std::string::npos) << reply;

  // Nothing has been streamed yet, so a read of a running session answers with empty bytes and not
  // with an error.
  const auto idle = airplay::read_native_airplay(state, kId);
  ASSERT_TRUE(std::holds_alternative<shell::BytesAnswer>(idle));
  EXPECT_TRUE(std::get<shell::BytesAnswer>(idle).bytes.empty());

  EXPECT_TRUE(std::holds_alternative<shell::JsonAnswer>(airplay::stop_native_airplay(state, kId)));
  std::string ended;
  // Reads must answer with an error from the first one after the stop, since std::get throws on
  // any other answer. Only the reason may lag behind as "unknown"; the loop sleeps 500 times 10
  // ms, 5 s in all, waiting for it.
  for (int i = 0; i < 500; ++i) {
    ended = std::get<shell::ErrorAnswer>(airplay::read_native_airplay(state, kId)).text;
    if (ended != "airplay_ended:unknown") break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(ended, "airplay_ended:client_stop");
  std::string after;
  // The recorded reason does not show that the listening socket is closed already, so the port is
  // asked again until a request gets no reply.
  for (int i = 0; i < 500; ++i) {
    after = ask(p, "OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n");
    if (after.empty()) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(after, "") << "the receiver stops listening once the session has ended";
}

}  // namespace
