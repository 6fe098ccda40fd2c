/*
 * Carries out the commands that crop, restyle, reorder or otherwise act on selected drawings, and
 * those that place an image or a sticky note on a page. selectionCommand reads and checks the
 * arguments first, runs the edit through session.apply, saves, and answers with the encoded state;
 * desktopImageCrop only reads, and "deselect" does not save. Commands on a selection carry its
 * token, while insertions carry the revision the caller last saw, which ties a request to the
 * state it was made for. Pages are 1-based in commands and in currentPage_, but 0-based in the
 * document.
 */
#include <map>
#include <string>
#include <utility>

#include "desktop/error.h"
#include "desktop/image_asset.h"
#include "desktop/uuid.h"
#include "document/desktop_document.h"
#include "document/desktop_session.h"
#include "drawing/session/selection_style_edit.h"
#include "vexa_windows/command_arguments.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/tool_settings.h"
#include "windows/image_import.h"

namespace quillary::vexa_windows {
namespace {

// Command integers are signed while catalog revisions are unsigned. Reading within 0 to this
// maximum means the later cast to uint64_t cannot change the value.
constexpr int64_t kSelectionMaxRevision = INT64_MAX;
constexpr size_t kMaxImageFileBytes = 25165824;  // 24 MiB
constexpr size_t kSelectionMaxTokenBytes = 64;
constexpr size_t kMaxActionBytes = 32;
constexpr quillary::Point kSelectionPageCentre{0.5, 0.5};

// "deselect", "copy" and "cut" are served elsewhere and are not in here.
const std::map<std::string, uint32_t, std::less<>>& selectionActionCodes() {
  // Built on the first call and shared by later ones. The numbers go unchanged to
  // applySelectionAction, so renumbering an entry here alone would make a name run another action.
  static const std::map<std::string, uint32_t, std::less<>> codes{
      {"delete", 0},       {"duplicate", 1},       {"bringToFront", 2}, {"sendToBack", 3},
      {"moveForward", 4},  {"moveBackward", 5},    {"group", 6},        {"ungroup", 7},
      {"lock", 8},         {"unlock", 9},          {"flipHorizontal", 10},
      {"flipVertical", 11}};
  return codes;
}

std::string readToken(const EncodableMap& map) {
  return readIdentityOrText(commandField(map, "token"), kSelectionMaxTokenBytes);
}

// A 1-based page of the snapshot's list, as a catalog index.
uint64_t readPageIndex(const EncodableMap& map, size_t pageCount) {
  // In a document of three pages, page 3 becomes index 2. The lower bound of 1 matters because the
  // result is unsigned: subtracting 1 from page 0 would wrap to a huge index.
  return static_cast<uint64_t>(
             readIntegerOption(commandField(map, "page"), 1, static_cast<int64_t>(pageCount))) -
         1;
}

// Turns optional values into pairs of flag and value. A property the request leaves out keeps the
// edit's defaults, so the flag, not the value, tells whether it was asked for.
drawing::SelectionStyleEdit styleEditOf(const SelectionStyleChange& change) {
  drawing::SelectionStyleEdit edit;
  if (change.color) {
    edit.setColor = true;
    edit.color = *change.color;
  }
  if (change.width) {
    edit.setWidth = true;
    edit.width = *change.width;
  }
  if (change.opacity) {
    edit.setOpacity = true;
    edit.opacity = *change.opacity;
  }
  // Fill has more than two cases, so an optional colour would not do. Unchanged leaves setFill
  // alone, set gives setFill and fillOn both true, and the remaining case gives setFill true with
  // fillOn false, which asks for the fill to be taken away.
  if (change.fill != SelectionStyleChange::Fill::unchanged) {
    edit.setFill = true;
    edit.fillOn = change.fill == SelectionStyleChange::Fill::set;
    edit.fillColor = change.fillColor;
  }
  return edit;
}

EncodableValue pointValue(const quillary::Point& point) { return EncodableList{point.x, point.y}; }

}  // namespace

bool Editor::isSelectionCommand(const std::string& name) {
  return name == "desktopImageCrop" || name == "cropSelectedImage" || name == "insertImage" ||
         name == "selectionStyle" || name == "stickyPaper" || name == "stickyNote" ||
         name == "selectionAction";
}

void Editor::saveWhenDirty() {
  // An edit that leaves the session in the saved state causes no further save.
  if (session_->saveState() != desktop::kSaveStateSaved) session_->save();
}

// The tool settings are not part of this editor yet (the "tool" command is not served), so
// there is no current tool to change; the tool settings set the select tool here.
void Editor::makeSelectToolCurrent() {
  toolSettings_.tool = kSelectTool;
  toolSettings_.navigation = false;
}

// Takes a 0-based index, so index 1 makes page 2 current. It also switches to the select tool,
// which is why stickyNote sets the page itself instead of calling this.
void Editor::showPlacedDrawing(uint64_t pageIndex) {
  currentPage_ = pageIndex + 1;
  makeSelectToolCurrent();
}

// A name that matches none of the branches is handled as selectionAction, so callers must test
// isSelectionCommand first. The page count and revision are copied before an edit runs and
// describe the document as the request found it.
EncodableValue Editor::selectionCommand(const std::string& name, EncodableValue& argument) {
  desktop::DesktopSession& session = *session_;
  const drawing::PageCatalog& catalog = session.document().catalog();
  const size_t pageCount = catalog.pages().size();
  const uint64_t revision = catalog.revision();
  const EncodableMap& map = expectCommandObject(argument);

  if (name == "desktopImageCrop") {
    const std::string token = readToken(map);
    const desktop::ImageCropTarget target = session.document().selectedImageCrop(token);
    EncodableList corners;
    for (const quillary::Point& corner : target.corners) corners.push_back(pointValue(corner));
    return EncodableMap{{"token", token},
                        {"page", static_cast<int64_t>(target.pageIndex + 1)},
                        {"pageId", uuidHex(target.pageIdentity)},
                        {"targetId", uuidHex(target.imageIdentity)},
                        {"corners", std::move(corners)}};
  }
  if (name == "cropSelectedImage") {
    const std::string token = readToken(map);
    const auto* crop = std::get_if<EncodableList>(&commandField(map, "crop"));
    // get_if gives null when the field is not a list. Both checks must come before the loop, which
    // indexes four entries without looking at the size again.
    if (crop == nullptr || crop->size() != 4) throw Error("Invalid image crop");
    std::array<double, 4> edges{};
    for (size_t i = 0; i < 4; ++i) edges[i] = readBoundedNumber((*crop)[i], 0, 1);
    session.apply([&](desktop::DesktopDocument& document) {
      return document.cropSelectedImage(token, edges);
    });
    saveWhenDirty();
    return encodeState();
  }
  if (name == "insertImage") {
    const uint64_t pageIndex = readPageIndex(map, pageCount);
    const auto expected = static_cast<uint64_t>(
        readIntegerOption(commandField(map, "expectedRevision"), 0, kSelectionMaxRevision));
    // Compared before the import, so an outdated request is turned away without decoding up to 24
    // MiB of image data. The same revision is passed on to insertImage as well.
    if (expected != revision) throw Error("Image target changed");
    std::shared_ptr<const ImageAsset> asset =
        windows::importImage(readBytePayload(commandField(map, "bytes"), kMaxImageFileBytes));
    // The callback moves the asset out of the local variable, so it can deliver the image once
    // only.
    session.apply([&](desktop::DesktopDocument& document) {
      return document.insertImage(pageIndex, std::move(asset), kSelectionPageCentre, expected);
    });
    showPlacedDrawing(pageIndex);
    // Insertions save without looking at the save state, unlike the edits that go through
    // saveWhenDirty.
    session.save();
    return encodeState();
  }
  if (name == "selectionStyle") {
    const std::string token = readToken(map);
    const drawing::SelectionStyleEdit edit = styleEditOf(readSelectionStyleRequest(map));
    session.apply([&](desktop::DesktopDocument& document) {
      return document.setSelectionStyle(token, edit);
    });
    saveWhenDirty();
    return encodeState();
  }
  if (name == "stickyPaper") {
    const std::string token = readToken(map);
    // Only the paper is used here; the width and height matter just for a new note, which is read
    // with true instead.
    const StickyPaper sticky = readStickyPaper(commandField(map, "paper"), false);
    session.apply([&](desktop::DesktopDocument& document) {
      return document.setStickyPaper(token, sticky.paper);
    });
    saveWhenDirty();
    return encodeState();
  }
  if (name == "stickyNote") {
    const auto expected = static_cast<uint64_t>(
        readIntegerOption(commandField(map, "expectedRevision"), 0, kSelectionMaxRevision));
    const uint64_t pageIndex = readPageIndex(map, pageCount);
    StickyPaper sticky;
    // A null paper means the default paper and size with the background taken from "color". When a
    // paper is given, "color" is not read at all.
    if (commandField(map, "paper").IsNull()) {
      sticky = defaultStickyPaper();
      sticky.paper.background = readColor(commandField(map, "color"));
    } else {
      sticky = readStickyPaper(commandField(map, "paper"), true);
    }
    // Without a point the note goes to the middle of the page, as an inserted image does.
    quillary::Point centre = kSelectionPageCentre;
    if (!commandField(map, "point").IsNull()) {
      const DrawingPoint point = readDrawingPoint(commandField(map, "point"), false);
      centre = {point.x, point.y};
    }
    const desktop::StickySpec spec{sticky.paper, PageSize{sticky.width, sticky.height}};
    session.apply([&](desktop::DesktopDocument& document) {
      return document.insertStickyNote(pageIndex, spec, centre, expected);
    });
    // The tool the student chose stays: the pen writes on the new note at once.
    currentPage_ = pageIndex + 1;
    session.save();
    return encodeState();
  }

  // selectionAction
  const std::string action = readIdentityOrText(commandField(map, "action"), kMaxActionBytes);
  const std::string token = readToken(map);
  if (action == "deselect") {
    // Compared here because clearSelection takes no token, whereas the other edits of a selection
    // hand theirs to the document method.
    if (session.document().selectionFrame().token != token) throw Error("Selection changed");
    session.apply([](desktop::DesktopDocument& document) {
      document.clearSelection();
      return false;
    });
    return encodeState();
  }
  const auto& codes = selectionActionCodes();
  const auto code = codes.find(action);
  // Names missing from the table stop here, before session.apply is reached.
  if (code == codes.end()) throw Error("Windows selection action unavailable");
  session.apply([&](desktop::DesktopDocument& document) {
    return document.applySelectionAction(token, code->second);
  });
  saveWhenDirty();
  return encodeState();
}

}  // namespace quillary::vexa_windows
