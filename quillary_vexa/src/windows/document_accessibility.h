#pragma once

#include "windows/document_painter.h"

#include <QAccessibleObject>
#include <QPointer>

#include <vector>

class QWindow;

namespace quillary_vexa {

// What a surface painted by DocumentPainter tells accessibility. The surface (a widget or a
// window) inherits this beside its QObject base.
class WindowsDocumentSemanticsSource {
 public:
  virtual ~WindowsDocumentSemanticsSource() = default;
  // The checklist nodes of the current frame, in surface coordinates.
  virtual std::vector<WindowsChecklistNode> semanticsNodes() const = 0;
  // The surface's own rectangle and origin on the screen.
  virtual QRect semanticsScreenRect() const = 0;
  virtual QWindow* semanticsWindow() const = 0;
};

// Registers the interface below for every object that is a WindowsDocumentSemanticsSource;
// installing twice does nothing more.
void installWindowsDocumentAccessibility();

class WindowsChecklistAccessible;

// The surface as accessibility sees it: one check-box child per checklist node.
class WindowsDocumentAccessible : public QAccessibleObject {
 public:
  WindowsDocumentAccessible(QObject* object, WindowsDocumentSemanticsSource* source);
  ~WindowsDocumentAccessible() override;

  bool isValid() const override;
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QString text(QAccessible::Text kind) const override;
  QRect rect() const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;

  QPoint screenOrigin() const;

 private:
  // Brings the children in line with the source's nodes, keeping a child per key.
  void sync() const;

  QPointer<QObject> object_;
  WindowsDocumentSemanticsSource* source_;
  mutable std::vector<WindowsChecklistAccessible*> children_;
};

// One checklist item: its label, hint, check state and the press and toggle actions.
class WindowsChecklistAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  WindowsChecklistAccessible(WindowsDocumentAccessible* parent, WindowsChecklistNode node);

  bool isValid() const override;
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QString text(QAccessible::Text kind) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override { return QAccessible::CheckBox; }
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  QStringList actionNames() const override;
  void doAction(const QString& name) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  const WindowsChecklistNode& node() const { return node_; }
  Qt::LayoutDirection textDirection() const {
    return node_.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
  }
  void update(WindowsChecklistNode node) { node_ = std::move(node); }
  void detach() { parent_ = nullptr; }

 private:
  WindowsDocumentAccessible* parent_;
  WindowsChecklistNode node_;
};

}  // namespace quillary_vexa
