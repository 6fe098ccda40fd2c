/*
 * Attaches values to widgets under a key, so that descendants can look them up and be told when
 * they change. on finds or creates the scope of a host, nearest walks up the parents to one that
 * holds a value, and setValue runs the dependants' callbacks before emitting valueChanged. A scope
 * is a child of its host and is deleted with it.
 */
#include "vexa/ui/view_scope.h"

#include <QVariant>
#include <QWidget>

#include <vector>

namespace vexa::ui {
namespace {
QByteArray propertyName(const QByteArray& key) { return "_vexa_ui_scope_" + key; }
}  // namespace

ViewScope::ViewScope(QWidget* host, QByteArray key) : QObject(host), key_(std::move(key)) {}

ViewScope& ViewScope::on(QWidget* host, const QByteArray& key) {
  const QByteArray name = propertyName(key);
  if (auto* existing =
          qobject_cast<ViewScope*>(host->property(name.constData()).value<QObject*>())) {
    return *existing;
  }
  auto* scope = new ViewScope(host, key);
  host->setProperty(name.constData(), QVariant::fromValue(static_cast<QObject*>(scope)));
  return *scope;
}

ViewScope* ViewScope::nearest(const QWidget* widget, const QByteArray& key) {
  const QByteArray name = propertyName(key);
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant held = w->property(name.constData());
    if (!held.isValid()) continue;
    // A scope that has no value yet is passed over, so one further out can still answer.
    if (auto* scope = qobject_cast<ViewScope*>(held.value<QObject*>());
        scope && scope->hasValue()) {
      return scope;
    }
  }
  return nullptr;
}

QWidget* ViewScope::host() const { return qobject_cast<QWidget*>(parent()); }

void ViewScope::setValue(std::shared_ptr<const void> value, const ShouldNotify& shouldNotify) {
  // Keeps the old value alive through the comparison and the callbacks.
  std::shared_ptr<const void> old = std::move(value_);
  value_ = std::move(value);
  // The first value notifies nobody, as there was nothing to change from.
  if (!old) return;
  if (shouldNotify && !shouldNotify(old.get(), value_.get())) return;
  // A callback may register or drop dependants: run a copy.
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> calls;
  for (const auto& [key, entry] : dependants_) calls.push_back(entry);
  for (const auto& [target, call] : calls) {
    // An earlier callback may have deleted this target, which leaves the guarded pointer null.
    if (target && call) call();
  }
  emit valueChanged();
}

void ViewScope::addDependant(QObject* dependant, std::function<void()> onChange) {
  // Registering again replaces the callback without adding a second destroyed connection.
  const bool known = dependants_.count(dependant) > 0;
  dependants_[dependant] = {QPointer<QObject>(dependant), std::move(onChange)};
  if (!known) {
    connect(dependant, &QObject::destroyed, this,
            [this](QObject* gone) { dependants_.erase(gone); });
  }
}

void ViewScope::removeDependant(QObject* dependant) {
  // The destroyed connection goes as well, so a later registration connects afresh just once.
  if (dependants_.erase(dependant) > 0) disconnect(dependant, nullptr, this, nullptr);
}

}  // namespace vexa::ui
