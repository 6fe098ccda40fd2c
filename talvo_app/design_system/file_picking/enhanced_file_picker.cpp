/*
 * Shows a panel for choosing files, by button or by drop, and lists the accepted files as
 * removable tiles. Both ways end in acceptFiles, which replaces the selection, redraws and reports
 * it to the owner; removing and clearing do the same. The selection and the busy flag are the
 * state, and rebuild turns them into widgets, so a change to either must be followed by a call to
 * it. Picking is a coroutine that can outlive the widget, so it checks a shared flag after waiting
 * before it touches any member.
 */
#include "design_system/file_picking/enhanced_file_picker.h"

#include "capabilities/platform_capabilities.h"
#include "design_system/talvo_button.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_progress_indicator.h"
#include "design_system/talvo_tap_area.h"
#include "design_system/talvo_text.h"
#include "theme/talvo_colors.h"
#include "theme/talvo_page_colors.h"
#include "theme/talvo_theme.h"
#include "utils/error_reporting.h"
#include "utils/exceptions.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/toasts.h"
#include "widgets/platform_file_drop_target.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace talvo {

namespace {

constexpr QRgb kMaterialRed = 0xFFF44336;

const vexa::ui::IconEntry* icon(const char* name) {
  return vexa::ui::findIcon(QString::fromLatin1(name));
}

QColor byBrightness(const QWidget* widget, QRgb light, QRgb dark) {
  return talvoByBrightness(widget, light, dark);
}

// A rounded box with a 1-pixel border and an optional fill, painted under its children.
class RoundedBox final : public QWidget {
 public:
  RoundedBox(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {}
  void setFill(std::function<QColor(const QWidget*)> fill) { fill_ = std::move(fill); }
  void setBorder(bool border) { border_ = border; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the outline in by half a pixel, so that a pen 1 wide fills whole pixels and is not cut
    // off at the widget's edge.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(border_ ? QPen(byBrightness(this, TalvoColors::line, TalvoColors::lineDark), 1)
                           : Qt::NoPen);
    painter.setBrush(fill_ ? QBrush(fill_(this)) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(area, radius_, radius_);
  }

 private:
  qreal radius_;
  bool border_ = true;
  // Called at each paint with the widget itself, so the colour can follow the brightness of the
  // moment. When empty, only the border is drawn.
  std::function<QColor(const QWidget*)> fill_;
};

// One line of text cut with an ellipsis, in the ambient text scale.
class OneLineText final : public QWidget {
 public:
  OneLineText(QString text, TalvoTextStyle style, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), style_(std::move(style)) {
    // The ignored horizontal policy keeps a long file name from widening its tile; the text is cut
    // to whatever width it gets.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The line height is rounded up and given 2 spare pixels, so descenders are not clipped at
    // fractional text scales.
    setFixedHeight(int(std::ceil(style_.lineHeight(scale()))) + 2);
  }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFont font = style_.font(scale());
    painter.setFont(font);
    painter.setPen(style_.color);
    // Cut at paint time, so the ellipsis follows the current width, while text() still returns the
    // whole string.
    const QString shown = QFontMetrics(font).elidedText(text_, Qt::ElideRight, width());
    painter.drawText(rect(), int(Qt::AlignVCenter | Qt::AlignLeading), shown);
  }

 private:
  qreal scale() const { return vexa::ui::Environment::of(this).textScaleFactor(); }
  QString text_;
  TalvoTextStyle style_;
};

// The tile's remove button: a tap area round the red delete glyph.
class RemoveButton final : public TalvoTapArea {
 public:
  explicit RemoveButton(QWidget* parent) : TalvoTapArea(parent) {
    setTappable(true);
    setAccessibleRole(QAccessible::Button);
  }
};

TalvoTextStyle textStyle(const QWidget* widget, qreal size, int weight, const QColor& color) {
  return Theme::of(widget).textTheme.bodyMedium.withSize(size).withWeight(weight).withColor(
      color);
}

// A tile of one accepted file: its icon on a tinted fill, name and size, and a remove button.
QWidget* filePreview(QWidget* parent, const PickedFileRef& file, int index,
                     std::function<void()> onRemove) {
  auto* tile = new RoundedBox(8, parent);
  tile->setFixedWidth(132);
  tile->setObjectName(QStringLiteral("file-preview-") + QString::number(index));
  auto* column = new QVBoxLayout(tile);
  // Leaves the tile's own 1 pixel border uncovered. The icon box inside uses radius 7 against the
  // tile's 8, so the two corners run parallel.
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);

