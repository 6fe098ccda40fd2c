#pragma once

#include "model/annotation_kind.h"
#include "model/icons.h"
#include "model/localization.h"
#include "model/motion.h"
#include "model/tool_types.h"

#include <QColor>
#include <QEasingCurve>
#include <QList>
#include <QLocale>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class QWidget;

namespace quillary_vexa {

class QuillaryCustomColorButton;
struct QuillaryColorPickerLabels;

// The editor's transient-route wrapper: returns a widget showing `content` that registers the
// route it is shown in with the editor.
using QuillaryTransientWrapper = std::function<QWidget*(QWidget* content, bool dismissOnLocaleChange)>;

// How the configuration's custom colour button is made.
struct QuillaryCustomColorOptions {
  bool enabled = true;
  QString key{};
  bool showLabel = false;
  std::optional<QuillaryTool> tool{};  // picks the preset palette the colour is tested against
};

// The host's icon set: an icon for the symbol (parented to `parent`), or null to fall back to
// the reader's own icon.
using QuillarySymbolIconBuilder = std::function<QWidget*(
    QuillaryIconSymbol symbol, std::optional<QColor> color, double size, QWidget* parent)>;

// Curves and durations of the chrome's sheets and menus.
struct QuillaryAnimationStyle {
  QEasingCurve::Type curve = QEasingCurve::OutCubic;
  QEasingCurve::Type reverseCurve = QEasingCurve::OutCubic;
  std::chrono::milliseconds duration{0};
  std::chrono::milliseconds reverseDuration{0};
};

struct QuillaryNamedColor {
  quint32 argb;
  const char* name;  // the English key of its label
};

// What the reader's chrome offers, how it looks and how it speaks. Immutable; copies share one
// value, so `isSameObject` tells a configuration handed back unchanged by `resolve` from a new
// one. The fixed lists are constants shared by every configuration.
class QuillaryChromeConfiguration {
 public:
  // The values in which configurations differ; every default is the default configuration's.
  struct Settings {
    std::optional<QLocale> locale{};
    QList<QuillaryTool> tools{QuillaryTool::pen,    QuillaryTool::marker, QuillaryTool::eraser,
                              QuillaryTool::select, QuillaryTool::hand,   QuillaryTool::shapes,
                              QuillaryTool::tape,   QuillaryTool::textBox};
    bool pageTextEnabled = true;
    QuillaryTextInputMode defaultTextInputMode = QuillaryTextInputMode::page;
    QList<QuillaryAnnotationKind> annotationKinds{
        QuillaryAnnotationKind::highlight, QuillaryAnnotationKind::comment,
        QuillaryAnnotationKind::sticky,    QuillaryAnnotationKind::text,
        QuillaryAnnotationKind::bookmark,  QuillaryAnnotationKind::ink,
        QuillaryAnnotationKind::image,     QuillaryAnnotationKind::tape};
    quint32 accentColor = 0xFF295CDB;
    std::optional<quint32> surfaceColor{};     // none: the theme's surface colour
    std::optional<quint32> foregroundColor{};  // none: the theme's on-surface colour
    std::optional<quint32> outlineColor{};     // none: the theme's divider or a faint on-surface
    QuillarySymbolIconBuilder symbolIconBuilder{};
    bool showLocalSave = true;
    std::optional<QString> retryOpeningLabelOverride{};
    std::optional<QString> retrySaveLabelOverride{};
    std::optional<QString> blockedCloseFailureLabelOverride{};
  };

  // The default configuration (the same value as defaultConfiguration()).
  QuillaryChromeConfiguration();
  explicit QuillaryChromeConfiguration(Settings settings);

  static const QuillaryChromeConfiguration& defaultConfiguration();

  bool isSameObject(const QuillaryChromeConfiguration& other) const { return data_ == other.data_; }

  // This configuration for the locale of the view's environment (English without a scope):
  // this very value when the locale is already this one's, else a copy for that locale whose
  // note kinds lose their repeats.
  QuillaryChromeConfiguration resolve(const QWidget* view) const;

  // Host settings.
  const std::optional<QLocale>& locale() const;
  const QList<QuillaryTool>& tools() const { return settings().tools; }
  bool pageTextEnabled() const { return settings().pageTextEnabled; }
  QuillaryTextInputMode defaultTextInputMode() const { return settings().defaultTextInputMode; }
  const QList<QuillaryAnnotationKind>& annotationKinds() const;
  quint32 accentColor() const { return settings().accentColor; }
  const std::optional<quint32>& surfaceColor() const { return settings().surfaceColor; }
  const std::optional<quint32>& foregroundColor() const { return settings().foregroundColor; }
  const std::optional<quint32>& outlineColor() const { return settings().outlineColor; }
  const QuillarySymbolIconBuilder& symbolIconBuilder() const {
    return settings().symbolIconBuilder;
  }
  bool showLocalSave() const { return settings().showLocalSave; }
  const std::optional<QString>& retryOpeningLabelOverride() const {
    return settings().retryOpeningLabelOverride;
  }
  const std::optional<QString>& retrySaveLabelOverride() const {
    return settings().retrySaveLabelOverride;
  }
  const std::optional<QString>& blockedCloseFailureLabelOverride() const {
    return settings().blockedCloseFailureLabelOverride;
  }

