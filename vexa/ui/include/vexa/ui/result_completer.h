#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>

#include <memory>

namespace vexa::ui {

// A one-shot result that any number of callers can await: each wait() is its own task on the
// shared state, so an awaiter never outlives what it waits on and a result is never lost to a
// second co_await of one task. Awaiters resume from the event loop, not inside complete().
class ResultCompleter : public QObject {
  Q_OBJECT

 public:
  static std::shared_ptr<ResultCompleter> create();

  // The first completion wins; later ones are ignored (false).
  bool complete(const QVariant& value);
  bool isCompleted() const { return completed_; }
  const QVariant& value() const { return value_; }

  static QCoro::Task<QVariant> wait(std::shared_ptr<ResultCompleter> completer);

 signals:
  void completed(const QVariant& value);

 private:
  ResultCompleter() = default;
  bool completed_ = false;
  QVariant value_;
};

}  // namespace vexa::ui
