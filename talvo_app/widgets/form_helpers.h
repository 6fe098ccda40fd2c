#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace talvo {

struct Utils {
  // Takes the focus away inside the window of `context`, ending any text editing there.
  static void hiddenKeyboard(const QWidget* context);
};

// Whether `context` is an editable text or sits inside one; shortcut handlers pass the focus
// widget and ignore their keys while this is true.
bool talvoEditableTextHasFocus(const QWidget* context);

// Called after a picked file was copied for a screen: a mounted owner keeps the copy (true);
// otherwise the copy is deleted if it exists (false).
QCoro::Task<bool> retainCopiedFileForMountedOwner(QString path, bool ownerMounted);

// Redeems, then on success waits for the refresh; answers the redeem result. A failing
// refresh is reported as an unhandled error and leaves the answer true.
QCoro::Task<bool> redeemCouponAndRefresh(std::function<QCoro::Task<bool>()> redeem,
                                         std::function<QCoro::Task<void>()> refresh);

}  // namespace talvo
