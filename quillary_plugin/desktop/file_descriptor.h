#pragma once

#include <cstdint>
#include <string>
#include <vector>

// POSIX file handles for the engine: one owning descriptor, and the bounded whole-file read
// every caller of a path chosen from outside uses.
namespace quillary::desktop {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded.
  bool close();

 private:
  void reset();
  int fd_;
};

enum class RegularFileStatus { ok, cannotOpen, notRegular, badSize, shortRead };

struct RegularFile {
  RegularFileStatus status = RegularFileStatus::cannotOpen;
  std::vector<uint8_t> bytes;
};

// Reads a regular file of 1 to `maxBytes` bytes whole. Opened non-blocking, so a FIFO or device
// planted at the path fails at once instead of stalling the caller's thread.
RegularFile readRegularFile(const std::string& path, uint64_t maxBytes);

}  // namespace quillary::desktop
