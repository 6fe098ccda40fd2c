/*
 * Small helpers for forms: dropping the keyboard focus, telling whether a widget belongs to an
 * editable text, and two coroutines that settle a copied file and a coupon redemption. They share
 * no state.
 */
#include "widgets/form_helpers.h"

#include "utils/error_reporting.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace talvo {
namespace {

bool isEditableText(const QWidget* widget) {
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  // Number and date editors derive from QAbstractSpinBox and count as text input too.
  return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

}  // namespace

void Utils::hiddenKeyboard(const QWidget* context) {
  if (!context) return;
  QWidget* focus = QApplication::focusWidget();
  // Focus in another window is left alone, as is focus on the window itself, which is not its own
  // ancestor.
  if (focus && context->window()->isAncestorOf(focus)) focus->clearFocus();
}

bool talvoEditableTextHasFocus(const QWidget* context) {
  // Walks up the parents because focus may lie on an inner part of an editor. A null context gives
  // false.
  for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
    if (isEditableText(widget)) return true;
  }
  return false;
}

QCoro::Task<bool> retainCopiedFileForMountedOwner(QString path, bool ownerMounted) {
  if (ownerMounted) co_return true;
  if (!path.isEmpty() && QFile::exists(path)) QFile::remove(path);
  co_return false;
}

QCoro::Task<bool> redeemCouponAndRefresh(std::function<QCoro::Task<bool>()> redeem,
                                         std::function<QCoro::Task<void>()> refresh) {
  // An exception from redeem passes to the awaiting caller, and refresh is not run.
  const bool redeemed = co_await redeem();
  if (!redeemed) co_return false;
  // The code is spent on the server whatever the reload does: a failed reload is reported,
  // never turned into a failed redemption.
  try {
    co_await refresh();
  } catch (...) {
    reportUnhandledError(std::current_exception(), QStringLiteral("coupon refresh"));
  }
  co_return true;
}

}  // namespace talvo