  // Fixed values, the same in every configuration.
  static std::span<const QuillaryTextAction> textActions();
  static std::span<const char* const> fontFamilies();
  static std::span<const QuillaryParagraphAction> paragraphActions();
  static std::span<const double> fontSizes();
  static std::span<const quint32> penColors();
  static std::span<const quint32> highlighterColors();
  static std::span<const QuillaryNamedColor> stickyNoteColors();
  static std::span<const QuillaryTapePattern> tapePatterns();
  static std::span<const QuillaryStrokePattern> strokePatterns();
  static std::span<const double> strokeWidths();
  static std::span<const double> wideStrokeWidths();
  static std::span<const double> eraserRadii();
  static std::span<const double> desktopEraserRadii();
  static std::span<const QuillarySelectionStyleProperty> selectionStyleProperties();
  static std::span<const double> selectionWidths();
  static std::span<const double> selectionOpacities();
  static std::span<const QuillarySelectionAction> selectionActions();
  static constexpr std::chrono::milliseconds chromeAnimationDuration{180};
  static constexpr QuillaryMotionConfiguration motion = kQuillaryMotion;
  static constexpr QuillaryTool defaultTool = QuillaryTool::hand;
  static constexpr quint32 stickyNoteColor = 0xFFFFF58B;
  static constexpr double pageNavigatorHeightFactor = 0.94;
  static constexpr double surfaceElevation = 3;
  static constexpr double surfaceRadius = 20;
  static constexpr std::chrono::milliseconds surfaceShapeDuration{200};
  static constexpr double paletteMaxWidth = 460;

  // The labels' strings: of `locale`, English without one.
  QuillaryStrings strings() const;
  // 180 ms, or zero when the view's environment asks for no animations.
  std::chrono::milliseconds animationDuration(const QWidget* view) const;
  QuillaryAnimationStyle animationStyle(const QWidget* view) const;

  // The host's icon for the symbol when it gives one, else the reader's QuillarySymbolIcon.
  QWidget* symbolIcon(QuillaryIconSymbol symbol, std::optional<QColor> color = {}, double size = 24,
                      QWidget* parent = nullptr) const;

  // The colour picker's ten texts in `locale` (English without one).
  QuillaryColorPickerLabels colorPickerLabels() const;
  // The one maker of custom colour buttons: "selected" when `color` is not one of the preset
  // colours of the tool's palette.
  QuillaryCustomColorButton* customColorButton(quint32 color, std::function<void(quint32)> onChanged,
                                               QuillaryTransientWrapper trackTransient,
                                               QuillaryCustomColorOptions options = {},
                                               QWidget* parent = nullptr) const;

  // Labels, looked up in `locale` on every call.
  QString expandPagesLabel() const;
  QString collapsePagesLabel() const;
  QString addBookmarkLabel() const;
  QString removeBookmarkLabel() const;
  QString selectPagesLabel() const;
  QString doneSelectingPagesLabel() const;
  QString emptyBookmarksLabel() const;
  QString noMatchingPagesLabel() const;
  QString pageSearchLimitedLabel() const;
  QString retryBookmarksLabel() const;
  QString pagesLabel() const;
  QString allPagesLabel() const;
  QString bookmarksLabel() const;
  QString openPageLabel() const;
  QString pagePreviewUnavailableLabel() const;
  QString pageSearchHintLabel() const;
  QString searchLabel() const;
  QString searchHintLabel() const;
  QString searchingLabel() const;
  QString noSearchResultsLabel() const;
  QString nextSearchLabel() const;
  QString previousSearchLabel() const;
  QString closeSearchLabel() const;
  QString insertMediaLabel() const;
  QString insertImageLabel() const;
  QString notesLabel() const;
  QString stickyNoteLabel() const;
  QString stickyNotesTitle() const;
  QString stickyPaperLabel() const;
  QString stickersLabel() const;
  QString allStickerPacksLabel() const;
  QString stickerSearchHintLabel() const;
  QString noMatchingStickersLabel() const;
  QString emptyStickersLabel() const;
  QString moreToolsLabel() const;
  QString noFillLabel() const;
  QString retryOpeningLabel() const;
  QString retrySaveLabel() const;
  QString blockedCloseFailureLabel() const;

  QString pageLabel(int page) const;
  QString selectedPagesLabel(int count) const;
  QString pageMenuLabel(int page) const;
  QString bookmarkActionLabel(int page, bool bookmarked) const;
  QString searchResultLabel(int current, int total, bool truncated) const;
  QString label(QuillaryTool tool) const;
  QString shapeLabel(QuillaryShape shape) const;
  QString tapePatternLabel(QuillaryTapePattern pattern) const;
  QString annotationKindLabel(QuillaryAnnotationKind kind) const;
  QString selectionStyleLabel(QuillarySelectionStyleProperty property) const;
  QString textLabel(QuillaryTextAction action) const;
  QString paragraphLabel(QuillaryParagraphAction action) const;
  QString selectionLabel(QuillarySelectionAction action) const;
  QString colorLabel(quint32 argb) const;

 private:
  struct Data {
    std::optional<QLocale> locale{};
    QList<QuillaryAnnotationKind> annotationKinds;
    std::shared_ptr<const Settings> settings;
  };

  explicit QuillaryChromeConfiguration(std::shared_ptr<const Data> data);
  static QuillaryChromeConfiguration _withLocale(const QuillaryChromeConfiguration& source,
                                                 const QLocale& locale);
  const Settings& settings() const { return *data_->settings; }
  QString lookUp(const char* key) const;

  std::shared_ptr<const Data> data_;
};

}  // namespace quillary_vexa