  auto* iconBox = new RoundedBox(7, tile);
  iconBox->setBorder(false);
  iconBox->setFill([](const QWidget* w) {
    return byBrightness(w, TalvoColors::tint, TalvoColors::tintDark);
  });
  auto* iconLayout = new QVBoxLayout(iconBox);
  auto* glyph = new vexa::ui::IconView(EnhancedFilePicker::_iconForName(file.name), 32,
                                       talvoBrandText(parent), iconBox);
  glyph->setObjectName(QStringLiteral("file-preview-icon"));
  iconLayout->addWidget(glyph, 0, Qt::AlignCenter);
  column->addWidget(iconBox, 1);

  auto* texts = new QWidget(tile);
  auto* textColumn = new QVBoxLayout(texts);
  textColumn->setContentsMargins(4, 4, 4, 0);
  textColumn->setSpacing(2);
  auto* name = new OneLineText(file.name, textStyle(parent, 13, 400, talvoBrandText(parent)),
                               texts);
  name->setObjectName(QStringLiteral("file-preview-name"));
  auto* size = new OneLineText(EnhancedFilePicker::_formatBytes(file.sizeBytes),
                               textStyle(parent, 12, 400, talvoMutedText(parent)), texts);
  size->setObjectName(QStringLiteral("file-preview-size"));
  textColumn->addWidget(name);
  textColumn->addWidget(size);
  column->addWidget(texts);

  auto* remove = new RemoveButton(tile);
  // The index in the object name and in the callback is the file's place in the current list. Both
  // are renewed when rebuild makes new tiles.
  remove->setObjectName(QStringLiteral("file-preview-remove-") + QString::number(index));
  remove->setToolTip(talvoUiText(QStringLiteral("Delete")));
  remove->setAccessibleName(remove->toolTip());
  remove->setFixedSize(44, 44);
  auto* removeLayout = new QVBoxLayout(remove);
  removeLayout->setContentsMargins(0, 0, 0, 0);
  removeLayout->addWidget(
      new vexa::ui::IconView(QStringLiteral("delete"), 20,
                             byBrightness(parent, TalvoColors::negative, TalvoColors::negativeDark),
                             remove),
      0, Qt::AlignCenter);
  passTapsThrough(remove);
  remove->setOnTap(std::move(onRemove));
  column->addWidget(remove, 0, Qt::AlignHCenter);
  return tile;
}

}  // namespace

QString toString(FilePickerType type) {
  switch (type) {
    case FilePickerType::single:
      return QStringLiteral("FilePickerType.single");
    case FilePickerType::multiple:
      return QStringLiteral("FilePickerType.multiple");
    case FilePickerType::folder:
      return QStringLiteral("FilePickerType.folder");
    case FilePickerType::any:
      return QStringLiteral("FilePickerType.any");
  }
  // Reached only for a value that is not one of the enumerators.
  return {};
}

namespace {

QString buttonKey(FilePickerType type) {
  switch (type) {
    case FilePickerType::single:
      return QStringLiteral("choose_file");
    case FilePickerType::multiple:
      return QStringLiteral("choose_files");
    case FilePickerType::folder:
      return QStringLiteral("select_folder");
    case FilePickerType::any:
      return QStringLiteral("choose");
  }
  return QStringLiteral("choose");
}

}  // namespace

