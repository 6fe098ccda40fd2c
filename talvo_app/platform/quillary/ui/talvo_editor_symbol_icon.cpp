/*
 * Draws the editor's symbols with the app's own icon table. A symbol is looked up in a map built
 * once from symbol and row name pairs, and one without an entry gets the fallback row. The icon
 * builder then passes the row's name, a pixel size and a colour to an IconView. A row name the
 * table lacks throws std::logic_error at the first lookup that needs it, so a renamed row shows up
 * at run time and not when compiling.
 */
#include "platform/quillary/ui/talvo_editor_symbol_icon.h"

#include "vexa/ui/icons.h"

#include <QHash>

#include <cmath>
#include <stdexcept>

namespace talvo {
namespace {

using quillary_vexa::QuillaryIconSymbol;

// Opaque dark colour in ARGB order, used when the caller passes none. It equals the
// foregroundColor set in talvo_quillary_chrome.cpp; changing only one of them would make
// uncoloured icons differ from the rest of the chrome.
constexpr quint32 kChromeForeground = 0xFF291338;

// Callers keep the returned entry in statics for the life of the process, so the icon table's
// entries must stay at the same address. The exception message carries the missing name.
const vexa::ui::IconEntry& row(const char* name) {
  const vexa::ui::IconEntry* entry = vexa::ui::findIcon(QString::fromLatin1(name));
  if (!entry) throw std::logic_error(std::string("icon table lacks ") + name);
  return *entry;
}

// Symbol -> row of the icon table. Lock and search are the app's own rows: the same glyphs
// mark expired access and a revision's preview elsewhere in the reader screens. Outdent has no
// row and gets the fallback.
const QHash<int, const vexa::ui::IconEntry*>& glyphs() {
  // Built on the first call, and C++ makes that initialisation thread-safe. If one name is
  // missing, row() throws and the map stays unbuilt, so every symbol lookup fails, not just the
  // one with the bad name, and the next call tries again.
  static const QHash<int, const vexa::ui::IconEntry*> table = [] {
    // Several symbols may share a row: duplicate and copy both use reader.copy, eraser and
    // eraseStroke both use reader.eraser. A symbol should be listed once, since a later pair would
    // replace the earlier one in the map.
    constexpr std::pair<QuillaryIconSymbol, const char*> kRows[] = {
        {QuillaryIconSymbol::pen, "reader.pen"},
        {QuillaryIconSymbol::highlighter, "reader.highlighter"},
        {QuillaryIconSymbol::eraser, "reader.eraser"},
        {QuillaryIconSymbol::selection, "reader.selection"},
        {QuillaryIconSymbol::lasso, "reader.lasso"},
        {QuillaryIconSymbol::hand, "reader.hand"},
        {QuillaryIconSymbol::text, "reader.text"},
        {QuillaryIconSymbol::image, "image"},
        {QuillaryIconSymbol::sticker, "reader.sticker"},
        {QuillaryIconSymbol::rectangle, "reader.rectangle"},
        {QuillaryIconSymbol::circle, "reader.circle"},
        {QuillaryIconSymbol::line, "reader.line"},
        {QuillaryIconSymbol::arrow, "reader.arrow"},
        {QuillaryIconSymbol::tape, "reader.tape"},
        {QuillaryIconSymbol::note, "reader.note"},
        {QuillaryIconSymbol::undo, "reader.undo"},
        {QuillaryIconSymbol::redo, "reader.redo"},
        {QuillaryIconSymbol::pages, "reader.pages"},
        {QuillaryIconSymbol::search, "search"},
        {QuillaryIconSymbol::settings, "reader.settings"},
        {QuillaryIconSymbol::crop, "reader.crop"},
        {QuillaryIconSymbol::lock, "lock"},
        {QuillaryIconSymbol::unlock, "reader.unlock"},
        {QuillaryIconSymbol::delete_, "delete"},
        {QuillaryIconSymbol::duplicate, "reader.copy"},
        {QuillaryIconSymbol::bringToFront, "reader.bringToFront"},
        {QuillaryIconSymbol::sendToBack, "reader.sendToBack"},
        {QuillaryIconSymbol::flipHorizontal, "reader.flipHorizontal"},
        {QuillaryIconSymbol::flipVertical, "reader.flipVertical"},
        {QuillaryIconSymbol::group, "reader.group"},
        {QuillaryIconSymbol::ungroup, "reader.ungroup"},
        {QuillaryIconSymbol::copy, "reader.copy"},
        {QuillaryIconSymbol::cut, "reader.cut"},
        {QuillaryIconSymbol::paste, "reader.paste"},
        {QuillaryIconSymbol::eraseStroke, "reader.eraser"},
        {QuillaryIconSymbol::erasePartial, "reader.erasePartial"},
        {QuillaryIconSymbol::close, "close"},
        {QuillaryIconSymbol::check, "check"},
        {QuillaryIconSymbol::save, "reader.save"},
        {QuillaryIconSymbol::fitWidth, "reader.fitWidth"},
        {QuillaryIconSymbol::reading, "reader.reading"},
        {QuillaryIconSymbol::more, "reader.more"},
        {QuillaryIconSymbol::tools, "reader.tools"},
        {QuillaryIconSymbol::add, "reader.add"},
        {QuillaryIconSymbol::info, "reader.info"},
        {QuillaryIconSymbol::keyboard, "reader.keyboard"},
        {QuillaryIconSymbol::cloud, "reader.cloud"},
        {QuillaryIconSymbol::back, "back"},
        {QuillaryIconSymbol::previous, "reader.previous"},
        {QuillaryIconSymbol::next, "reader.next"},
        {QuillaryIconSymbol::refresh, "retry"},
        {QuillaryIconSymbol::palette, "reader.palette"},
        {QuillaryIconSymbol::opacity, "reader.opacity"},
        {QuillaryIconSymbol::fill, "reader.fill"},
        {QuillaryIconSymbol::noFill, "reader.noFill"},
        {QuillaryIconSymbol::font, "reader.font"},
        {QuillaryIconSymbol::alignLeft, "reader.alignLeft"},
        {QuillaryIconSymbol::alignCenter, "reader.alignCenter"},
        {QuillaryIconSymbol::alignRight, "reader.alignRight"},
        {QuillaryIconSymbol::alignJustified, "reader.alignJustified"},
        {QuillaryIconSymbol::bold, "reader.bold"},
        {QuillaryIconSymbol::italic, "reader.italic"},
        {QuillaryIconSymbol::underline, "reader.underline"},
        {QuillaryIconSymbol::textBox, "reader.textBox"},
        {QuillaryIconSymbol::favorite, "reader.favorite"},
        {QuillaryIconSymbol::bookmark, "reader.bookmark"},
        {QuillaryIconSymbol::bookmarkOutline, "reader.bookmark"},
        {QuillaryIconSymbol::imageUnavailable, "brokenImage"},
        {QuillaryIconSymbol::bulletList, "reader.bulletList"},
        {QuillaryIconSymbol::numberedList, "reader.numberedList"},
        {QuillaryIconSymbol::checklist, "reader.checklist"},
        {QuillaryIconSymbol::indent, "reader.indent"},
    };
    QHash<int, const vexa::ui::IconEntry*> rows;
    // The key is the symbol's integer value, and talvoEditorSymbolGlyph must cast the same way to
    // find it.
    for (const auto& [symbol, name] : kRows) rows.insert(static_cast<int>(symbol), &row(name));
    return rows;
  }();
  return table;
}

}  // namespace

// Resolved on first use and kept apart from the symbol map, so the map can be built without this
// row.
const vexa::ui::IconEntry& talvoEditorFallbackGlyph() {
  static const vexa::ui::IconEntry& fallback = row("reader.fallback");
  return fallback;
}

// Belongs to no editor symbol, so it is looked up by its row name and does not pass through the
// map.
const vexa::ui::IconEntry& talvoUpdateGlyph() {
  static const vexa::ui::IconEntry& update = row("update");
  return update;
}

const vexa::ui::IconEntry& talvoEditorSymbolGlyph(QuillaryIconSymbol symbol) {
  const auto found = glyphs().constFind(static_cast<int>(symbol));
  // The iterator yields a pointer to the row, hence the double dereference. Outdent is not in the
  // map, for example, and so ends at the fallback.
  return found == glyphs().constEnd() ? talvoEditorFallbackGlyph() : **found;
}

// With a null parent the returned widget has no owner, and the caller must give it a parent or
// delete it.
QWidget* talvoEditorSymbolIcon(QuillaryIconSymbol symbol, std::optional<QColor> color, double size,
                               QWidget* parent) {
  const vexa::ui::IconEntry& glyph = talvoEditorSymbolGlyph(symbol);
  // Rounds to the nearest whole pixel and never goes below 1: 20.5 becomes 21, while 0.3 rounds to
  // 0 and is raised to 1.
  const int pixels = std::max(1, static_cast<int>(std::lround(size)));
  // fromRgba keeps the alpha byte of the default colour, which QColor's plain QRgb constructor
  // would ignore.
  auto* icon = new vexa::ui::IconView(QString::fromLatin1(glyph.name), pixels,
                                      color.value_or(QColor::fromRgba(kChromeForeground)), parent);
  // Mouse events go through to the widget underneath, so an icon placed on a button does not
  // swallow its clicks.
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  return icon;
}

}  // namespace talvo
