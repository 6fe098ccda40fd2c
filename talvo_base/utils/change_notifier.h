#pragma once

#include "utils/listener_list.h"

#include <functional>
#include <memory>
#include <utility>

namespace talvo {

// Plain change notification for state that is not a cubit (controllers, view models).
class ChangeNotifier {
 public:
  ChangeNotifier();
  virtual ~ChangeNotifier();
  ChangeNotifier(const ChangeNotifier&) = delete;
  ChangeNotifier& operator=(const ChangeNotifier&) = delete;

  Subscription addListener(std::function<void()> listener);
  bool hasListeners() const { return !listeners_->isEmpty(); }
  // After dispose no listener is called again and new listeners are refused.
  void dispose();
  bool isDisposed() const { return disposed_; }

 protected:
  void notifyListeners();

 private:
  std::shared_ptr<ListenerList> listeners_;
  bool disposed_ = false;
};

// One value with change notification; listeners run only when the value changes.
template <typename T>
class ValueNotifier : public ChangeNotifier {
 public:
  explicit ValueNotifier(T value) : value_(std::move(value)) {}

  const T& value() const { return value_; }
  void setValue(T value) {
    if (value_ == value) return;
    value_ = std::move(value);
    notifyListeners();
  }

 private:
  T value_;
};

}  // namespace talvo