EnhancedFilePicker::EnhancedFilePicker(Fields fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)), mounted_(std::make_shared<bool>(true)) {
  // Built before any widget is made. The panel below starts without a parent, so an exception
  // thrown after it was created would leave it without an owner.
  const FileSelectionRequest request = _request();  // throws for a bad request

  panel_ = new RoundedBox(12, nullptr);
  panel_->setObjectName(QStringLiteral("file-picker-panel"));
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);

  auto* header = new QWidget(panel_);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(12);
  headerRow->addWidget(new vexa::ui::IconView(QStringLiteral("description"), 32,
                                              talvoBrandText(this), header),
                       0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  const TalvoTextTheme& text = Theme::of(this).textTheme;
  auto* title = new TalvoText(fields_.title, text.fallback.withWeight(700).withColor(
                                                 talvoBrandText(this)),
                              header);
  title->setObjectName(QStringLiteral("file-picker-title"));
  QString subtitleText = talvoUiText(QStringLiteral("allowed_extensions"));
  // Fills the placeholder in the translated text; the extensions pdf and doc read as "pdf, doc".
  subtitleText.replace(QStringLiteral("{extensions}"),
                       fields_.allowedExtensions.join(QStringLiteral(", ")));
  auto* subtitle = new TalvoText(subtitleText, text.bodySmall.withColor(talvoMutedText(this)),
                                 header);
  subtitle->setObjectName(QStringLiteral("file-picker-subtitle"));
  titles->addWidget(title);
  titles->addWidget(subtitle);
  headerRow->addLayout(titles, 1);
  column->addWidget(header);

  column->addSpacing(16);
  // The callback is left empty here; rebuild at the end of the constructor puts it in.
  button_ = new TalvoButton({talvoUiText(buttonKey(fields_.type)), {},
                             TalvoButtonVariant::primary, TalvoButtonSize::large,
                             vexa::ui::findIcon(QStringLiteral("upload")), false, true},
                            panel_);
  button_->setObjectName(QStringLiteral("file-picker-action"));
  column->addWidget(button_);

  strip_ = nullptr;
  auto* stripHolder = new QWidget(panel_);
  stripHolder->setObjectName(QStringLiteral("file-picker-strip-holder"));
  auto* stripLayout = new QVBoxLayout(stripHolder);
  stripLayout->setContentsMargins(0, 16, 0, 0);
  // The holder carries the gap of 16 above the strip. Hiding the holder, and not just the strip,
  // removes that gap while no file is chosen. The progress holder below works the same way.
  stripHolder->hide();
  column->addWidget(stripHolder);

  auto* progressHolder = new QWidget(panel_);
  auto* progressLayout = new QVBoxLayout(progressHolder);
  progressLayout->setContentsMargins(0, 16, 0, 0);
  progress_ = new TalvoProgressIndicator(36, {}, progressHolder);
  progress_->setObjectName(QStringLiteral("file-picker-progress"));
  progressLayout->addWidget(progress_, 0, Qt::AlignHCenter);
  progressHolder->hide();
  column->addWidget(progressHolder);

  // The drop callbacks hold a guarded pointer, which turns null when the picker is destroyed, so a
  // late drop is ignored.
  QPointer<EnhancedFilePicker> self(this);
  dropTarget_ = new PlatformFileDropTarget(
      {panel_, request,
       [self](const PickedFiles& files) {
         if (self) self->acceptFiles(files);
       },
       [self](const PlatformFailure<PickedFiles>& failure) {
         if (self) self->_showError(failure.message);
       },
       defaultWindowsPlatformPredicate},
      this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(dropTarget_);
  // Comes last because it uses the panel, the button and the progress indicator.
  rebuild();
}

// The flag is shared with a running _pickFiles, which keeps its own reference and can read it
// after this object is gone.
EnhancedFilePicker::~EnhancedFilePicker() { *mounted_ = false; }

// The button and the drop target both use this request, so the same extensions and size limit hold
// for picked and dropped files.
FileSelectionRequest EnhancedFilePicker::_request() const {
  return FileSelectionRequest::create(true, fields_.allowedExtensions, fields_.maxSizeBytes);
}

// The strip grows once text of size 14 would pass 20 pixels: a scale of 1.25 gives 17.5 and 180, a
// scale of 1.5 gives 21 and 220.
int EnhancedFilePicker::previewStripHeight() const {
  return 14 * vexa::ui::Environment::of(this).textScaleFactor() > 20 ? 220 : 180;
}

// Uses steps of 1024 and one decimal above plain bytes: 1023 gives "1023B", 1536 gives "1.5KB" and
// 1572864 gives "1.5MB".
QString EnhancedFilePicker::_formatBytes(std::int64_t bytes) {
  if (bytes < 1024) return QString::number(bytes) + QLatin1Char('B');
  if (bytes >= 1048576) {
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral("MB");
  }
  return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral("KB");
}

QString EnhancedFilePicker::_iconForName(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Takes what follows the last dot, in lower case, so "Report.PDF" counts as pdf and "a.tar.gz"
  // as gz. A name without a dot is compared whole, and a name ending in a dot gives an empty
  // extension and the general file icon.
  const QString extension = (dot < 0 ? name : name.mid(dot + 1)).toLower();
  if (extension == QLatin1String("pdf")) return QStringLiteral("pictureAsPdf");
  if (extension == QLatin1String("doc") || extension == QLatin1String("docx")) {
    return QStringLiteral("description");
  }
  static const QStringList images{QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                  QStringLiteral("png"), QStringLiteral("gif"),
                                  QStringLiteral("webp")};
  if (images.contains(extension)) return QStringLiteral("imageFile");
  static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("avi"),
                                  QStringLiteral("mov")};
  if (videos.contains(extension)) return QStringLiteral("videoFile");
  if (extension == QLatin1String("mp3") || extension == QLatin1String("wav")) {
    return QStringLiteral("audioFile");
  }
  return QStringLiteral("insertDriveFile");
}

