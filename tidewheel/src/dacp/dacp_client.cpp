/*
 * Sends playback commands to the remote device as HTTP GET requests, one TCP connection per
 * command. DacpRemoteControl maps a command to a path with command_path and passes it to
 * command_blocking, which checks its inputs, connects, sends and waits briefly for a reply. An
 * address must be set first, as discover_from_remote does, or the command fails with ENOTCONN. The
 * calling thread blocks meanwhile, and connect, each send and the receive are limited separately,
 * so a command can take longer than one timeout.
 */
#include "dacp/dacp_client.hpp"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "util/log.hpp"

namespace tidewheel::dacp {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto log = tidewheel::log::get("tidewheel::dacp");
  return log;
}

Err errno_error(int code) { return Err{io_error(std::error_code(code, std::system_category()))}; }

// Closes the descriptor on each return path of command_blocking. Copying is deleted because two
// owners would close the same number twice, the second time perhaps hitting an unrelated file.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Non-blocking connect, waited for with poll, so the limit holds whatever the
// kernel's own connect timeout is.
Result<void> connect_within(int fd, const asio::ip::tcp::endpoint& to, std::chrono::milliseconds limit) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno_error(errno);
  if (::connect(fd, to.data(), static_cast<socklen_t>(to.size())) != 0) {
    if (errno != EINPROGRESS) return errno_error(errno);
    pollfd p{fd, POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return errno_error(errno);
    if (ready == 0) return errno_error(ETIMEDOUT);
    // poll also reports a failed connect as ready, so readiness alone proves nothing; SO_ERROR
    // holds the real outcome, such as ECONNREFUSED.
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) return errno_error(errno);
    if (so_error != 0) return errno_error(so_error);
  }
  // Blocking mode has to come back, because the send and receive timeouts set next only matter for
  // calls that block; otherwise recv would return at once with EAGAIN.
  if (::fcntl(fd, F_SETFL, flags) < 0) return errno_error(errno);
  return {};
}

Result<void> set_timeouts(int fd, std::chrono::milliseconds limit) {
  // 2500 ms splits into 2 seconds and 500000 microseconds. A limit of 0 would mean no timeout at
  // all to the kernel.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return errno_error(errno);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return errno_error(errno);
  return {};
}

std::string host_text(const asio::ip::tcp::endpoint& address) {
  const auto ip = address.address();
  // An IPv6 address contains colons itself, so it needs brackets to keep the port apart.
  const std::string host = ip.is_v6() ? "[" + ip.to_string() + "]" : ip.to_string();
  return host + ":" + std::to_string(address.port());
}

}  // namespace

bool valid_active_remote(std::string_view token) {
  for (const char c : token) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below; the cast
    // lets them pass. CR and LF are refused, and an empty token is valid.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

DacpClient DacpClient::create(std::string dacp_id, std::string active_remote) {
  return DacpClient(std::move(dacp_id), std::move(active_remote));
}

// Does no network work: it pairs the given address with the fixed port. It consumes the object, so
// callers must use the returned client.
DacpClient DacpClient::discover_from_remote(const asio::ip::address& ip) && {
  logger()->debug("DACP mDNS discovery failed, falling back to port 3689 dacp_id={}", dacp_id_);
  address_ = asio::ip::tcp::endpoint(ip, kDacpPort);
  return std::move(*this);
}

std::string DacpClient::request(std::string_view path) const {
  std::string text = "GET ";
  text.append(path).append(" HTTP/1.1\r\nActive-Remote: ").append(active_remote_).append("\r\nHost: ");
  if (address_) text.append(host_text(*address_));
  text.append("\r\n\r\n");
  return text;
}

Result<void> DacpClient::command_blocking(std::string_view path) const {
  if (!address_) {
    logger()->warn("DACP not discovered yet — call discover() first");
    return errno_error(ENOTCONN);
  }
  // Checked here as well as where the header is read: the token must never
  // add lines to the request we send.
  if (!valid_active_remote(active_remote_) || !valid_active_remote(path)) return errno_error(EINVAL);
  const Fd fd(::socket(address_->protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return errno_error(errno);
  if (auto connected = connect_within(fd.get(), *address_, timeout); !connected) return connected;
  if (auto limits = set_timeouts(fd.get(), timeout); !limits) return limits;
  const std::string bytes = request(path);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an EPIPE error instead of a SIGPIPE
    // that could end the process. send may take only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // On this blocking socket EAGAIN means the send timeout ran out, so it is reported as
    // ETIMEDOUT.
    if (n < 0) return errno_error(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno);
    sent += static_cast<std::size_t>(n);
  }
  // The sender's answer is not interpreted: any reply, or none in time, counts.
  char reply[1024];
  (void)::recv(fd.get(), reply, sizeof reply, 0);
  return {};
}

std::string command_path(const raop::RemoteCommand& command) {
  using Code = raop::RemoteCommand::Code;
  switch (command.code) {
    // Both codes share one toggle path, so the request does not say which state was wanted.
    case Code::Play:
    case Code::Pause:
      return "/ctrl-int/1/playpause";
    case Code::Next:
      return "/ctrl-int/1/nextitem";
    case Code::Previous:
      return "/ctrl-int/1/previtem";
    case Code::SetVolume:
      // Volumes above 100 are capped: 130 is sent as 100.
      return "/ctrl-int/1/setproperty?dmcp.volume=" + std::to_string(std::min<unsigned>(command.volume, 100));
    case Code::Shuffle:
      return "/ctrl-int/1/setproperty?dacp.shufflestate=1";
    case Code::Repeat:
      return "/ctrl-int/1/setproperty?dacp.repeatstate=1";
    case Code::Stop:
      return "/ctrl-int/1/stop";
  }
  // Reached only by a value outside the listed codes, which is treated as Stop.
  return "/ctrl-int/1/stop";
}

}  // namespace tidewheel::dacp

namespace tidewheel::raop {

Result<void> DacpRemoteControl::send_command(RemoteCommand command) const {
  return client_.command_blocking(dacp::command_path(command));
}

std::vector<std::uint8_t> DacpRemoteControl::available_commands() const { return {0, 1, 2, 3, 4, 5, 6, 7}; }

}  // namespace tidewheel::raop
