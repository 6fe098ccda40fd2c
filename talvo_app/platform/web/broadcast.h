#pragma once

#include "utils/listener_list.h"

#include <functional>
#include <memory>
#include <utility>

namespace talvo {

// A typed event stream with any number of listeners; after `close` nothing is delivered and
// new listeners get an inactive subscription.
template <typename T>
class Broadcast {
 public:
  Subscription listen(std::function<void(const T&)> listener) {
    if (closed_) return {};
    auto callback = [listener = std::move(listener)](const void* value) {
      listener(*static_cast<const T*>(value));
    };
    return Subscription(list_, list_->add(std::move(callback)));
  }
  void add(const T& value) {
    if (!closed_) list_->notify(&value);
  }
  void close() {
    closed_ = true;
    list_->clear();
  }
  bool isClosed() const { return closed_; }

 private:
  std::shared_ptr<ListenerList> list_ = std::make_shared<ListenerList>();
  bool closed_ = false;
};

}  // namespace talvo
