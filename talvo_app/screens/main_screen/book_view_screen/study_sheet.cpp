/*
 * Builds the modal bottom sheet of the browse pages and the rows that go into it. showStudySheet
 * hands a builder to the modal route, which wraps the caller's content in a painted panel with a
 * drag handle. The option and cancel rows look up the route around the sheet and close it, and the
 * value they pass becomes the result of the awaited task.
 */
#include "screens/main_screen/book_view_screen/study_sheet.h"

#include "design_system/talvo_button.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_theme.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/overlay_geometry.h"
#include "vexa/ui/route.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QWidget>
#include <QVBoxLayout>

namespace talvo {
namespace {

class SheetPanel final : public QWidget {
 public:
  SheetPanel(const std::function<QWidget*(QWidget*)>& content, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("study-sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 8);
    column->setSpacing(8);
    auto* handle = new QWidget(this);
    handle->setObjectName(QStringLiteral("study-sheet-handle"));
    handle->setFixedSize(36, 4);
    column->addWidget(handle, 0, Qt::AlignHCenter);
    handle_ = handle;
    // An empty builder leaves a sheet with just its handle.
    if (content) column->addWidget(content(this));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const bool dark = Theme::isDark(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF r = rect();
    shape.moveTo(r.left(), r.bottom());
    shape.lineTo(r.left(), r.top() + 24);
    // A 48 by 48 square holds a circle of radius 24. Starting at 180 degrees and sweeping -90 runs
    // clockwise from the left edge at top + 24 to the top edge at left + 24.
    shape.arcTo(QRectF(r.left(), r.top(), 48, 48), 180, -90);
    shape.lineTo(r.right() - 24, r.top());
    shape.arcTo(QRectF(r.right() - 48, r.top(), 48, 48), 90, -90);
    shape.lineTo(r.right(), r.bottom());
    shape.closeSubpath();
    painter.fillPath(shape, QColor::fromRgba(dark ? TalvoColors::surfaceDark : TalvoColors::surface));
    // The handle widget only reserves the place; its grip is painted here from its current
    // geometry.
    QPainterPath grip;
    grip.addRoundedRect(QRectF(handle_->geometry()), 2, 2);
    painter.fillPath(grip, QColor::fromRgba(dark ? TalvoColors::lineDark : TalvoColors::outlineVariant));
  }

 private:
  QWidget* handle_ = nullptr;
};

}  // namespace

QCoro::Task<QVariant> showStudySheet(QWidget* context, std::function<QWidget*(QWidget*)> content) {
  vexa::ui::SheetLayout layout;
  layout.maxWidth = 520;
  layout.maxHeightFactor = 0.9;
  return vexa::ui::showModalBottomSheet(
      context, [content = std::move(content)](QWidget* parent) -> QWidget* {
        return new SheetPanel(content, parent);
      },
      {}, layout);
}

QWidget* studySheetOption(const QString& iconName, const QString& label, const QColor& color, int value,
                          QWidget* sheet) {
  // Created without a parent because the surface below takes it as its content.
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new vexa::ui::IconView(iconName, 20, color, content));
  row->addWidget(study::label(label, 15, 500, color, content), 1);
  // The route is looked up at the tap, not while the row is built, and a sheet outside a route
  // ignores the tap.
  return new StudySurface(content, {14, 12, 14, 12}, [sheet, value] {
    if (vexa::ui::Route* route = vexa::ui::Route::of(sheet)) route->close(value);
  }, {}, sheet);
}

QWidget* studySheetCancel(QWidget* sheet) {
  TalvoButton::Fields cancel;
  cancel.label = study::text(QStringLiteral("Cancel"));
  cancel.variant = TalvoButtonVariant::ghost;
  cancel.expand = true;
  cancel.onPressed = [sheet] {
    // An invalid QVariant gives the awaiting caller the same null result as a dismissal.
    if (vexa::ui::Route* route = vexa::ui::Route::of(sheet)) route->close(QVariant());
  };
  auto* button = new TalvoButton(cancel, sheet);
  button->setMinimumHeight(48);
  return button;
}

}  // namespace talvo
