#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace vexa::ui {

enum class AsyncState { none, waiting, done };

// What an async view knows of its task: waiting, or done with data or an error.
struct AsyncSnapshot {
  AsyncState state = AsyncState::none;
  QVariant data;
  bool hasError = false;
  QString error;
};

// Shows what `builder` makes of a task's snapshot, rebuilt on each change. A newer task
// replaces the older one, whose result is then ignored; a view destroyed while waiting is not
// touched when the task completes.
class AsyncView : public QWidget {
  Q_OBJECT

 public:
  using Builder = std::function<QWidget*(const AsyncSnapshot& snapshot, QWidget* parent)>;

  explicit AsyncView(Builder builder, QWidget* parent = nullptr);

  void setTask(QCoro::Task<QVariant> task);
  const AsyncSnapshot& snapshot() const { return snapshot_; }
  QWidget* child() const { return child_; }

 signals:
  void snapshotChanged();

 private:
  static QCoro::Task<void> follow(QPointer<AsyncView> self, quint64 generation,
                                  QCoro::Task<QVariant> task);
  void setSnapshot(AsyncSnapshot snapshot);

  Builder builder_;
  AsyncSnapshot snapshot_;
  QPointer<QWidget> child_;
  quint64 generation_ = 0;
};

}  // namespace vexa::ui
