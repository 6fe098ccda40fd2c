/*
 * Passes change callbacks without arguments through a shared listener list, until dispose sets a
 * flag that is never reset: from then on addListener throws, while notifyListeners quietly does
 * nothing.
 */
#include "utils/change_notifier.h"

#include "utils/exceptions.h"

namespace talvo {

ChangeNotifier::ChangeNotifier() : listeners_(std::make_shared<ListenerList>()) {}

ChangeNotifier::~ChangeNotifier() = default;

Subscription ChangeNotifier::addListener(std::function<void()> listener) {
  if (disposed_)
    throw StateError(QStringLiteral("A ChangeNotifier was used after being disposed."));
  // The list hands over a payload pointer, unused here.
  const auto id = listeners_->add([fn = std::move(listener)](const void*) { fn(); });
  return Subscription(listeners_, id);
}

void ChangeNotifier::dispose() {
  disposed_ = true;
  listeners_->clear();
}

void ChangeNotifier::notifyListeners() {
  if (disposed_) return;
  listeners_->notify(nullptr);
}

}  // namespace talvo
