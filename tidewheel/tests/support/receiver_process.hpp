// The tidewheel-test-receiver program, started on a port the system chooses and
// stopped by its process id.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tw_test {

class ReceiverProcess {
 public:
  // Adds "--port 0"; the port is read from the program's first output line.
  explicit ReceiverProcess(std::vector<std::string> args);
  ~ReceiverProcess();
  ReceiverProcess(const ReceiverProcess&) = delete;
  ReceiverProcess& operator=(const ReceiverProcess&) = delete;

  // 0 when the program did not start.
  std::uint16_t port() const { return port_; }
  // SIGTERM, then its exit status (0 for a clean exit); -1 when it was not running.
  int stop();

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace tw_test
