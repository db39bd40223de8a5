/*
 * Writes new content to a temporary file and renames it over the target, so readers find either
 * the old file or the new one. A caller creates the object, writes the data in pieces and commits
 * once. Destruction without a successful commit removes the temporary file.
 */
#include "shell/plugins/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace shell {

namespace {

bool failed(const std::string& what, std::string* error) {
  *error = what + ": " + std::strerror(errno);
  return false;
}

}  // namespace

std::unique_ptr<StagedFile> StagedFile::create(const std::string& target, std::string* error) {
  const std::filesystem::path path(target);
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // The same directory keeps the rename within one file system. For /opt/app this gives
  // /opt/.app.update-XXXXXX, whose X's mkostemp replaces in place.
  std::string pattern = (dir / ("." + path.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = "Cannot write the update beside " + target + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<StagedFile>(fd, pattern, target, dir.string());
}

StagedFile::StagedFile(int fd, std::string path, std::string target, std::string dir)
    : fd_(fd), path_(std::move(path)), target_(std::move(target)), dir_(std::move(dir)) {}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());
}

bool StagedFile::write(const char* data, std::size_t size, std::string* error) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::string("Cannot write the update: ") + std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool StagedFile::commit(std::string* error) {
  // Syncing before the rename keeps a crash from leaving the target's name on incomplete data.
  if (::fchmod(fd_, 0755) != 0 || ::fsync(fd_) != 0) return failed("Cannot finish writing the update", error);
  const int fd = fd_;
  // Cleared first, so the destructor cannot close the descriptor again even when close fails.
  fd_ = -1;
  if (::close(fd) != 0) return failed("Cannot finish writing the update", error);
  if (::rename(path_.c_str(), target_.c_str()) != 0) return failed("Cannot replace " + target_, error);
  committed_ = true;
  // Syncing the directory makes the rename itself durable; the target is already replaced, so a
  // failure here is ignored.
  if (const int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace shell
