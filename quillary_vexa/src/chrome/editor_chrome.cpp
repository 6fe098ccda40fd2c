/*
 * Builds the chrome's configuration values and hands out the fixed lists that go with them. A
 * configuration is a handle to an immutable Data block, which holds the locale and annotation
 * kinds directly and points to a separately shared Settings block for the rest. Construction fills
 * both blocks, and resolving against a view either returns the same handle or makes a new Data
 * that reuses the old Settings. Strings follow the locale in Data, while icons come from the
 * builder in Settings, with a built-in icon as the fallback.
 */
#include "chrome/editor_chrome.h"

#include "chrome/icons.h"
#include "vexa/ui/environment.h"

#include <array>

namespace quillary_vexa {
namespace {

// Callers receive these arrays as spans in exactly this order, so reordering entries changes what
// every caller iterates over.
constexpr std::array kTextActions{QuillaryTextAction::bold,      QuillaryTextAction::italic,
                                  QuillaryTextAction::underline, QuillaryTextAction::fontSize,
                                  QuillaryTextAction::color,     QuillaryTextAction::fontFamily,
                                  QuillaryTextAction::paragraph};
constexpr std::array<const char*, 3> kFontFamilies{"Helvetica", "Georgia", "Menlo"};
constexpr std::array kParagraphActions{
    QuillaryParagraphAction::alignNatural,   QuillaryParagraphAction::alignLeft,
    QuillaryParagraphAction::alignCenter,    QuillaryParagraphAction::alignRight,
    QuillaryParagraphAction::alignJustified, QuillaryParagraphAction::listNone,
    QuillaryParagraphAction::listBullet,     QuillaryParagraphAction::listNumbered,
    QuillaryParagraphAction::listChecklist,  QuillaryParagraphAction::indent,
    QuillaryParagraphAction::outdent};
// The element type is deduced from the literals, so each must be written as a double: mixing 12
// with 14.0 would not compile, and an all-integer list would no longer convert to the span of
// double that the accessor returns.
constexpr std::array kFontSizes{12.0, 14.0, 18.0, 24.0, 32.0, 48.0, 64.0};
// Colours are packed as 0xAARRGGBB, so the leading FF makes each one opaque; 0xFF295CDB is red
// 0x29, green 0x5C, blue 0xDB.
constexpr std::array<quint32, 6> kPenColors{0xFF202634, 0xFF295CDB, 0xFFE45D60,
                                            0xFFEFC647, 0xFF238B72, 0xFF945BD7};
constexpr std::array<quint32, 6> kHighlighterColors{0xFFFFFF00, 0xFFFF00D4, 0xFFA3FF00,
                                                    0xFF00D5FF, 0xFFFF8B25, 0xFFA970FF};
// The first entry has the same value as the header's stickyNoteColor, but the two are separate
// constants, so changing one leaves the other as it was.
constexpr std::array<QuillaryNamedColor, 6> kStickyNoteColors{{{0xFFFFF58B, "Yellow"},
                                                               {0xFFFFB17B, "Orange"},
                                                               {0xFFFF8088, "Pink"},
                                                               {0xFF91E5DE, "Mint"},
                                                               {0xFFB9EC75, "Green"},
                                                               {0xFF9D8BE8, "Purple"}}};
constexpr std::array kTapePatterns{
    QuillaryTapePattern::stripes, QuillaryTapePattern::grid,  QuillaryTapePattern::dots,
    QuillaryTapePattern::plain,   QuillaryTapePattern::stars, QuillaryTapePattern::flowers,
    QuillaryTapePattern::hearts,  QuillaryTapePattern::waves, QuillaryTapePattern::checker};
constexpr std::array kStrokePatterns{QuillaryStrokePattern::solid, QuillaryStrokePattern::dashed,
                                     QuillaryStrokePattern::dotted};
constexpr std::array kStrokeWidths{1.0, 2.0, 4.0};
constexpr std::array kWideStrokeWidths{2.0, 8.0, 24.0, 40.0};
constexpr std::array kEraserRadii{4.0, 8.0, 16.0};
constexpr std::array kDesktopEraserRadii{8.0, 24.0, 64.0};
constexpr std::array kSelectionStyleProperties{
    QuillarySelectionStyleProperty::color, QuillarySelectionStyleProperty::width,
    QuillarySelectionStyleProperty::opacity, QuillarySelectionStyleProperty::fill};
constexpr std::array kSelectionWidths{1.0, 2.0, 4.0, 8.0, 16.0, 24.0};
constexpr std::array kSelectionOpacities{0.25, 0.5, 0.75, 1.0};
constexpr std::array kSelectionActions{
    QuillarySelectionAction::editText,       QuillarySelectionAction::crop,
    QuillarySelectionAction::flipHorizontal, QuillarySelectionAction::flipVertical,
    QuillarySelectionAction::lock,           QuillarySelectionAction::unlock,
    QuillarySelectionAction::bringToFront,   QuillarySelectionAction::sendToBack,
    QuillarySelectionAction::moveForward,    QuillarySelectionAction::moveBackward,
    QuillarySelectionAction::group,          QuillarySelectionAction::ungroup,
    QuillarySelectionAction::copy,           QuillarySelectionAction::cut,
    QuillarySelectionAction::duplicate,      QuillarySelectionAction::delete_,
    QuillarySelectionAction::deselect};

// Keeps the first occurrence of each kind and the order of those first occurrences: ink, tape, ink
// becomes ink, tape. The linear search per element suits a list this short.
QList<QuillaryAnnotationKind> withoutRepeats(const QList<QuillaryAnnotationKind>& kinds) {
  QList<QuillaryAnnotationKind> unique;
  for (QuillaryAnnotationKind kind : kinds) {
    if (!unique.contains(kind)) unique.append(kind);
  }
  return unique;
}

}  // namespace

// Copies the shared default handle instead of building new data, so isSameObject holds between any
// two default-constructed configurations.
QuillaryChromeConfiguration::QuillaryChromeConfiguration()
    : QuillaryChromeConfiguration(defaultConfiguration()) {}

// The locale and kinds must be copied out before `settings` is moved into its shared block, since
// afterwards they would be read from a moved-from object. Repeated kinds are kept here and dropped
// only when a copy for another locale is made.
QuillaryChromeConfiguration::QuillaryChromeConfiguration(Settings settings) {
  auto data = std::make_shared<Data>();
  data->locale = settings.locale;
  data->annotationKinds = settings.annotationKinds;
  data->settings = std::make_shared<const Settings>(std::move(settings));
  data_ = std::move(data);
}

QuillaryChromeConfiguration::QuillaryChromeConfiguration(std::shared_ptr<const Data> data)
    : data_(std::move(data)) {}

// Built on the first call and kept for the life of the program. It has to go through the Settings
// constructor: the default constructor calls back into this function and would re-enter the
// static's initialisation.
const QuillaryChromeConfiguration& QuillaryChromeConfiguration::defaultConfiguration() {
  static const QuillaryChromeConfiguration configuration{Settings{}};
  return configuration;
}

// An unset locale never equals the view's, so a configuration without one always gets a copy here.
// Resolving that copy again under the same view locale returns it with its data pointer unchanged,
// which keeps isSameObject true.
QuillaryChromeConfiguration QuillaryChromeConfiguration::resolve(const QWidget* view) const {
  const QLocale viewLocale = vexa::ui::Environment::of(view).locale();
  if (data_->locale == viewLocale) return *this;
  return _withLocale(*this, viewLocale);
}

// Only Data is new; the Settings block is shared with the source and still carries the locale and
// kinds it was constructed with. Read those two through data_, as locale() and annotationKinds()
// do, because settings() would give the values from before resolving.
QuillaryChromeConfiguration QuillaryChromeConfiguration::_withLocale(
    const QuillaryChromeConfiguration& source, const QLocale& locale) {
  auto data = std::make_shared<Data>();
  data->locale = locale;
  data->annotationKinds = withoutRepeats(source.data_->annotationKinds);
  data->settings = source.data_->settings;
  return QuillaryChromeConfiguration(std::shared_ptr<const Data>(std::move(data)));
}

// The reference points into the shared Data and stays valid only while some configuration holding
// that Data is alive, so don't keep one taken from a temporary.
const std::optional<QLocale>& QuillaryChromeConfiguration::locale() const { return data_->locale; }

const QList<QuillaryAnnotationKind>& QuillaryChromeConfiguration::annotationKinds() const {
  return data_->annotationKinds;
}

// This and the following accessors return views of constants with static storage, so the spans can
// outlive any configuration and need no copying.
std::span<const QuillaryTextAction> QuillaryChromeConfiguration::textActions() {
  return kTextActions;
}
std::span<const char* const> QuillaryChromeConfiguration::fontFamilies() { return kFontFamilies; }
std::span<const QuillaryParagraphAction> QuillaryChromeConfiguration::paragraphActions() {
  return kParagraphActions;
}
std::span<const double> QuillaryChromeConfiguration::fontSizes() { return kFontSizes; }
std::span<const quint32> QuillaryChromeConfiguration::penColors() { return kPenColors; }
std::span<const quint32> QuillaryChromeConfiguration::highlighterColors() {
  return kHighlighterColors;
}
std::span<const QuillaryNamedColor> QuillaryChromeConfiguration::stickyNoteColors() {
  return kStickyNoteColors;
}
std::span<const QuillaryTapePattern> QuillaryChromeConfiguration::tapePatterns() {
  return kTapePatterns;
}
std::span<const QuillaryStrokePattern> QuillaryChromeConfiguration::strokePatterns() {
  return kStrokePatterns;
}
std::span<const double> QuillaryChromeConfiguration::strokeWidths() { return kStrokeWidths; }
std::span<const double> QuillaryChromeConfiguration::wideStrokeWidths() {
  return kWideStrokeWidths;
}
std::span<const double> QuillaryChromeConfiguration::eraserRadii() { return kEraserRadii; }
std::span<const double> QuillaryChromeConfiguration::desktopEraserRadii() {
  return kDesktopEraserRadii;
}
std::span<const QuillarySelectionStyleProperty>
QuillaryChromeConfiguration::selectionStyleProperties() {
  return kSelectionStyleProperties;
}
std::span<const double> QuillaryChromeConfiguration::selectionWidths() { return kSelectionWidths; }
std::span<const double> QuillaryChromeConfiguration::selectionOpacities() {
  return kSelectionOpacities;
}
std::span<const QuillarySelectionAction> QuillaryChromeConfiguration::selectionActions() {
  return kSelectionActions;
}

// The English fallback applies only when no locale is set; a configuration returned by resolve
// always has one.
QuillaryStrings QuillaryChromeConfiguration::strings() const {
  return QuillaryStrings(data_->locale.value_or(QLocale(QLocale::English)));
}

std::chrono::milliseconds QuillaryChromeConfiguration::animationDuration(
    const QWidget* view) const {
  return motion.durationFor(view, chromeAnimationDuration);
}

// Opening and closing share one duration, looked up once, so when the view gets a zero duration
// both directions become instant together.
QuillaryAnimationStyle QuillaryChromeConfiguration::animationStyle(const QWidget* view) const {
  const std::chrono::milliseconds duration = animationDuration(view);
  return {QEasingCurve::OutCubic, QEasingCurve::OutCubic, duration, duration};
}

// An empty std::function tests false, which avoids calling a builder that was never set. The
// builder gets its own copy of `color`, because a null result falls through to the built-in icon,
// which still needs the value; only that last use may move it.
QWidget* QuillaryChromeConfiguration::symbolIcon(QuillaryIconSymbol symbol,
                                                 std::optional<QColor> color, double size,
                                                 QWidget* parent) const {
  if (const QuillarySymbolIconBuilder& builder = settings().symbolIconBuilder) {
    if (QWidget* icon = builder(symbol, color, size, parent)) return icon;
  }
  return new QuillarySymbolIcon(symbol, std::move(color), size, parent);
}

}  // namespace quillary_vexa
