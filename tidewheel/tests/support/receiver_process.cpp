/*
 * Forks the receiver program with its standard output on a pipe. The constructor waits for the
 * first line, which holds the port. stop signals and reaps the child once, and the destructor
 * calls it too.
 */
#include "support/receiver_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw_test {

ReceiverProcess::ReceiverProcess(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) return;
  args.insert(args.begin(), {"--port", "0"});
  std::string program = TIDEWHEEL_TEST_RECEIVER;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // Without this the read below would never see end of file if the program exits before printing.
  close(fds[1]);
  std::string line;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  try {
    port_ = static_cast<std::uint16_t>(std::stoul(line));
  } catch (const std::exception&) {
    port_ = 0;
  }
}

ReceiverProcess::~ReceiverProcess() { stop(); }

int ReceiverProcess::stop() {
  // kill with pid -1 would signal every process it may, so a second call must return here.
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tw_test
