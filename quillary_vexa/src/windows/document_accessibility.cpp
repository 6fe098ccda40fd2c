/*
 * Exposes the checklist items of a painted document surface to assistive technology through Qt's
 * accessibility interfaces. A factory wraps a surface on request, and the wrapper rebuilds its
 * child list from the surface's current nodes when children are counted, fetched or hit-tested.
 * Children are reused by key so that a client's handle outlives a repaint. Control runs the other
 * way when a client triggers an action, which calls the node's own callback. The surface may be
 * destroyed before its wrapper, so access to it goes through a validity check.
 */
#include "windows/document_accessibility.h"

#include <QAccessible>
#include <QWindow>

namespace quillary_vexa {

namespace {

// The source type is no QObject, so dynamic_cast crosses from one base of the surface to the
// other. Returning null lets Qt try its other factories.
QAccessibleInterface* documentAccessibleFactory(const QString&, QObject* object) {
  auto* source = dynamic_cast<WindowsDocumentSemanticsSource*>(object);
  return source ? new WindowsDocumentAccessible(object, source) : nullptr;
}

}  // namespace

void installWindowsDocumentAccessibility() {
  // A function-local static is initialised once, even with concurrent callers, so the factory is
  // registered a single time.
  static const bool installed = [] {
    QAccessible::installFactory(documentAccessibleFactory);
    return true;
  }();
  (void)installed;
}

// ----- the surface -----

WindowsDocumentAccessible::WindowsDocumentAccessible(QObject* object, WindowsDocumentSemanticsSource* source)
    : QAccessibleObject(object), object_(object), source_(source) {}

// Each child is detached before deletion so that it holds no pointer to this dying parent.
// Deleting by id also takes the child out of Qt's registry.
WindowsDocumentAccessible::~WindowsDocumentAccessible() {
  for (WindowsChecklistAccessible* child : children_) {
    child->detach();
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(child));
  }
}

// The QPointer turns null when the surface is destroyed. The raw source pointer belongs to the
// same object, so it may be used only while this holds.
bool WindowsDocumentAccessible::isValid() const { return !object_.isNull(); }

QWindow* WindowsDocumentAccessible::window() const { return isValid() ? source_->semanticsWindow() : nullptr; }

QAccessibleInterface* WindowsDocumentAccessible::parent() const {
  QObject* above = object_ ? object_->parent() : nullptr;
  return above ? QAccessible::queryAccessibleInterface(above) : nullptr;
}

// Const because Qt's const queries call it, hence the mutable child list. An invalid surface
// yields no nodes, which removes all children.
void WindowsDocumentAccessible::sync() const {
  std::vector<WindowsChecklistNode> nodes = isValid() ? source_->semanticsNodes() : std::vector<WindowsChecklistNode>{};
  std::vector<WindowsChecklistAccessible*> kept;
  kept.reserve(nodes.size());
  for (WindowsChecklistNode& node : nodes) {
    WindowsChecklistAccessible* match = nullptr;
    for (WindowsChecklistAccessible*& child : children_) {
      // Page and start offset identify an item. If its label or check state changes, the same
      // child is updated; if its start moves from 10 to 12, it counts as a new item.
      if (child && child->node().pageId == node.pageId && child->node().start == node.start) {
        match = child;
        // Clearing the slot marks the child as taken: two nodes with equal keys cannot share it,
        // and what is left afterwards is exactly what has gone.
        child = nullptr;
        break;
      }
    }
    if (match) {
      match->update(std::move(node));
    } else {
      // Registration gives the child the id through which it is later deleted.
      match = new WindowsChecklistAccessible(const_cast<WindowsDocumentAccessible*>(this), std::move(node));
      QAccessible::registerAccessibleInterface(match);
    }
    kept.push_back(match);
  }
  for (WindowsChecklistAccessible* gone : children_) {
    if (!gone) continue;
    gone->detach();
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(gone));
  }
  children_ = std::move(kept);
}

int WindowsDocumentAccessible::childCount() const {
  sync();
  return int(children_.size());
}

QAccessibleInterface* WindowsDocumentAccessible::child(int index) const {
  sync();
  return index >= 0 && std::size_t(index) < children_.size() ? children_[std::size_t(index)] : nullptr;
}

// Takes screen coordinates, matching the children's rectangles. Where items overlap, the first in
// node order wins.
QAccessibleInterface* WindowsDocumentAccessible::childAt(int x, int y) const {
  sync();
  for (WindowsChecklistAccessible* item : children_) {
    if (item->rect().contains(x, y)) return item;
  }
  return nullptr;
}

// Searches the list as the last sync left it and does not refresh it.
int WindowsDocumentAccessible::indexOfChild(const QAccessibleInterface* item) const {
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (children_[i] == item) return int(i);
  }
  return -1;
}

QString WindowsDocumentAccessible::text(QAccessible::Text) const { return {}; }

QRect WindowsDocumentAccessible::rect() const { return isValid() ? source_->semanticsScreenRect() : QRect(); }

QPoint WindowsDocumentAccessible::screenOrigin() const { return rect().topLeft(); }

QAccessible::Role WindowsDocumentAccessible::role() const { return QAccessible::Client; }

QAccessible::State WindowsDocumentAccessible::state() const {
  QAccessible::State state;
  state.invalid = !isValid();
  return state;
}

// ----- one item -----

WindowsChecklistAccessible::WindowsChecklistAccessible(WindowsDocumentAccessible* parent, WindowsChecklistNode node)
    : parent_(parent), node_(std::move(node)) {}

bool WindowsChecklistAccessible::isValid() const { return parent_ && parent_->isValid(); }

QWindow* WindowsChecklistAccessible::window() const { return parent_ ? parent_->window() : nullptr; }

QAccessibleInterface* WindowsChecklistAccessible::parent() const { return parent_; }

QString WindowsChecklistAccessible::text(QAccessible::Text kind) const {
  switch (kind) {
    case QAccessible::Name:
      return node_.label;
    case QAccessible::Description:
      return node_.hint;
    default:
      return {};
  }
}

// Moves the node from surface to screen coordinates, then rounds outwards. With the surface at x
// 100, a node at 10.4 of width 20 spans 110.4 to 130.4 and becomes 110 to 131.
QRect WindowsChecklistAccessible::rect() const {
  if (!parent_) return {};
  return node_.rect.translated(parent_->screenOrigin()).toAlignedRect();
}

QAccessible::State WindowsChecklistAccessible::state() const {
  QAccessible::State state;
  state.checkable = true;
  state.checked = node_.checked;
  state.disabled = !node_.enabled;
  state.invalid = !isValid();
  return state;
}

// Qt finds the actions only through this call. The cast matters because the action base sits at
// its own offset, which a void pointer cannot correct later.
void* WindowsChecklistAccessible::interface_cast(QAccessible::InterfaceType type) {
  return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

QStringList WindowsChecklistAccessible::actionNames() const {
  if (!node_.enabled || !node_.activate) return {};
  return {pressAction(), toggleAction()};
}

// Repeats the guard of actionNames, since a client may call by name after the item was disabled.
// Both names run the same callback; the check state here changes only when sync delivers a fresh
// node.
void WindowsChecklistAccessible::doAction(const QString& name) {
  if (!node_.enabled || !node_.activate) return;
  if (name == pressAction() || name == toggleAction()) node_.activate();
}

}  // namespace quillary_vexa
