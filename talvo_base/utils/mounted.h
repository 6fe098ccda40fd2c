#pragma once

#include <memory>

namespace talvo {

// A weak "still there" check for objects that await: take a token before `co_await` and test
// it afterwards before touching the object. The owner unmounts in its destructor (or earlier,
// on dispose); tokens taken earlier then report false.
class MountedToken {
 public:
  MountedToken() = default;
  bool isMounted() const {
    auto flag = flag_.lock();
    return flag && *flag;
  }
  explicit operator bool() const { return isMounted(); }

 private:
  friend class Mounted;
  explicit MountedToken(std::weak_ptr<bool> flag) : flag_(std::move(flag)) {}
  std::weak_ptr<bool> flag_;
};

class Mounted {
 public:
  Mounted() : flag_(std::make_shared<bool>(true)) {}
  ~Mounted() { unmount(); }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  MountedToken token() const { return MountedToken(flag_); }
  bool isMounted() const { return *flag_; }
  void unmount() { *flag_ = false; }

 private:
  std::shared_ptr<bool> flag_;
};

}  // namespace talvo
