#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <utility>

class QWidget;

namespace vexa::ui {

// A value carried by a widget for everything inside it, found from below by walking up the
// parents to the nearest carrier of the same key, as Environment::of does for the environment.
// A widget that reads a scope may register as its dependant: when the carrier's value changes
// (and the change is one the carrier says to notify) each dependant's callback runs. A
// dependant that is destroyed is forgotten; registering again replaces its callback.
class ViewScope : public QObject {
  Q_OBJECT

 public:
  using ShouldNotify = std::function<bool(const void* oldValue, const void* newValue)>;

  // The carrier of `key` on `host` itself, made on first use; it lives as long as the host.
  static ViewScope& on(QWidget* host, const QByteArray& key);
  // The nearest carrier of `key` from `widget` upwards (the widget itself included), or null.
  static ViewScope* nearest(const QWidget* widget, const QByteArray& key);

  QWidget* host() const;
  const QByteArray& key() const { return key_; }
  const void* value() const { return value_.get(); }
  bool hasValue() const { return value_ != nullptr; }

  // Replaces the value; dependants are told when there was a value before and `shouldNotify`
  // (every change when none) says so.
  void setValue(std::shared_ptr<const void> value, const ShouldNotify& shouldNotify = {});

  void addDependant(QObject* dependant, std::function<void()> onChange);
  void removeDependant(QObject* dependant);
  int dependantCount() const { return static_cast<int>(dependants_.size()); }

 signals:
  void valueChanged();

 private:
  ViewScope(QWidget* host, QByteArray key);

  QByteArray key_;
  std::shared_ptr<const void> value_;
  std::unordered_map<QObject*, std::pair<QPointer<QObject>, std::function<void()>>> dependants_;
};

// Typed access to a scope keyed by the value type (or by `Tag` when two scopes share a type).
template <typename T, typename Tag = T>
struct ScopedValue {
  static QByteArray key() { return QByteArray(typeid(Tag).name()); }

  static void provide(QWidget* host, T value, const ViewScope::ShouldNotify& shouldNotify = {}) {
    ViewScope::on(host, key()).setValue(std::make_shared<const T>(std::move(value)), shouldNotify);
  }

  // The nearest value, or null; `dependant` (when given) is told of later changes.
  static const T* maybeOf(const QWidget* widget, QObject* dependant = nullptr,
                          std::function<void()> onChange = {}) {
    ViewScope* scope = ViewScope::nearest(widget, key());
    if (!scope) return nullptr;
    if (dependant && onChange) scope->addDependant(dependant, std::move(onChange));
    return static_cast<const T*>(scope->value());
  }
};

}  // namespace vexa::ui
