/*
 * Maps the icons that screens ask for, by code point or by role name, to SVG files of one icon
 * set. The data is a single constant table; iconTable exposes it whole, and the two findIcon
 * overloads scan it from the top and return a pointer to the first matching row, or null. A row
 * also says whether its picture flips in right-to-left layouts, which holds for arrows and
 * chevrons that mean forward or back and for logout, but not for undo or text alignment.
 */
#include "vexa/ui/icons.h"

#include <array>

namespace vexa::ui {
namespace {

// Code point -> icon of the set. The code points are those the screens name; the pictures are
// chosen for the use each screen gives them. The build copies every file named here into the
// bundle, so a file must sit on the same line as its entry.
constexpr std::array<IconEntry, 135> kIcons{{
    {15194, "edit", "pencil.svg", false},
    {15223, "retry", "refresh-cw.svg", false},
    {15225, "forwardChevron", "chevron-right.svg", true},
    {15226, "forwardArrow", "arrow-right.svg", true},
    {15431, "blood", "droplet.svg", false},
    {15458, "notebooks", "notebook-pen.svg", false},
    {15460, "book", "book-open.svg", false},
    {15511, "neurology", "brain.svg", false},
    {15706, "physiology", "activity.svg", false},
    {15727, "pathology", "microscope.svg", false},
    {15783, "downloaded", "circle-arrow-down.svg", false},
    {15795, "chemistry", "flask-conical.svg", false},
    {15999, "redeemCode", "ticket.svg", false},
    {16243, "downloads", "hard-drive-download.svg", false},
    {16370, "cardiology", "heart-pulse.svg", false},
    {16481, "folder", "folder.svg", false},
    {16729, "home", "house.svg", false},
    {17088, "lock", "lock.svg", false},
    {17126, "respiratory", "wind.svg", false},
    {17229, "pharmacology", "pill.svg", false},
    {17407, "folderSettings", "folder-cog.svg", false},
    {17550, "notifications", "bell.svg", false},
    {18069, "search", "search.svg", false},
    {18144, "accessPending", "cloud-alert.svg", false},
    {18159, "cart", "shopping-cart.svg", false},
    {18592, "practice", "clipboard-check.svg", false},
    {18890, "profile", "user-round.svg", false},
    // Named by role only.
    {0, "back", "arrow-left.svg", true},
    {0, "check", "check.svg", false},
    {0, "delete", "trash-2.svg", false},
    {0, "error", "circle-alert.svg", false},
    {0, "image", "image.svg", false},
    {0, "brokenImage", "image-off.svg", false},
    {0, "upload", "upload.svg", false},
    // The basic viewer's save control.
    {0, "cloudUpload", "cloud-upload.svg", false},
    {0, "cloudDone", "cloud.svg", false},
    {0, "cloudOff", "cloud-off.svg", false},
    {0, "close", "x.svg", false},
    {0, "visibility", "eye.svg", false},
    {0, "visibilityOff", "eye-off.svg", false},
    {0, "wifi", "wifi.svg", false},
    {0, "wifiOff", "wifi-off.svg", false},
    {0, "mail", "mail.svg", false},
    {0, "phone", "phone.svg", false},
    {0, "idCard", "id-card.svg", false},
    {0, "expand", "chevron-down.svg", false},
    // File kinds of the file picking panel, and the camera page.
    {0, "description", "file-text.svg", false},
    {0, "pictureAsPdf", "file-type.svg", false},
    {0, "imageFile", "file-image.svg", false},
    {0, "videoFile", "file-video.svg", false},
    {0, "audioFile", "file-audio.svg", false},
    {0, "insertDriveFile", "file.svg", false},
    {0, "camera", "camera.svg", false},
    {0, "switchCamera", "switch-camera.svg", false},
    // The reader screens' update notice and the editor's symbols (a few symbols use the rows
    // above; see talvo_editor_symbol_icon.cpp).
    {0, "update", "circle-arrow-up.svg", false},
    // Profile, settings and inbox rows.
    {0, "settings", "settings.svg", false},
    {0, "info", "info.svg", false},
    {0, "logout", "log-out.svg", true},
    {0, "language", "languages.svg", false},
    {0, "checkCircle", "circle-check.svg", false},
    {0, "circle", "circle.svg", false},
    {0, "order", "package.svg", false},
    {0, "quiz", "clipboard-list.svg", false},
    {0, "add", "plus.svg", false},
    {0, "remove", "minus.svg", false},
    {0, "more", "ellipsis-vertical.svg", false},
    {0, "person", "user.svg", false},
    {0, "download", "download.svg", false},
    {0, "cartAdd", "shopping-basket.svg", false},
    {0, "reader.pen", "pencil.svg", false},
    {0, "reader.highlighter", "highlighter.svg", false},
    {0, "reader.eraser", "eraser.svg", false},
    {0, "reader.selection", "square-dashed-mouse-pointer.svg", false},
    {0, "reader.lasso", "lasso.svg", false},
    {0, "reader.hand", "hand.svg", false},
    {0, "reader.text", "type.svg", false},
    {0, "reader.sticker", "sticker.svg", false},
    {0, "reader.rectangle", "rectangle-horizontal.svg", false},
    {0, "reader.circle", "circle.svg", false},
    {0, "reader.line", "slash.svg", false},
    {0, "reader.arrow", "arrow-up-right.svg", false},
    {0, "reader.tape", "bandage.svg", false},
    {0, "reader.note", "sticky-note.svg", false},
    {0, "reader.undo", "undo-2.svg", false},
    {0, "reader.redo", "redo-2.svg", false},
    {0, "reader.pages", "files.svg", false},
    {0, "reader.settings", "settings.svg", false},
    {0, "reader.crop", "crop.svg", false},
    {0, "reader.unlock", "lock-open.svg", false},
    {0, "reader.copy", "copy.svg", false},
    {0, "reader.bringToFront", "bring-to-front.svg", false},
    {0, "reader.sendToBack", "send-to-back.svg", false},
    {0, "reader.flipHorizontal", "flip-horizontal-2.svg", false},
    {0, "reader.flipVertical", "flip-vertical-2.svg", false},
    {0, "reader.group", "group.svg", false},
    {0, "reader.ungroup", "ungroup.svg", false},
    {0, "reader.cut", "scissors.svg", false},
    {0, "reader.paste", "clipboard-paste.svg", false},
    {0, "reader.erasePartial", "brush.svg", false},
    {0, "reader.save", "save.svg", false},
    {0, "reader.fitWidth", "move-horizontal.svg", false},
    {0, "reader.reading", "book-open.svg", false},
    {0, "reader.more", "ellipsis.svg", false},
    {0, "reader.tools", "layout-grid.svg", false},
    {0, "reader.add", "plus.svg", false},
    {0, "reader.info", "info.svg", false},
    {0, "reader.keyboard", "keyboard.svg", false},
    {0, "reader.cloud", "cloud.svg", false},
    {0, "reader.previous", "chevron-left.svg", true},
    {0, "reader.next", "chevron-right.svg", true},
    {0, "reader.palette", "palette.svg", false},
    {0, "reader.opacity", "blend.svg", false},
    {0, "reader.fill", "paint-bucket.svg", false},
    {0, "reader.noFill", "ban.svg", false},
    {0, "reader.font", "a-large-small.svg", false},
    {0, "reader.alignLeft", "align-left.svg", false},
    {0, "reader.alignCenter", "align-center.svg", false},
    {0, "reader.alignRight", "align-right.svg", false},
    {0, "reader.alignJustified", "align-justify.svg", false},
    {0, "reader.bold", "bold.svg", false},
    {0, "reader.italic", "italic.svg", false},
    {0, "reader.underline", "underline.svg", false},
    {0, "reader.textBox", "text-cursor-input.svg", false},
    {0, "reader.favorite", "star.svg", false},
    {0, "reader.bookmark", "bookmark.svg", false},
    {0, "reader.bulletList", "list.svg", false},
    {0, "reader.numberedList", "list-ordered.svg", false},
    {0, "reader.checklist", "list-checks.svg", false},
    {0, "reader.indent", "indent-increase.svg", false},
    {0, "reader.fallback", "circle-help.svg", false},
    {0, "notes.pin", "pin.svg", false},
    {0, "notes.unpin", "pin-off.svg", false},
    {0, "notes.list", "list.svg", false},
    {0, "notes.grid", "layout-grid.svg", false},
    {0, "notes.sort", "arrow-down-wide-narrow.svg", false},
}};

}  // namespace

// The span points into the constant array, so it stays valid for the whole run and nobody has to
// free it. The array's length is written out as 135: an extra row without raising it does not
// compile, while removing a row without lowering it leaves a default entry at the end that this
// span and both lookups would include.
std::span<const IconEntry> iconTable() { return kIcons; }

// Finds a row by code point: 15194 gives edit with pencil.svg, 15195 has no row and gives null.
// The rows with code points come first in rising order, but the role rows after them hold 0, so
// the table as a whole is not sorted and a binary search over it would not work.
const IconEntry* findIcon(char32_t codePoint) {
  // 0 marks rows that are known by name only. Without this test a lookup of 0 would match the
  // first of them, back, and show an arrow for an icon that was never chosen.
  if (codePoint == 0) return nullptr;
  // Iterates by reference because the address of the row is returned; a copy would be gone after
  // the loop.
  for (const IconEntry& entry : kIcons) {
    if (entry.codePoint == codePoint) return &entry;
  }
  // IconView takes null as a missing icon: it logs a warning and paints a crossed box.
  return nullptr;
}

// Finds a row by its exact, case-sensitive name; Edit does not find edit. A prefix is part of the
// name and can change the picture: more gives ellipsis-vertical.svg, reader.more gives
// ellipsis.svg.
const IconEntry* findIcon(QStringView name) {
  // Rows with a code point are found here as well, so edit and 15194 lead to the same entry.
  for (const IconEntry& entry : kIcons) {
    // Names have to be unique, as a second row with the same name would never be reached.
    // Different names may share a file: circle and reader.circle both use circle.svg. Table names
    // are read as Latin-1.
    if (name == QLatin1String(entry.name)) return &entry;
  }
  return nullptr;
}

}  // namespace vexa::ui
