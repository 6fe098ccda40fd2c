/*
 * Keeps callbacks in the order they were added and calls them in rounds that tolerate changes to
 * the list. Removal clears an entry's flag as well as its slot, which is how a round already
 * running learns of it. A Subscription holds the list weakly together with an id, and removes that
 * listener at most once.
 */
#include "utils/listener_list.h"

#include <algorithm>

namespace talvo {

ListenerList::Id ListenerList::add(Callback callback) {
  const Id id = nextId_++;
  entries_.push_back(std::make_shared<Entry>(Entry{id, std::move(callback)}));
  return id;
}

bool ListenerList::remove(Id id) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [id](const std::shared_ptr<Entry>& e) { return e->id == id; });
  // An unknown or already removed id is harmless and answers false.
  if (it == entries_.end()) return false;
  (*it)->active = false;
  entries_.erase(it);
  return true;
}

void ListenerList::clear() {
  for (auto& entry : entries_) entry->active = false;
  entries_.clear();
}

void ListenerList::notify(const void* argument) {
  // The snapshot keeps every callback alive while it runs, even if it removes itself.
  const std::vector<std::shared_ptr<Entry>> round = entries_;
  for (const auto& entry : round) {
    // The flag is read just before each call, since the snapshot still holds entries removed
    // earlier in the round.
    if (entry->active) entry->callback(argument);
  }
}

Subscription::Subscription(std::weak_ptr<ListenerList> list, ListenerList::Id id)
    : list_(std::move(list)), id_(id) {}

Subscription::Subscription(Subscription&& other) noexcept
    : list_(std::move(other.list_)), id_(other.id_) {
  // Ids start at 1, so 0 marks the moved-from handle as empty and its destructor removes nothing.
  other.id_ = 0;
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // The listener held so far goes first; otherwise it would stay in the list with no handle left
    // to remove it.
    cancel();
    list_ = std::move(other.list_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Subscription::~Subscription() { cancel(); }

void Subscription::cancel() {
  if (id_ == 0) return;
  if (auto list = list_.lock()) list->remove(id_);
  id_ = 0;
  list_.reset();
}

bool Subscription::isActive() const { return id_ != 0 && !list_.expired(); }

}  // namespace talvo
