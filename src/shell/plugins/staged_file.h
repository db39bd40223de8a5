#pragma once
// The new program file while it arrives: a private temporary file beside the file it will
// replace, so that the final rename stays on one file system and the program is either wholly
// old or wholly new. Deleted unless committed.

#include <cstddef>
#include <memory>
#include <string>

namespace shell {

class StagedFile {
 public:
  // Empty, with `error` set, when nothing can be written beside `target`.
  static std::unique_ptr<StagedFile> create(const std::string& target, std::string* error);

  StagedFile(int fd, std::string path, std::string target, std::string dir);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  bool write(const char* data, std::size_t size, std::string* error);
  // Puts the file in place of the target. The file is on disk, whole and executable before its
  // name changes: after a crash the old program or the new one is there, never a torn one.
  bool commit(std::string* error);

 private:
  int fd_;
  std::string path_;
  std::string target_;
  std::string dir_;
  bool committed_ = false;
};

}  // namespace shell
