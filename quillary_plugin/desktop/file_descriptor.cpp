/*
 * Owns POSIX descriptors and reads whole files through them. The read judges type and size on the
 * open descriptor, not on the path, so replacing the file at the path in between does not change
 * which file is read.
 */
#include "desktop/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillary::desktop {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool Descriptor::close() {
  // Forgotten before the call, so the destructor does not close the number again even if this
  // close fails; an empty descriptor counts as success.
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

void Descriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

RegularFile readRegularFile(const std::string& path, uint64_t maxBytes) {
  RegularFile result;
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return result;
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    result.status = RegularFileStatus::notRegular;
    return result;
  }
  if (info.st_size < 1 || static_cast<uint64_t>(info.st_size) > maxBytes) {
    result.status = RegularFileStatus::badSize;
    return result;
  }
  result.bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < result.bytes.size()) {
    const ssize_t n = ::read(fd.get(), result.bytes.data() + done, result.bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the size seen earlier, so the partial bytes are dropped.
    if (n <= 0) {
      result.bytes.clear();
      result.status = RegularFileStatus::shortRead;
      return result;
    }
    done += static_cast<size_t>(n);
  }
  result.status = RegularFileStatus::ok;
  return result;
}

}  // namespace quillary::desktop
