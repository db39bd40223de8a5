// Drives the tidewheel-test-receiver program the way later interoperability tests
// will: start it on port 0, read the port it prints, talk to it, stop it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/loopback.hpp"

namespace {

using namespace tw_test;

// The program as a child process whose standard output stays readable through out until
// destruction. pid is positive only while there is a child to stop and reap, so code that reaps it
// must set pid back to -1.
struct Receiver {
  pid_t pid = -1;
  int out = -1;

  explicit Receiver(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      std::string program = TIDEWHEEL_TEST_RECEIVER;
      argv.push_back(program.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    // Leaves the child as the only writer, so read_line sees end of file when it exits.
    close(fds[1]);
    out = fds[0];
  }

  std::string read_line() {
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // Returns the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS, or -1 when
  // there was no child.
  int stop() {
    int status = -1;
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
      pid = -1;
    }
    return status;
  }

  ~Receiver() {
    stop();
    if (out >= 0) close(out);
  }
};

TEST(TestReceiver, PrintsItsPortAndServes) {
  Receiver receiver({"--port", "0", "--bind", "127.0.0.1"});
  ASSERT_GT(receiver.pid, 0);
  // Blocks until the port is printed, so the client does not connect too early; if the program
  // could not be run, the line is empty.
  const std::string line = receiver.read_line();
  ASSERT_FALSE(line.empty());
  const int port = std::stoi(line);
  ASSERT_GT(port, 0);
  Client client(static_cast<std::uint16_t>(port));
  ASSERT_TRUE(client.send("OPTIONS * RTSP/1.0\r\nCSeq: 12\r\n\r\n"));
  EXPECT_EQ(client.read_reply(), "RTSP/1.0 200 OK\r\nCSeq: 12\r\nServer: AirTunes/105.1\r\nApple-Jack-Status: connected; type=analog\r\n"
                                 "Public: ANNOUNCE, SETUP, RECORD, PAUSE, FLUSH, FLUSHBUFFERED, TEARDOWN, OPTIONS, POST, GET, PUT\r\n\r\n");
  ASSERT_TRUE(client.send("TEARDOWN rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 13\r\n\r\n"));
  bool closed = false;
  EXPECT_EQ(client.read_until_closed(3s, &closed),
            "RTSP/1.0 200 OK\r\nCSeq: 13\r\nServer: AirTunes/105.1\r\nApple-Jack-Status: connected; type=analog\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_TRUE(closed);
  const int status = receiver.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(TestReceiver, RejectsBadArguments) {
  // 70000 is above 65535, the highest port.
  Receiver receiver({"--port", "70000"});
  ASSERT_GT(receiver.pid, 0);
  int status = 0;
  // No signal is sent: the program must end by itself. Status 2 also tells a refused argument from
  // a failed execv, which gives 127.
  waitpid(receiver.pid, &status, 0);
  receiver.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

}  // namespace
