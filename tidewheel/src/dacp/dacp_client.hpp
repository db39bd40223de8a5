// Driving the sender back over DACP: one plain HTTP GET per command to the
// sender's DACP service, each on its own connection, with 2-second limits.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <asio/ip/tcp.hpp>

#include "tidewheel/raop/types.hpp"
#include "tidewheel/result.hpp"

namespace tidewheel::dacp {

inline constexpr std::uint16_t kDacpPort = 3689;

// True when the token can go into a request header as it is: no control
// characters (CR and LF would let a sender forge further header lines).
bool valid_active_remote(std::string_view token);

class DacpClient {
 public:
  static DacpClient create(std::string dacp_id, std::string active_remote);

  // The sender's DACP service is taken to listen on its usual port.
  DacpClient discover_from_remote(const asio::ip::address& ip) &&;

  // Blocks the calling thread: connect, write and read each wait at most `timeout`.
  Result<void> command_blocking(std::string_view path) const;

  // The request bytes of a command (for the log and the tests).
  std::string request(std::string_view path) const;

  const std::string& dacp_id() const noexcept { return dacp_id_; }
  const std::string& active_remote() const noexcept { return active_remote_; }
  const std::optional<asio::ip::tcp::endpoint>& address() const noexcept { return address_; }

  // Tests point the client at a fake service on another port.
  void set_address_for_test(asio::ip::tcp::endpoint address) { address_ = address; }
  std::chrono::milliseconds timeout{2000};

 private:
  DacpClient(std::string dacp_id, std::string active_remote)
      : dacp_id_(std::move(dacp_id)), active_remote_(std::move(active_remote)) {}

  std::string dacp_id_;
  std::string active_remote_;
  std::optional<asio::ip::tcp::endpoint> address_;
};

// The DACP request path of a command.
std::string command_path(const raop::RemoteCommand& command);

}  // namespace tidewheel::dacp

namespace tidewheel::raop {

class DacpRemoteControl final : public RemoteControl {
 public:
  explicit DacpRemoteControl(dacp::DacpClient client) : client_(std::move(client)) {}
  Result<void> send_command(RemoteCommand command) const override;
  std::vector<std::uint8_t> available_commands() const override;
  const dacp::DacpClient& client() const noexcept { return client_; }

 private:
  dacp::DacpClient client_;
};

}  // namespace tidewheel::raop