// The plain entry point for the button. A press while a pick is running does nothing.
void EnhancedFilePicker::pickFiles() {
  if (busy_) return;
  detach(_pickFiles(), QStringLiteral("file picker"));
}

QCoro::Task<void> EnhancedFilePicker::_pickFiles() {
  if (busy_) co_return;
  // Set before the first wait, so a second call made while the chooser is open returns at the
  // check above. The rebuild then takes the button's action away and shows the progress indicator.
  busy_ = true;
  rebuild();
  // A copy in the coroutine's own frame. After the wait this object may be gone, so the flag has
  // to be read through the copy and not through mounted_.
  const std::shared_ptr<bool> mounted = mounted_;
  std::optional<PlatformResult<PickedFiles>> result;
  try {
    // The local shared pointer keeps the service alive during the wait, even if the registry is
    // given another one meanwhile.
    const std::shared_ptr<const FilePlatformService> files =
        PlatformCapabilitiesRegistry::current().files;
    if (!files) throw StateError(QStringLiteral("The file service is missing."));
    auto picking = files->pickFiles(_request());
    result = co_await std::move(picking);
  } catch (...) {
    if (*mounted) {
      _showError(QStringLiteral("Could not select files."));
      busy_ = false;
      rebuild();
    }
    co_return;
  }
  // Must come before any member is used. If the picker was destroyed during the wait, the result
  // is dropped.
  if (!*mounted) co_return;
  busy_ = false;
  rebuild();
  if (const auto* success = result->asSuccess()) {
    // An empty success shows a message and leaves the earlier selection as it was, without a
    // report to the owner.
    if (success->value.empty()) {
      _showError(QStringLiteral("No files were selected."));
    } else {
      acceptFiles(success->value);
    }
  } else if (const auto* failure = result->asFailure()) {
    _showError(failure->message);
  }
}

// Replaces the earlier selection and does not add to it: two files followed by a drop of one leave
// one file.
void EnhancedFilePicker::acceptFiles(const PickedFiles& files) {
  if (!*mounted_) return;
  files_ = files;
  rebuild();
  // The callback is copied to a local first, so it stays alive while it runs even if the handler
  // changes this picker's fields. It comes after rebuild, so the owner is told once the tiles
  // match the list.
  if (const FilesSelected report = fields_.onFilesSelected) report(files_);
}

// An index outside the list is ignored. With three files, removing index 1 moves the last file to
// index 1, and rebuild renumbers the tiles to match. Removing the last remaining file reports an
// empty list.
void EnhancedFilePicker::removeFile(int index) {
  if (index < 0 || index >= static_cast<int>(files_.size())) return;
  PickedFiles remaining = files_;
  remaining.erase(remaining.begin() + index);
  files_ = std::move(remaining);
  rebuild();
  if (const FilesSelected report = fields_.onFilesSelected) report(files_);
}

// Reports the empty list even when nothing was selected before.
void EnhancedFilePicker::clearFiles() {
  files_.clear();
  rebuild();
  if (const FilesSelected report = fields_.onFilesSelected) report(files_);
}

