// Track metadata from DMAP bodies, and DACP requests against a fake DACP
// service on loopback: the bytes it receives, and the time limits.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dacp/dacp_client.hpp"
#include "tidewheel/raop/types.hpp"

namespace tidewheel::raop {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes item(const std::string& tag, const Bytes& value) {
  Bytes out(tag.begin(), tag.end());
  const auto n = static_cast<std::uint32_t>(value.size());
  out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                         static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  out.insert(out.end(), value.begin(), value.end());
  return out;
}
Bytes text(const std::string& s) { return {s.begin(), s.end()}; }
Bytes container(const std::vector<Bytes>& items) {
  Bytes inner;
  for (const auto& i : items) inner.insert(inner.end(), i.begin(), i.end());
  return item("mlit", inner);
}

struct DmapCase {
  const char* name;
  Bytes body;
  TrackMetadata expected;
};

TEST(TrackMetadataFromDmap, Table) {
  TrackMetadata title_duration;
  title_duration.title = "Tåke";
  title_duration.duration_ms = 0x0003F7A0;
  TrackMetadata all;
  all.title = "T";
  all.artist = "Second";
  all.album = "Al";
  all.genre = "";
  all.duration_ms = 1;
  all.track_number = 0x0102;
  all.disc_number = 3;
  TrackMetadata kept_before_truncation;
  kept_before_truncation.album = "A";

  const Bytes truncated_tail = [] {
    Bytes b = container({item("asal", text("A"))});
    const Bytes bad = item("minm", text("long title"));
    b.insert(b.end(), bad.begin(), bad.end() - 3);
    return b;
  }();

  const std::vector<DmapCase> cases = {
      {"15 bytes", Bytes(15, 0), {}},
      {"title and duration",
       container({item("minm", text("Tåke")), item("astm", {0x00, 0x03, 0xF7, 0xA0})}),
       title_duration},
      {"every field, second artist wins, unknown tag skipped",
       container({item("minm", text("T")), item("asar", text("First")), item("asar", text("Second")),
                  item("asal", text("Al")), item("asgn", {}), item("astm", {0, 0, 0, 1}), item("astn", {1, 2}),
                  item("asdk", {0, 3}), item("asdn", {0, 9}), item("mper", Bytes(8, 1))}),
       all},
      {"wrong lengths clear numbers",
       container({item("astn", {0, 0, 0, 4}), item("astm", {0, 1}), item("asdk", {1})}),
       {}},
      {"invalid UTF-8 clears the text", container({item("minm", text("ok")), item("minm", {0xC3, 0x28})}), {}},
      {"item running past the end stops reading", truncated_tail, kept_before_truncation},
      {"length near 2^32 does not wrap", container({item("asal", text("A")), text("minm\xff\xff\xff\xf8xyz")}),
       kept_before_truncation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrackMetadata::from_dmap(c.body), c.expected) << debug_string(TrackMetadata::from_dmap(c.body));
  }
}

// A DACP service on 127.0.0.1 that records what it receives and answers (or not).
class FakeDacp {
 public:
  explicit FakeDacp(bool answer, bool accept = true) : answer_(answer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Without accepting, a backlog of 0 fills after one pending connection.
    EXPECT_EQ(::listen(fd_, accept ? 4 : 0), 0);
    if (accept) thread_ = std::thread([this] { serve(); });
  }
  ~FakeDacp() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        received_ += request;
      }
      if (answer_) {
        const std::string reply = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
      }
      ::close(c);
    }
  }

  bool answer_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
};

dacp::DacpClient client_for(std::uint16_t port, const std::string& token = "1986535575") {
  auto client = dacp::DacpClient::create("14A6D7D6F6B5A4C3", token)
                    .discover_from_remote(asio::ip::make_address("127.0.0.1"));
  EXPECT_EQ(client.address()->port(), 3689);
  client.set_address_for_test({asio::ip::make_address("127.0.0.1"), port});
  return client;
}

