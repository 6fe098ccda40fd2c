#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace talvo {

// Listeners that may be added or removed while they are being notified: a listener removed
// during a round is not called later in that round, one added during a round waits for the
// next. The argument is type-erased so that typed holders stay thin templates.
class ListenerList {
 public:
  using Callback = std::function<void(const void*)>;
  using Id = quint64;

  Id add(Callback callback);
  bool remove(Id id);
  void clear();
  bool isEmpty() const { return entries_.empty(); }
  int size() const { return static_cast<int>(entries_.size()); }
  void notify(const void* argument);

 private:
  struct Entry {
    Id id;
    Callback callback;
    bool active = true;
  };
  std::vector<std::shared_ptr<Entry>> entries_;
  Id nextId_ = 1;
};

// Removes its listener when destroyed (or on `cancel()`), also when the list is gone.
class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  Subscription(std::weak_ptr<ListenerList> list, ListenerList::Id id);
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();

  void cancel();
  bool isActive() const;

 private:
  std::weak_ptr<ListenerList> list_;
  ListenerList::Id id_ = 0;
};

}  // namespace talvo
