// Helpers for tests: hex, running the independent reference tools, temp files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw_test {

std::vector<std::uint8_t> hex(std::string_view text);  // spaces ignored
std::string to_hex(const std::uint8_t* data, std::size_t size);
template <typename C>
std::string to_hex(const C& c) {
  return to_hex(reinterpret_cast<const std::uint8_t*>(c.data()), c.size());
}
std::vector<std::uint8_t> bytes_of(std::string_view text);
std::string text_of(const std::vector<std::uint8_t>& bytes);

struct CommandResult {
  int status = -1;
  std::string output;  // standard output
};
// Runs a command through /bin/sh and returns its exit status and standard output.
CommandResult run_command(const std::string& command);

// A fresh directory removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& content) const;
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& content) const;
  std::string read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace tw_test
