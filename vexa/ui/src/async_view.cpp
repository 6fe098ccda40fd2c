/*
 * Shows a child widget built from the state of a coroutine task. setTask publishes a waiting
 * snapshot and starts follow, which awaits the result and publishes it; setSnapshot rebuilds the
 * child each time.
 */
#include "vexa/ui/async_view.h"

#include <QVBoxLayout>

#include <exception>

namespace vexa::ui {

AsyncView::AsyncView(Builder builder, QWidget* parent)
    : QWidget(parent), builder_(std::move(builder)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  setSnapshot(AsyncSnapshot{});
}

void AsyncView::setTask(QCoro::Task<QVariant> task) {
  const quint64 generation = ++generation_;
  // Earlier data stays available to the builder while waiting.
  setSnapshot(AsyncSnapshot{AsyncState::waiting, snapshot_.data, false, {}});
  follow(QPointer<AsyncView>(this), generation, std::move(task));
}

QCoro::Task<void> AsyncView::follow(QPointer<AsyncView> self, quint64 generation,
                                    QCoro::Task<QVariant> task) {
  AsyncSnapshot done{AsyncState::done, {}, false, {}};
  try {
    done.data = co_await std::move(task);
  } catch (const std::exception& error) {
    done.hasError = true;
    done.error = QString::fromUtf8(error.what());
  } catch (...) {
    done.hasError = true;
    done.error = QStringLiteral("unknown error");
  }
  // The view may be gone, or a newer setTask may have raised generation_; either way this result
  // is dropped.
  if (!self || self->generation_ != generation) co_return;
  self->setSnapshot(std::move(done));
}

void AsyncView::setSnapshot(AsyncSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  // Removes the old child before the builder makes its replacement under the same parent.
  delete child_.data();
  child_ = builder_ ? builder_(snapshot_, this) : nullptr;
  if (child_) layout()->addWidget(child_);
  emit snapshotChanged();
}

}  // namespace vexa::ui
