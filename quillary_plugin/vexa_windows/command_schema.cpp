// unity: own unit (its file-scope names repeat those of a neighbour in its target)
#include "vexa_windows/command_schema.h"

#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "desktop/error.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/legacy_ink.h"

namespace quillary::vexa_windows {
namespace {

using FieldSet = std::vector<std::string_view>;

// Maps a command to the top-level fields it may carry. It limits but does not require: an unlisted
// field is refused by commandCost, while a missing one passes and is left to the code that reads
// the arguments. A new field therefore has to be added here before a command can use it. The views
// point to string literals, so they stay valid as long as the table.
const std::map<std::string_view, FieldSet>& commandTable() {
  static const std::map<std::string_view, FieldSet> table = {
      {"open", {"bytes", "initialSnapshot", "memberId", "documentId", "readOnlyPreview",
                "requiresReauthorization", "watermarkLabel", "recoveryBranch",
                "requireLocalRecovery", "annotationObjects", "initialObjectRoot", "legacyAdditions"}},
      {"prepareAnnotationObjects", {"bytes", "memberId", "documentId", "scope", "recoveryBranch"}},
      {"readAnnotationObject", {"token", "scope", "reference"}},
      {"containsAnnotationObject", {"token", "scope", "reference"}},
      {"importAnnotationObject", {"token", "scope", "reference", "bytes"}},
      {"pinAnnotationCandidate", {"token", "scope", "reference"}},
      {"validateAnnotationCandidate", {"token", "scope", "reference"}},
      {"readObjectSyncJournal", {"token", "scope"}},
      {"writeObjectSyncJournal", {"token", "scope", "bytes"}},
      {"readLegacySyncJournal", {"token", "scope"}},
      {"writeLegacySyncJournal", {"token", "scope", "bytes", "expectedDigest"}},
      {"retainLegacyRecovery", {"token", "scope", "bytes"}},
      {"retainRecoveriesFrom", {"token", "scope", "reference"}},
      {"writeSyncJournal", {"bytes", "expectedDigest"}},
      {"renderPage", {"page", "expectedRevision", "width", "height"}},
      {"pageScene", {"page", "expectedRevision", "reuseToken"}},
      {"sceneBatch", {"token", "index"}},
      {"releaseSceneBatches", {"token"}},
      {"desktopTextFont", {"fontFamily", "fontFace", "bold", "italic"}},
      {"desktopParagraph", {"archive", "paragraph", "width", "markerReserve", "rightToLeft",
                            "pixelScale", "clipHeight", "probeStart", "probeEnd", "paint",
                            "hitPoint"}},
      {"annotationImage", {"page", "expectedRevision", "key", "width", "height"}},
      {"insertImage", {"bytes", "page", "expectedRevision"}},
      {"pasteSelection", {"page", "expectedRevision"}},
      {"setBookmark", {"page", "enabled"}},
      {"insertPage", {"afterPage", "expectedRevision", "paper"}},
      {"removePage", {"page", "expectedRevision", "expectedEpoch"}},
      {"tool", {"tool", "color", "width", "strokePattern", "tapePattern", "constrainShape",
                "selectionMode", "eraserMode", "eraserRadius", "markerOpacity"}},
      {"beginStroke", {"page", "expectedRevision", "point", "screenScale"}},
      {"extendStroke", {"gestureId", "points"}},
      {"straightenStroke", {"gestureId"}},
      {"inputConfiguration", {"stylusOnly"}},
      {"writingConfiguration", {"shapeHoldSeconds"}},
      {"commitStroke", {"gestureId"}},
      {"cancelStroke", {"gestureId"}},
      {"strokePreview", {"gestureId"}},
      {"selectionAction", {"action", "token"}},
      {"selectionStyle", {"token", "color", "width", "opacity", "fill"}},
      {"showSearchResult", {"token", "index"}},
      {"desktopImageCrop", {"token"}},
      {"cropSelectedImage", {"token", "crop"}},
      {"stickyPaper", {"paper", "token"}},
      {"stickyNote", {"page", "point", "color", "paper", "expectedRevision"}},
      {"textBox", {"page", "point", "expectedRevision"}},
      {"editSelectedText", {"token"}},
      {"desktopTextReplace", {"generation", "range", "text"}},
      {"desktopTextSelect", {"generation", "range"}},
      {"desktopTextEnter", {"generation", "range"}},
      {"desktopTextChecklist", {"generation", "range", "expectedChecked"}},
      {"desktopTextInput", {"generation", "edits", "selection"}},
      {"textStyle", {"generation", "bold", "italic", "underline", "strikethrough", "fontFamily",
                     "fontFace", "fontSize", "color", "link"}},
      {"textParagraph", {"generation", "alignment", "direction", "list", "indent", "lineSpacing",
                         "spaceBefore", "spaceAfter", "lineHeightMultiple"}},
      {"textAction", {"generation", "action"}},
  };
  return table;
}

// Commands whose argument must be null; even an empty map is refused for them.
const std::set<std::string_view>& noArgumentCommands() {
  static const std::set<std::string_view> names = {
      "close", "checkpoint", "save", "readSyncJournal", "cancelGesture", "bookmarks",
      "pageCatalog", "undo", "redo", "chooseImage", "desktopTextDraft", "clearSearch"};
  return names;
}

// Also applied to field names. A longer name is refused before any table lookup, so a new entry
// has to fit in 32 bytes.
constexpr size_t kMaxCommandName = 32;
// The largest entry in the table is "open" with 12 fields, which leaves room for four more.
constexpr size_t kMaxTopLevelEntries = 16;
constexpr uint64_t kMebibyte = 1048576;

// The order of the tests matters. The two keys come first, so the initial snapshot of an "open" is
// held to 16 MiB although the bytes of the same command may reach 512 MiB. Commands without a rule
// of their own, such as "writeSyncJournal", get 40 MiB.
size_t bytePayloadLimit(std::string_view command, std::string_view key) {
  if (key == "initialSnapshot" || key == "legacyAdditions") return 16 * kMebibyte;
  if (command == "retainLegacyRecovery") return 16 * kMebibyte;
  if (command == "open" || command == "prepareAnnotationObjects") return 512 * kMebibyte;
  if (command == "insertImage") return 24 * kMebibyte;
  if (command == "importAnnotationObject") return 262144;
  if (command == "writeObjectSyncJournal") return 8192;
  return 40 * kMebibyte;
}

const std::string* stringOf(const EncodableValue& value) {
  return std::get_if<std::string>(&value);
}

// Both ends are included, which matches the bounds readNativeTextRange applies later.
bool isRangeInteger(const EncodableValue& value) {
  const auto integer = channelInteger(value);
  return integer && *integer >= 0 && *integer <= 1048576;
}

// Checks the shape of the batch and prices it in one pass, without building the edits. The price
// is 64 for the batch plus 384 and the text bytes for each edit: two edits of 10 and 20 bytes cost
// 64 + 394 + 404 = 862.
uint64_t measureTextEdits(const EncodableValue& value) {
  const auto* edits = std::get_if<EncodableList>(&value);
  if (edits == nullptr || edits->empty() || edits->size() > 64) {
    throw Error("Quillary text batch exceeds limits");
  }
  uint64_t cost = 64;
  size_t totalText = 0;
  for (const auto& element : *edits) {
    const auto* edit = std::get_if<EncodableMap>(&element);
    // Two entries, and both names are looked up below, so an extra key cannot pass.
    if (edit == nullptr || edit->size() != 2) throw Error("Invalid Quillary text replacement");
    const auto range = edit->find(EncodableValue("range"));
    const auto text = edit->find(EncodableValue("text"));
    if (range == edit->end() || text == edit->end()) {
      throw Error("Invalid Quillary text replacement fields");
    }
    const auto* bounds = std::get_if<EncodableList>(&range->second);
    const auto* content = stringOf(text->second);
    // A NUL byte in the text is refused here along with a wrong type or a range that is not a
    // pair.
    if (bounds == nullptr || bounds->size() != 2 || content == nullptr ||
        content->find('\0') != std::string::npos) {
      throw Error("Quillary text replacement exceeds limits");
    }
    totalText += content->size();
    // The total runs over all edits, so many small texts cannot add up to more than one large text
    // may hold.
    if (totalText > kMebibyte) throw Error("Quillary text replacement exceeds limits");
    if (!isRangeInteger((*bounds)[0]) || !isRangeInteger((*bounds)[1])) {
      throw Error("Invalid Quillary text replacement range");
    }
    cost += 384 + content->size();
  }
  return cost;
}

// The cost is the length plus a flat 64, so "abc" costs 67. Empty text is accepted, which lets a
// replacement delete and a link be cleared.
uint64_t measureBoundedString(const EncodableValue& value, size_t mostBytes, const char* message) {
  const auto* text = stringOf(value);
  if (text == nullptr || !isBoundedText(*text, mostBytes)) throw Error(message);
  return 64 + text->size();
}

// Fields with limits of their own are handled first, and whatever is left goes to the general
// measure. A special case placed after that last return would have no effect.
uint64_t measureField(std::string_view command, std::string_view key, const EncodableValue& value,
                      uint32_t& counter) {
  if (command == "desktopTextInput" && key == "edits") return measureTextEdits(value);
  if (command == "desktopTextReplace" && key == "text") {
    return measureBoundedString(value, kMebibyte, "Quillary text input exceeds limits");
  }
  if (command == "textStyle" && key == "link") {
    return measureBoundedString(value, 2048, "Quillary text link exceeds limits");
  }
  // An archive has its own key and limit, so it does not pass through bytePayloadLimit. Empty
  // bytes are refused.
  if (command == "desktopParagraph" && key == "archive") {
    const auto* bytes = std::get_if<std::vector<uint8_t>>(&value);
    if (bytes == nullptr || bytes->empty() || bytes->size() > 8 * kMebibyte) {
      throw Error("Native paragraph archive exceeds limit");
    }
    return 64 + bytes->size();
  }
  // These two may be null, which costs nothing. Any other command's "bytes" must hold at least one
  // byte.
  const bool nullable = key == "initialSnapshot" || key == "legacyAdditions";
  if (nullable && value.IsNull()) return 0;
  if (nullable || key == "bytes") {
    const auto* bytes = std::get_if<std::vector<uint8_t>>(&value);
    if (bytes == nullptr || bytes->empty() || bytes->size() > bytePayloadLimit(command, key)) {
      throw Error("Quillary command byte payload exceeds limits");
    }
    // Unlike text and archives, a payload costs exactly its length, with no flat part.
    return bytes->size();
  }
  // The counter belongs to the whole command and is handed on from field to field, not restarted
  // for each. Depth starts at 0 here.
  return measureCommandValue(value, counter, 0);
}

}  // namespace

// Checks the outer shape of a command and returns what it costs, or throws. It looks at names,
// types and sizes but not at the document, so a command that passes can still fail when it runs.
// An "insertImage" with only 1000 bytes costs 64 + 1000 = 1064; a "textStyle" with only a 20-byte
// link costs 64 + 64 + 20 = 148.
uint64_t commandCost(const std::string& name, const EncodableValue& argument) {
  if (name.empty() || name.size() > kMaxCommandName) throw Error("Invalid Quillary command name");
  // These two have their own measuring functions and do not appear in the table.
  if (name == "prepareLegacyInk") return legacyInkCommandCost(argument);
  if (name == "legacyPageGeometry") return legacyPageGeometryCost(argument);

  const auto& table = commandTable();
  if (auto entry = table.find(name); entry != table.end()) {
    const auto* map = std::get_if<EncodableMap>(&argument);
    if (map == nullptr || map->size() > kMaxTopLevelEntries) {
      throw Error("Expected bounded Quillary command object");
    }
    // The base cost is charged even for an empty map, so no accepted table command is free.
    uint64_t cost = 64;
    uint32_t counter = 0;
    for (const auto& [key, value] : *map) {
      const auto* field = stringOf(key);
      // Stays false for a key that is not text or is too long, so such keys are refused in the
      // same way as unknown names.
      bool allowed = false;
      if (field != nullptr && field->size() <= kMaxCommandName) {
        for (auto candidate : entry->second) allowed = allowed || candidate == *field;
      }
      if (!allowed) throw Error("Unknown Quillary command field");
      cost += measureField(entry->first, *field, value, counter);
    }
    return cost;
  }
  if (noArgumentCommands().count(name) != 0) {
    // The argument has to be null itself; nothing is ignored silently.
    if (!argument.IsNull()) throw Error("Unexpected Quillary command arguments");
    return 64;
  }
  // The argument is the bare query text and not a map. It must hold 1 to 1024 bytes, and a 10-byte
  // query costs 74.
  if (name == "search") {
    const auto* query = stringOf(argument);
    if (query == nullptr || query->empty() || !isBoundedText(*query, 1024)) {
      throw Error("Invalid Quillary search query");
    }
    return 64 + query->size();
  }
  if (name == "accessSuspended") {
    if (!std::holds_alternative<bool>(argument)) throw Error("Expected Quillary policy boolean");
    return 64;
  }
  if (name == "page" || name == "pageSize") {
    // The argument is the page number itself, counted from 1. The upper bound of 10000 is fixed
    // and does not depend on the open document.
    const auto page = channelInteger(argument);
    if (!page || *page < 1 || *page > 10000) throw Error("Invalid Quillary page");
    return 64;
  }
  // Reached by any name that no table or branch above knows, so a new command must be entered in
  // one of them before it is accepted.
  throw Error("Unknown Quillary Windows command");
}

}  // namespace quillary::vexa_windows