void EnhancedFilePicker::_showError(const QString& message) {
  if (!*mounted_) return;
  vexa::ui::SnackBarOptions bar;
  bar.message = message;
  bar.background = QColor::fromRgba(kMaterialRed);
  bar.key = QStringLiteral("file-picker-error");
  (void)vexa::ui::ToastHost::of(this).showSnackBar(bar);
}

// A change of layout direction makes the strip anew; without a strip there is nothing to renew.
void EnhancedFilePicker::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange && strip_) rebuild();
}

// Brings the widgets in line with busy_ and files_. The button and progress indicator are updated
// in place, while the strip is thrown away and built again from the list.
void EnhancedFilePicker::rebuild() {
  QPointer<EnhancedFilePicker> self(this);
  // Starts from the button's current fields, so that label, icon and size survive and only the
  // action changes.
  TalvoButton::Fields buttonFields = button_->fields();
  buttonFields.onPressed = busy_ ? std::function<void()>() : [self] {
    if (self) self->pickFiles();
  };
  button_->setFields(std::move(buttonFields));
  progress_->parentWidget()->setVisible(busy_);

  QWidget* holder = panel_->findChild<QWidget*>(QStringLiteral("file-picker-strip-holder"));
  if (strip_) {
    // Hidden at once, because deleteLater leaves the old strip in place until the event loop runs
    // and it would otherwise show beside the new one.
    strip_->hide();
    // Not a direct delete: this may run from a tap on a remove or clear button inside the strip,
    // whose handler is still on the call stack.
    strip_->deleteLater();
    strip_ = nullptr;
  }
  holder->setVisible(!files_.empty());
  // By now strip_ is null and the holder is hidden, which is the state for an empty selection.
  if (files_.empty()) return;

  strip_ = new QWidget(holder);
  strip_->setObjectName(QStringLiteral("file-picker-strip"));
  auto* column = new QVBoxLayout(strip_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  auto* banner = new RoundedBox(8, strip_);
  banner->setBorder(false);
  banner->setFill([](const QWidget* w) {
    return TalvoPageColors{Theme::isDark(w)}.positiveTint();
  });
  auto* bannerRow = new QHBoxLayout(banner);
  bannerRow->setContentsMargins(8, 8, 8, 8);
  bannerRow->setSpacing(8);
  const QColor green = byBrightness(this, TalvoColors::positive, TalvoColors::positiveDark);
  bannerRow->addWidget(new vexa::ui::IconView(QStringLiteral("check"), 20, green, banner));
  QString count = talvoUiText(QStringLiteral("files_selected"));
  // With three files the placeholder becomes "3".
  count.replace(QStringLiteral("{n}"), QString::number(files_.size()));
  auto* countText = new TalvoText(count, textStyle(this, 13, 400, green), banner);
  countText->setObjectName(QStringLiteral("file-picker-count"));
  bannerRow->addWidget(countText, 1, Qt::AlignVCenter);
  auto* clear = new TalvoButton({talvoUiText(QStringLiteral("clear")),
                                 [self] {
                                   if (self) self->clearFiles();
                                 },
                                 TalvoButtonVariant::ghost, TalvoButtonSize::small},
                                banner);
  clear->setObjectName(QStringLiteral("file-picker-clear"));
  bannerRow->addWidget(clear);
  column->addWidget(banner);

  auto* scroll = new QScrollArea(strip_);
  scroll->setObjectName(QStringLiteral("file-picker-previews"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  // The height is fixed and vertical scrolling is off, so the tiles share one row that scrolls
  // sideways.
  scroll->setFixedHeight(previewStripHeight());
  // Has no parent, as the scroll area takes it over in setWidget.
  auto* row = new QWidget;
  row->setAutoFillBackground(false);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(8);
  for (int i = 0; i < static_cast<int>(files_.size()); ++i) {
    // Each tile remembers its index. That holds because acceptFiles, removeFile and clearFiles
    // rebuild the strip after they change the list, which replaces the tiles and their callbacks.
    rowLayout->addWidget(filePreview(row, files_[i], i, [self, i] {
      if (self) self->removeFile(i);
    }));
  }
  // Takes up the spare width, so a few tiles stay together at the leading edge.
  rowLayout->addStretch(1);
  scroll->setWidget(row);
  column->addWidget(scroll);
  holder->layout()->addWidget(strip_);
}

}  // namespace talvo