TEST(DacpRemoteControl, SendsTheRequestOfEachCommand) {
  const std::vector<std::pair<RemoteCommand, std::string>> cases = {
      {RemoteCommand::play(), "/ctrl-int/1/playpause"},
      {RemoteCommand::pause(), "/ctrl-int/1/playpause"},
      {RemoteCommand::next(), "/ctrl-int/1/nextitem"},
      {RemoteCommand::previous(), "/ctrl-int/1/previtem"},
      {RemoteCommand::set_volume(250), "/ctrl-int/1/setproperty?dmcp.volume=100"},
      {RemoteCommand::set_volume(0), "/ctrl-int/1/setproperty?dmcp.volume=0"},
      {RemoteCommand::set_volume(37), "/ctrl-int/1/setproperty?dmcp.volume=37"},
      {RemoteCommand::shuffle(), "/ctrl-int/1/setproperty?dacp.shufflestate=1"},
      {RemoteCommand::repeat(), "/ctrl-int/1/setproperty?dacp.repeatstate=1"},
      {RemoteCommand::stop(), "/ctrl-int/1/stop"},
  };
  for (const auto& [command, path] : cases) {
    SCOPED_TRACE(path);
    FakeDacp service(true);
    const DacpRemoteControl remote(client_for(service.port()));
    const auto result = remote.send_command(command);
    EXPECT_TRUE(result.ok()) << "an HTTP error status still counts as success";
    EXPECT_EQ(service.received(), "GET " + path + " HTTP/1.1\r\nActive-Remote: 1986535575\r\nHost: 127.0.0.1:" +
                                      std::to_string(service.port()) + "\r\n\r\n");
  }
  const DacpRemoteControl remote(client_for(1));
  EXPECT_EQ(remote.available_commands(), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(DacpRemoteControl, HostOfAnIpv6SenderIsBracketed) {
  const auto client = dacp::DacpClient::create("id", "42").discover_from_remote(asio::ip::make_address("fe80::1"));
  EXPECT_EQ(client.request("/ctrl-int/1/stop"), "GET /ctrl-int/1/stop HTTP/1.1\r\nActive-Remote: 42\r\nHost: [fe80::1]:3689\r\n\r\n");
}

TEST(DacpRemoteControl, SilentSenderTimesOutAsSuccessAfterTheWrite) {
  FakeDacp service(false);
  auto client = client_for(service.port());
  client.timeout = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(client.command_blocking("/ctrl-int/1/stop").ok());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
}

TEST(DacpRemoteControl, ConnectThatNeverCompletesTimesOut) {
  // A listener that never accepts and whose queue is full drops further SYNs,
  // so the client's connect hangs until its own limit.
  FakeDacp service(false, false);
  std::vector<int> fillers;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(service.port());
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto client = client_for(service.port());
  client.timeout = std::chrono::milliseconds(300);
  const auto result = client.command_blocking("/ctrl-int/1/stop");
  for (int fd : fillers) ::close(fd);
  ASSERT_FALSE(result.ok());
  const auto& network = std::get<NetworkError>(result.error().value());
  ASSERT_TRUE(std::holds_alternative<NetworkError::Io>(network.value));
  EXPECT_EQ(std::get<NetworkError::Io>(network.value).code, std::errc::timed_out);
}

TEST(DacpRemoteControl, FailuresAreNetworkErrors) {
  // Nobody listens: connection refused.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  const std::uint16_t closed_port = ntohs(a.sin_port);
  ::close(probe);
  const auto refused = DacpRemoteControl(client_for(closed_port)).send_command(RemoteCommand::next());
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(std::holds_alternative<NetworkError>(refused.error().value()));

  // No address yet.
  const auto undiscovered = dacp::DacpClient::create("id", "1").command_blocking("/ctrl-int/1/stop");
  ASSERT_FALSE(undiscovered.ok());
  EXPECT_TRUE(std::holds_alternative<NetworkError>(undiscovered.error().value()));
}

TEST(DacpRemoteControl, ControlCharactersInActiveRemoteNeverReachTheSender) {
  EXPECT_TRUE(dacp::valid_active_remote("1986535575"));
  EXPECT_FALSE(dacp::valid_active_remote("1\r\nX-Injected: 1"));
  EXPECT_FALSE(dacp::valid_active_remote(std::string("1\0", 2)));
  EXPECT_FALSE(dacp::valid_active_remote("1\x7f"));
  FakeDacp service(true);
  const auto result = client_for(service.port(), "1\r\nX-Injected: 1").command_blocking("/ctrl-int/1/stop");
  EXPECT_FALSE(result.ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(service.received(), "");
}

}  // namespace
}  // namespace tidewheel::raop
