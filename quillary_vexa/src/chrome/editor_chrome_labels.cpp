/*
 * Builds the text the chrome shows for tools, shapes, actions, colours and pages. The anonymous
 * switches turn an enum value into an English phrase, and that phrase is also the key under which
 * strings().text() is asked for the text to show. The public methods pass such keys through
 * lookUp(), or call strings().text() directly when the phrase has a placeholder to fill. Longer
 * labels are put together from shorter ones, so a change to pageLabel() reaches the page menu and
 * bookmark labels too. Nothing is cached: each call looks its text up again.
 */
#include "chrome/editor_chrome.h"

namespace quillary_vexa {
namespace {

// The returned phrase is a lookup key, so rewording it here changes which entry is asked for, not
// just the English text. The switch has no default on purpose of coverage: a compiler with switch
// warnings on can then report an enumerator that has no case.
const char* toolKey(QuillaryTool tool) {
  switch (tool) {
    case QuillaryTool::pen:
      return "Pen";
    case QuillaryTool::marker:
      return "Highlighter";
    case QuillaryTool::shapes:
      return "Shapes";
    case QuillaryTool::eraser:
      return "Eraser";
    case QuillaryTool::select:
      return "Select";
    case QuillaryTool::hand:
      return "Hand";
    case QuillaryTool::textBox:
      return "Text";
    case QuillaryTool::tape:
      return "Study tape";
    case QuillaryTool::stickyNote:
      return "Sticky note";
  }
  // Reached only when the value matches no case, for instance an integer cast to the enum. Callers
  // still get a non-null pointer to convert.
  return "";
}

const char* shapeKey(QuillaryShape shape) {
  switch (shape) {
    case QuillaryShape::rectangle:
      return "Rectangle";
    case QuillaryShape::ellipse:
      return "Ellipse";
    case QuillaryShape::line:
      return "Line";
    case QuillaryShape::arrow:
      return "Arrow";
  }
  return "";
}

// Mostly plural, because these name groups of annotations rather than one tool. "Text" is also
// toolKey()'s phrase for the text box, so the two share one entry and can't be translated apart.
const char* annotationKindKey(QuillaryAnnotationKind kind) {
  switch (kind) {
    case QuillaryAnnotationKind::highlight:
      return "Highlights";
    case QuillaryAnnotationKind::comment:
      return "Comments";
    // Differs from stickyNotesTitle() only in the capital N, which makes the two separate key
    // strings.
    case QuillaryAnnotationKind::sticky:
      return "Sticky notes";
    case QuillaryAnnotationKind::text:
      return "Text";
    case QuillaryAnnotationKind::bookmark:
      return "Bookmarks";
    case QuillaryAnnotationKind::ink:
      return "Drawings";
    case QuillaryAnnotationKind::image:
      return "Images";
    case QuillaryAnnotationKind::tape:
      return "Tape";
  }
  return "";
}

const char* selectionStyleKey(QuillarySelectionStyleProperty property) {
  switch (property) {
    case QuillarySelectionStyleProperty::color:
      return "Selection color";
    case QuillarySelectionStyleProperty::width:
      return "Stroke width";
    case QuillarySelectionStyleProperty::opacity:
      return "Opacity";
    case QuillarySelectionStyleProperty::fill:
      return "Shape fill";
  }
  return "";
}

const char* textKey(QuillaryTextAction action) {
  switch (action) {
    case QuillaryTextAction::bold:
      return "Bold";
    case QuillaryTextAction::italic:
      return "Italic";
    case QuillaryTextAction::underline:
      return "Underline";
    case QuillaryTextAction::fontSize:
      return "Text size";
    case QuillaryTextAction::color:
      return "Text color";
    case QuillaryTextAction::fontFamily:
      return "Font";
    case QuillaryTextAction::paragraph:
      return "Paragraph";
  }
  return "";
}

// The alignment, list and indent actions share one enum, so each phrase has to make sense alone,
// without a heading that says which group it belongs to.
const char* paragraphKey(QuillaryParagraphAction action) {
  switch (action) {
    case QuillaryParagraphAction::alignNatural:
      return "Automatic alignment";
    case QuillaryParagraphAction::alignLeft:
      return "Align left";
    case QuillaryParagraphAction::alignCenter:
      return "Center";
    case QuillaryParagraphAction::alignRight:
      return "Align right";
    case QuillaryParagraphAction::alignJustified:
      return "Justify";
    case QuillaryParagraphAction::listNone:
      return "No list";
    case QuillaryParagraphAction::listBullet:
      return "Bulleted list";
    case QuillaryParagraphAction::listNumbered:
      return "Numbered list";
    case QuillaryParagraphAction::listChecklist:
      return "Checklist";
    case QuillaryParagraphAction::indent:
      return "Increase indent";
    case QuillaryParagraphAction::outdent:
      return "Decrease indent";
  }
  return "";
}

const char* selectionKey(QuillarySelectionAction action) {
  switch (action) {
    case QuillarySelectionAction::duplicate:
      return "Duplicate";
    case QuillarySelectionAction::delete_:
      return "Delete";
    // Leaving the selection is worded as "Done", the same key doneSelectingPagesLabel() uses, so
    // one entry serves both.
    case QuillarySelectionAction::deselect:
      return "Done";
    case QuillarySelectionAction::editText:
      return "Edit text";
    case QuillarySelectionAction::flipHorizontal:
      return "Flip horizontally";
    case QuillarySelectionAction::flipVertical:
      return "Flip vertically";
    case QuillarySelectionAction::crop:
      return "Crop image";
    case QuillarySelectionAction::lock:
      return "Lock image";
    case QuillarySelectionAction::unlock:
      return "Unlock image";
    case QuillarySelectionAction::bringToFront:
      return "Bring to front";
    case QuillarySelectionAction::sendToBack:
      return "Send to back";
    case QuillarySelectionAction::group:
      return "Group";
    case QuillarySelectionAction::ungroup:
      return "Ungroup";
    case QuillarySelectionAction::moveForward:
      return "Move forward";
    case QuillarySelectionAction::moveBackward:
      return "Move backward";
    case QuillarySelectionAction::copy:
      return "Copy";
    case QuillarySelectionAction::cut:
      return "Cut";
  }
  return "";
}

// Colour names by the full ARGB value; other values are written out in hexadecimal.
const char* colorKey(quint32 argb) {
  // The match is on all 32 bits, alpha included: 0xFF295CDB is "Blue", but 0x80295CDB falls to the
  // default and gets a hexadecimal label.
  switch (argb) {
    case 0xFF202634:
      return "Graphite";
    case 0xFF295CDB:
      return "Blue";
    case 0xFFE45D60:
      return "Coral";
    // Two shades may share one name, here and for green and purple, so a label can't be used to
    // get back to the exact colour.
    case 0xFFEFC647:
    case 0xFFFFF58B:
      return "Yellow";
    case 0xFF238B72:
    case 0xFFB9EC75:
      return "Green";
    case 0xFF945BD7:
    case 0xFF9D8BE8:
      return "Purple";
    case 0xFF91E5DE:
      return "Mint";
    case 0xFFFF8088:
      return "Pink";
    case 0xFFFFB17B:
      return "Orange";
    default:
      // Null, unlike the empty text of the enum switches, because colorLabel() tests the pointer
      // to decide whether to write the value out instead.
      return nullptr;
  }
}

}  // namespace

// Keys are decoded as UTF-8 because some hold characters outside ASCII. The ellipsis in
// "Searching…" is three bytes, which a Latin-1 conversion would turn into three wrong characters
// and so into a different key.
QString QuillaryChromeConfiguration::lookUp(const char* key) const {
  return strings().text(QString::fromUtf8(key));
}

QString QuillaryChromeConfiguration::expandPagesLabel() const { return lookUp("Expand pages"); }
QString QuillaryChromeConfiguration::collapsePagesLabel() const { return lookUp("Collapse pages"); }
QString QuillaryChromeConfiguration::addBookmarkLabel() const { return lookUp("Bookmark page"); }
QString QuillaryChromeConfiguration::removeBookmarkLabel() const {
  return lookUp("Remove bookmark");
}
// The same key as the select tool in toolKey(), so a translation has to suit both the tool and the
// command that starts picking pages.
QString QuillaryChromeConfiguration::selectPagesLabel() const { return lookUp("Select"); }
QString QuillaryChromeConfiguration::doneSelectingPagesLabel() const { return lookUp("Done"); }
QString QuillaryChromeConfiguration::emptyBookmarksLabel() const {
  return lookUp("No bookmarked pages yet");
}
QString QuillaryChromeConfiguration::noMatchingPagesLabel() const {
  return lookUp("No matching pages");
}
QString QuillaryChromeConfiguration::pageSearchLimitedLabel() const {
  return lookUp("Showing the first matching pages");
}
QString QuillaryChromeConfiguration::retryBookmarksLabel() const {
  return lookUp("Retry bookmarks");
}
QString QuillaryChromeConfiguration::pagesLabel() const { return lookUp("Pages"); }
QString QuillaryChromeConfiguration::allPagesLabel() const { return lookUp("All pages"); }
// Shares its key with the bookmark group in annotationKindKey().
QString QuillaryChromeConfiguration::bookmarksLabel() const { return lookUp("Bookmarks"); }
QString QuillaryChromeConfiguration::openPageLabel() const { return lookUp("Open page"); }
QString QuillaryChromeConfiguration::pagePreviewUnavailableLabel() const {
  return lookUp("Preview unavailable");
}
QString QuillaryChromeConfiguration::pageSearchHintLabel() const { return lookUp("Search"); }
QString QuillaryChromeConfiguration::searchLabel() const { return lookUp("Search in PDF"); }
QString QuillaryChromeConfiguration::searchHintLabel() const {
  return lookUp("Find text in the original PDF");
}
QString QuillaryChromeConfiguration::searchingLabel() const { return lookUp("Searching…"); }
QString QuillaryChromeConfiguration::noSearchResultsLabel() const {
  return lookUp("No matching PDF text");
}
QString QuillaryChromeConfiguration::nextSearchLabel() const { return lookUp("Next result"); }
QString QuillaryChromeConfiguration::previousSearchLabel() const {
  return lookUp("Previous result");
}
QString QuillaryChromeConfiguration::closeSearchLabel() const { return lookUp("Close search"); }
QString QuillaryChromeConfiguration::insertMediaLabel() const { return lookUp("Add content"); }
QString QuillaryChromeConfiguration::insertImageLabel() const { return lookUp("Insert image"); }
QString QuillaryChromeConfiguration::notesLabel() const { return lookUp("My notes"); }
QString QuillaryChromeConfiguration::stickyNoteLabel() const { return lookUp("Sticky note"); }
QString QuillaryChromeConfiguration::stickyNotesTitle() const { return lookUp("Sticky Notes"); }
QString QuillaryChromeConfiguration::stickyPaperLabel() const { return lookUp("Paper style"); }
QString QuillaryChromeConfiguration::stickersLabel() const { return lookUp("Stickers"); }
QString QuillaryChromeConfiguration::allStickerPacksLabel() const { return lookUp("All packs"); }
QString QuillaryChromeConfiguration::stickerSearchHintLabel() const {
  return lookUp("Search stickers");
}
QString QuillaryChromeConfiguration::noMatchingStickersLabel() const {
  return lookUp("No matching stickers");
}
QString QuillaryChromeConfiguration::emptyStickersLabel() const {
  return lookUp("No stickers available");
}
QString QuillaryChromeConfiguration::moreToolsLabel() const { return lookUp("More tools"); }
QString QuillaryChromeConfiguration::noFillLabel() const { return lookUp("No fill"); }

QString QuillaryChromeConfiguration::retryOpeningLabel() const {
  // An override wins whenever it is set, even if it holds an empty string. The argument of
  // value_or() is evaluated first, so the lookup runs in either case; the same goes for the next
  // two labels.
  return retryOpeningLabelOverride().value_or(lookUp("Retry opening"));
}
QString QuillaryChromeConfiguration::retrySaveLabel() const {
  return retrySaveLabelOverride().value_or(lookUp("Retry save"));
}
QString QuillaryChromeConfiguration::blockedCloseFailureLabel() const {
  return blockedCloseFailureLabelOverride().value_or(
      lookUp("Could not close safely. Keep this screen open and try Back again."));
}

QString QuillaryChromeConfiguration::pageLabel(int page) const {
  // The name in braces must match the name in the argument list, in translations as well. The
  // number goes in unchanged, so callers pass it as the reader should see it: 3 gives "Page 3" in
  // English, with no shift from a zero-based index.
  return strings().text(QStringLiteral("Page {page}"), {{QStringLiteral("page"), page}});
}

QString QuillaryChromeConfiguration::selectedPagesLabel(int count) const {
  // One phrase serves every count, with no separate singular: 1 gives "1 selected" and 12 gives
  // "12 selected".
  return strings().text(QStringLiteral("{count} selected"), {{QStringLiteral("count"), count}});
}

// The placeholder receives the finished text of pageLabel(), not the bare number, so page 3 reads
// "Page actions · Page 3" in English. A translation that adds its own word for page would say it
// twice.
QString QuillaryChromeConfiguration::pageMenuLabel(int page) const {
  return strings().text(QString::fromUtf8("Page actions · {page}"),
                        {{QStringLiteral("page"), pageLabel(page)}});
}

// Names what pressing will do, not the present state: a bookmarked page 3 gives "Remove bookmark ·
// Page 3". The two halves are translated separately, while their order and the separator are fixed
// here.
QString QuillaryChromeConfiguration::bookmarkActionLabel(int page, bool bookmarked) const {
  return (bookmarked ? removeBookmarkLabel() : addBookmarkLabel()) + QString::fromUtf8(" · ") +
         pageLabel(page);
}

// Made of digits and signs only, so no lookup is needed. The plus tells that the total is a lower
// bound: 3 of 200 with truncated set gives "3 / 200+".
QString QuillaryChromeConfiguration::searchResultLabel(int current, int total,
                                                       bool truncated) const {
  return QString::number(current) + QStringLiteral(" / ") + QString::number(total) +
         (truncated ? QStringLiteral("+") : QString());
}

QString QuillaryChromeConfiguration::label(QuillaryTool tool) const {
  // Taken from the named label so that the tool and the other places that use stickyNoteLabel()
  // keep the same wording.
  if (tool == QuillaryTool::stickyNote) return stickyNoteLabel();
  return lookUp(toolKey(tool));
}

QString QuillaryChromeConfiguration::shapeLabel(QuillaryShape shape) const {
  return lookUp(shapeKey(shape));
}

// The key comes from the pattern's own name instead of a switch, so a new pattern needs no case
// here, but renaming one changes its key.
QString QuillaryChromeConfiguration::tapePatternLabel(QuillaryTapePattern pattern) const {
  QString key = QLatin1String(quillaryName(pattern));
  // Only the first letter is raised, so a name spelled "grid" would be looked up as "Grid". The
  // name must have at least one character, since index 0 has to exist.
  key[0] = key[0].toUpper();
  return strings().text(key);
}

QString QuillaryChromeConfiguration::annotationKindLabel(QuillaryAnnotationKind kind) const {
  return lookUp(annotationKindKey(kind));
}

QString QuillaryChromeConfiguration::selectionStyleLabel(
    QuillarySelectionStyleProperty property) const {
  return lookUp(selectionStyleKey(property));
}

QString QuillaryChromeConfiguration::textLabel(QuillaryTextAction action) const {
  return lookUp(textKey(action));
}

QString QuillaryChromeConfiguration::paragraphLabel(QuillaryParagraphAction action) const {
  return lookUp(paragraphKey(action));
}

QString QuillaryChromeConfiguration::selectionLabel(QuillarySelectionAction action) const {
  return lookUp(selectionKey(action));
}

QString QuillaryChromeConfiguration::colorLabel(quint32 argb) const {
  if (const char* name = colorKey(argb)) return lookUp(name);
  // The mask drops alpha and the padding keeps six digits: 0x8000FF1A becomes 00FF1A. Without the
  // padding the leading zeros would be lost and the text would no longer read as a colour. Colours
  // that differ only in alpha therefore get the same hexadecimal text.
  const QString hex = QStringLiteral("%1").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
  return strings().text(QStringLiteral("Color #{hex}"), {{QStringLiteral("hex"), hex}});
}

}  // namespace quillary_vexa
