/*
 * Works out how many bytes a call should reserve and holds that amount against a shared JobBudget
 * while the call's ticket lives. estimateCommand runs commandCost, then checkAndReserve, which
 * picks a branch by command name, checks that command's fields and returns a reserve; the sum is
 * the price. Ticket::admit takes such a price and, under the budget's mutex, either counts the
 * call or throws. The ticket's destructor takes the same mutex to undo what was counted. Pricing
 * touches no budget, so a call whose arguments are refused there leaves nothing to give back.
 */
#include "vexa_windows/admission.h"

#include <set>
#include <string_view>

#include "desktop/error.h"
#include "desktop/image_asset.h"
#include "desktop/uuid.h"
#include "vexa_windows/command_arguments.h"
#include "vexa_windows/command_schema.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/search_query.h"

namespace quillary::vexa_windows {
namespace {

// Being uint64_t, it makes the reserves below 64-bit products. The largest, 520 * kMebibyte, is
// 545259520, which leaves 56 MiB for the schema cost under kMaxReservedBytes.
constexpr uint64_t kMebibyte = 1048576;
constexpr int64_t kMaxRevision = INT64_MAX;

const EncodableValue& field(const EncodableMap& map, std::string_view key) {
  return commandField(map, key);
}

// The text that was read is dropped; the call is made for its checks, with mostBytes as the length
// limit.
void readText(const EncodableMap& map, std::string_view key, size_t mostBytes) {
  readIdentityOrText(field(map, key), mostBytes);
}

// Null passes unchecked; any other value must meet the same rule as in readText.
void readNullableText(const EncodableMap& map, std::string_view key, size_t mostBytes) {
  if (!field(map, key).IsNull()) readText(map, key, mostBytes);
}

void readPage(const EncodableMap& map, std::string_view key = "page") {
  readIntegerOption(field(map, key), 1, 10000);
}

void readRevision(const EncodableMap& map) {
  readIntegerOption(field(map, "expectedRevision"), 0, kMaxRevision);
}

// Null means no branch and ends the check. Otherwise the text is read with a limit of 36 bytes and
// handed to withRecoveryBranch, whose result is dropped, so the call matters here just for what it
// rejects.
void readRecoveryBranchField(const EncodableMap& map) {
  const EncodableValue& branch = field(map, "recoveryBranch");
  if (branch.IsNull()) return;
  withRecoveryBranch(std::string(), readIdentityOrText(branch, 36));
}

// Accepts true, false and null, so bold and italic in desktopTextFont may be left undecided. A
// number or a string throws.
void readNullableBool(const EncodableMap& map, std::string_view key) {
  const EncodableValue& value = field(map, key);
  if (!value.IsNull() && !std::holds_alternative<bool>(value)) {
    throw Error("Invalid boolean command option");
  }
}

void readGestureId(const EncodableMap& map) {
  readIntegerOption(field(map, "gestureId"), 1, INT64_MAX);
}

// Compares whole strings, case included, so "Box" does not match "box". The given message is
// thrown when nothing matches; readIdentityOrText does not receive it, so a failure in reading the
// text carries its own error.
void readOneOf(const EncodableMap& map, std::string_view key, size_t mostBytes,
               std::initializer_list<std::string_view> allowed, const char* message) {
  const std::string text = readIdentityOrText(field(map, key), mostBytes);
  for (std::string_view candidate : allowed) {
    if (text == candidate) return;
  }
  throw Error(message);
}

// An empty string passes, since it holds no character outside the set, so a caller has to check
// the length itself, as annotationImage does. Upper-case digits fail.
bool isLowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Called for names that isAnnotationStorageCommand accepts; those not listed here get the last
// value, 10 MiB.
uint64_t storageReserve(const std::string& name) {
  if (name == "readLegacySyncJournal") return 88 * kMebibyte;
  if (name == "retainLegacyRecovery") return 40 * kMebibyte;
  return 10 * kMebibyte;
}

// The set holds views of string literals, which live as long as the program, so no view can
// dangle. desktopTextSelect is left out and tested beside this function, though it shares the same
// branch.
bool isTextEditCommand(const std::string& name) {
  static const std::set<std::string_view> names = {
      "desktopTextReplace", "desktopTextEnter", "desktopTextChecklist", "desktopTextInput",
      "textStyle",          "textParagraph",    "textAction"};
  return names.count(name) != 0;
}

// The admission checks of one call, in the order its fields are read; returns the reserve.
uint64_t checkAndReserve(const std::string& name, const EncodableValue& argument) {
  // A branch that returns without reading a field leaves the argument to commandCost, which
  // estimateCommand has already run.
  if (name == "prepareLegacyInk" || name == "legacyPageGeometry") return 24 * kMebibyte;
  if (isAnnotationStorageCommand(name)) {
    const auto& map = expectCommandObject(argument);
    readText(map, "token", 96);
    readAnnotationScope(field(map, "scope"));
    if (!field(map, "reference").IsNull()) readAnnotationObjectRef(field(map, "reference"));
    // Of the storage commands, this one alone has its digest checked here; writeObjectSyncJournal
    // passes with the token, scope and reference checks.
    if (name == "writeLegacySyncJournal") readJournalDigest(field(map, "expectedDigest"));
    return storageReserve(name);
  }
  if (name == "prepareAnnotationObjects" || name == "open") {
    const auto& map = expectCommandObject(argument);
    readBytePayload(field(map, "bytes"), kMaxSourceBytes);
    readText(map, "memberId", 512);
    readText(map, "documentId", 512);
    if (name == "prepareAnnotationObjects") {
      readAnnotationScope(field(map, "scope"));
      readRecoveryBranchField(map);
    } else {
      readBoolOption(field(map, "readOnlyPreview"), false);
      readBoolOption(field(map, "requiresReauthorization"), false);
      readBoolOption(field(map, "requireLocalRecovery"), false);
      readRecoveryBranchField(map);
      readNullableText(map, "watermarkLabel", 256);
    }
    return 8 * kMebibyte;
  }
  if (name == "search") {
    readSearchQuery(argument);
    return 72 * kMebibyte;
  }
  if (name == "showSearchResult") {
    const auto& map = expectCommandObject(argument);
    readText(map, "token", 96);
    readIntegerOption(field(map, "index"), 0, 999);
    return 8 * kMebibyte;
  }
  if (name == "desktopTextFont") {
    const auto& map = expectCommandObject(argument);
    readText(map, "fontFamily", 256);
    readNullableText(map, "fontFace", 256);
    readNullableBool(map, "bold");
    readNullableBool(map, "italic");
    // Two of these can be in flight together if the rest of the reserved bytes stays within 48
    // MiB, as 2 * 264 = 528 of 576. A third cannot fit.
    return 264 * kMebibyte;
  }
  if (name == "desktopParagraph") {
    const auto& map = expectCommandObject(argument);
    readParagraphRequest(argument);
    readBytePayload(field(map, "archive"), 8 * kMebibyte);
    return 520 * kMebibyte;
  }
  if (name == "chooseImage") return 56 * kMebibyte;
  if (name == "desktopImageCrop" || name == "editSelectedText") {
    readText(expectCommandObject(argument), "token", 64);
    return name == "desktopImageCrop" ? 8 * kMebibyte : 136 * kMebibyte;
  }
  if (name == "cropSelectedImage") {
    const auto& map = expectCommandObject(argument);
    readText(map, "token", 64);
    const auto* crop = std::get_if<EncodableList>(&field(map, "crop"));
    if (crop == nullptr || crop->size() != 4) throw Error("Invalid image crop");
    double values[4];
    for (size_t i = 0; i < 4; ++i) {
      // A coordinate may arrive as a double or as an integer, so [0, 0, 0.5, 1] is read as 0.0,
      // 0.0, 0.5, 1.0. Anything else is refused before the crop as a whole is validated.
      const auto* number = std::get_if<double>(&(*crop)[i]);
      const auto integer = channelInteger((*crop)[i]);
      if (number == nullptr && !integer) throw Error("Invalid image crop");
      values[i] = number != nullptr ? *number : static_cast<double>(*integer);
    }
    // The error is replaced so that a bad shape, a bad number and a bad rectangle all report the
    // same message.
    try {
      validateImageCrop({values[0], values[1], values[2], values[3]});
    } catch (const Error&) {
      throw Error("Invalid image crop");
    }
    return 136 * kMebibyte;
  }
  if (name == "releaseSceneBatches") {
    readText(expectCommandObject(argument), "token", 96);
    return 8 * kMebibyte;
  }
  if (name == "sceneBatch") {
    const auto& map = expectCommandObject(argument);
    readText(map, "token", 96);
    readIntegerOption(field(map, "index"), 0, INT64_MAX);
    return 24 * kMebibyte;
  }
  if (name == "pageScene") {
    const auto& map = expectCommandObject(argument);
    readPage(map);
    readRevision(map);
    readNullableText(map, "reuseToken", 96);
    return 72 * kMebibyte;
  }
  if (name == "desktopTextDraft") return 40 * kMebibyte;
  if (name == "textBox") {
    const auto& map = expectCommandObject(argument);
    readPage(map);
    readDrawingPoint(field(map, "point"), false);
    readRevision(map);
    return 136 * kMebibyte;
  }
  if (name == "annotationImage") {
    const auto& map = expectCommandObject(argument);
    readPage(map);
    readRevision(map);
    const std::string key = readIdentityOrText(field(map, "key"), 64);
    // The read above caps the length at 64, and this test refuses shorter keys, so exactly 64
    // lower-case hex digits remain.
    if (key.size() != 64 || !isLowerHex(key)) throw Error("Invalid image key");
    const int64_t width = readIntegerOption(field(map, "width"), 1, 2048);
    const int64_t height = readIntegerOption(field(map, "height"), 1, 2048);
    // Each side alone may reach 2048, but the area may not: 2048 x 1024 is exactly 2097152 and
    // passes, 2048 x 2048 does not. The side limits come first and keep the product far from
    // overflow.
    if (width * height > 2097152) throw Error("Annotation image raster budget exceeded");
    return 136 * kMebibyte;
  }
  if (name == "insertImage") {
    const auto& map = expectCommandObject(argument);
    readBytePayload(field(map, "bytes"), 25165824);
    readPage(map);
    readRevision(map);
    return 264 * kMebibyte;
  }
  if (name == "renderPage") {
    const auto& map = expectCommandObject(argument);
    readPage(map);
    readRevision(map);
    const int64_t width = readIntegerOption(field(map, "width"), 1, 4096);
    const int64_t height = readIntegerOption(field(map, "height"), 1, 4096);
    if (width * height > 8388608) throw Error("Raster budget exceeded");
    // The reserve grows with the raster, at four bytes for each unit of area plus 8 MiB. For 1920
    // x 1080 that is 8294400 + 8388608 = 16683008 bytes; at the area limit it is 32 + 8 = 40 MiB.
    return 4 * static_cast<uint64_t>(width * height) + 8 * kMebibyte;
  }
  if (name == "writeSyncJournal") {
    readJournalDigest(field(expectCommandObject(argument), "expectedDigest"));
    return 8 * kMebibyte;
  }
  if (name == "checkpoint") return 24 * kMebibyte;
  if (name == "readSyncJournal") return 48 * kMebibyte;
  if (name == "pageCatalog") return 136 * kMebibyte;
  if (name == "setBookmark") {
    const auto& map = expectCommandObject(argument);
    readPage(map);
    readBoolOption(field(map, "enabled"), false);
    return 8 * kMebibyte;
  }
  if (name == "removePage") {
    const auto& map = expectCommandObject(argument);
    readPage(map);
    readRevision(map);
    readIntegerOption(field(map, "expectedEpoch"), 0, INT64_MAX);
    return 136 * kMebibyte;
  }
  if (name == "insertPage") {
    const auto& map = expectCommandObject(argument);
    // The lower bound is 0, unlike the 1 in readPage, so zero is accepted here although it is no
    // valid page number.
    readIntegerOption(field(map, "afterPage"), 0, 10000);
    readRevision(map);
    const EncodableValue& paper = field(map, "paper");
    readPagePaper(paper);
    // Only paper given as a map can carry a size, and a null size is skipped. A size must be a
    // list of two numbers from 1 to 4096: [210, 297] passes, while [210] and [0, 297] throw.
    if (const auto* paperMap = std::get_if<EncodableMap>(&paper)) {
      const EncodableValue& size = field(*paperMap, "size");
      if (!size.IsNull()) {
        const auto* sides = std::get_if<EncodableList>(&size);
        if (sides == nullptr || sides->size() != 2) throw Error("Invalid paper size");
        for (const auto& side : *sides) {
          try {
            readBoundedNumber(side, 1, 4096);
          } catch (const Error&) {
            throw Error("Invalid paper size");
          }
        }
      }
    }
    return 8 * kMebibyte;
  }
  if (name == "tool") {
    const auto& map = expectCommandObject(argument);
    readText(map, "tool", 32);
    readColor(field(map, "color"));
    readBoundedNumber(field(map, "width"), 0.25, 96);
    // Null skips the range check, so the opacity may be left unset.
    if (!field(map, "markerOpacity").IsNull()) {
      readBoundedNumber(field(map, "markerOpacity"), 0.05, 1);
    }
    readIntegerOption(field(map, "strokePattern"), 0, 2);
    readIntegerOption(field(map, "tapePattern"), 0, 8);
    readBoolOption(field(map, "constrainShape"), false);
    readOneOf(map, "selectionMode", 16, {"box", "freeform"}, "Invalid selection mode");
    readOneOf(map, "eraserMode", 16, {"wholeStroke", "partialInk"}, "Invalid eraser mode");
    readBoundedNumber(field(map, "eraserRadius"), 1, 96);
    return 8 * kMebibyte;
  }
  if (name == "beginStroke") {
    const auto& map = expectCommandObject(argument);
    readDrawingPoint(field(map, "point"), true);
    readPage(map);
    readRevision(map);
    // Null is allowed; a given scale must lie in a positive range, which shuts out zero and
    // negative values.
    if (!field(map, "screenScale").IsNull()) {
      readBoundedNumber(field(map, "screenScale"), 1e-15, 1e15);
    }
    return 72 * kMebibyte;
  }
  if (name == "extendStroke") {
    const auto& map = expectCommandObject(argument);
    readGestureId(map);
    const auto* points = std::get_if<EncodableList>(&field(map, "points"));
    // A batch carries 1 to 64 points. The size is tested before the loop, so an oversized list is
    // refused without reading its points.
    if (points == nullptr || points->empty() || points->size() > 64) {
      throw Error("Desktop stroke batch exceeds limits");
    }
    for (const auto& point : *points) readDrawingPoint(point, true);
    return 72 * kMebibyte;
  }
  if (name == "straightenStroke" || name == "strokePreview") {
    readGestureId(expectCommandObject(argument));
    return 72 * kMebibyte;
  }
  if (name == "commitStroke" || name == "cancelStroke") {
    readGestureId(expectCommandObject(argument));
    return 8 * kMebibyte;
  }
  if (name == "selectionAction") {
    const auto& map = expectCommandObject(argument);
    readText(map, "action", 32);
    readText(map, "token", 64);
    // Two such calls take 400 MiB; a third would need 600 and is turned away by the 576 MiB limit.
    return 200 * kMebibyte;
  }
  if (name == "pasteSelection") {
    const auto& map = expectCommandObject(argument);
    readPage(map);
    readRevision(map);
    return 200 * kMebibyte;
  }
  if (name == "selectionStyle") {
    const auto& map = expectCommandObject(argument);
    readText(map, "token", 64);
    readSelectionStyleRequest(map);
    return 136 * kMebibyte;
  }
  if (name == "stickyPaper") {
    const auto& map = expectCommandObject(argument);
    readText(map, "token", 64);
    readStickyPaper(field(map, "paper"), false);
    return 136 * kMebibyte;
  }
  if (name == "stickyNote") {
    const auto& map = expectCommandObject(argument);
    readPage(map);
    readRevision(map);
    if (!field(map, "point").IsNull()) readDrawingPoint(field(map, "point"), false);
    // The colour is checked when there is no paper. When paper is given, the colour is not looked
    // at here.
    if (field(map, "paper").IsNull()) {
      readColor(field(map, "color"));
    } else {
      readStickyPaper(field(map, "paper"), true);
    }
    return 136 * kMebibyte;
  }
  if (isTextEditCommand(name) || name == "desktopTextSelect") {
    const auto& map = expectCommandObject(argument);
    readIntegerOption(field(map, "generation"), 0, INT64_MAX);
    if (name == "desktopTextReplace" || name == "desktopTextEnter" ||
        name == "desktopTextChecklist" || name == "desktopTextSelect") {
      readNativeTextRange(field(map, "range"));
    }
    if (name == "desktopTextChecklist") readBoolOption(field(map, "expectedChecked"), false);
    if (name == "desktopTextInput") readNativeTextRange(field(map, "selection"));
    if (name == "textStyle") readTextStyle(map);
    if (name == "textParagraph") {
      readParagraphFormat(map);
      // Presence is tested with count rather than IsNull, so a missing key is skipped but a key
      // that is present is checked even if its value is null. The same holds for indent.
      if (map.count(EncodableValue("list")) != 0) {
        readOptionIndex(field(map, "list"), {"none", "bullet", "numbered", "checklist"});
      }
      if (map.count(EncodableValue("indent")) != 0) {
        const auto indent = channelInteger(field(map, "indent"));
        // An indent moves one step either way: -1 and 1 pass, 0 and 2 throw.
        if (!indent || (*indent != -1 && *indent != 1)) throw Error("Invalid text indent step");
      }
    }
    if (name == "textAction") {
      readOneOf(map, "action", 16, {"done", "cancel"}, "Invalid text action");
    }
    return name == "desktopTextSelect" ? 8 * kMebibyte : 136 * kMebibyte;
  }
  // Names without a branch get 8 MiB and no field checks here. A new command that needs more
  // memory or has limits on its fields needs its own branch above.
  return 8 * kMebibyte;
}

}  // namespace

// A name added here is routed to the first shared branch of checkAndReserve, so its token, scope
// and reference are checked, and it reserves 10 MiB unless storageReserve lists it.
bool isAnnotationStorageCommand(const std::string& name) {
  static const std::set<std::string, std::less<>> names = {
      "readAnnotationObject",   "containsAnnotationObject", "importAnnotationObject",
      "pinAnnotationCandidate", "validateAnnotationCandidate", "readObjectSyncJournal",
      "writeObjectSyncJournal", "readLegacySyncJournal",    "writeLegacySyncJournal",
      "retainLegacyRecovery",   "retainRecoveriesFrom"};
  return names.count(name) != 0;
}

uint64_t estimateCommand(const std::string& name, const EncodableValue& argument) {
  // Kept as a separate statement because the operands of + have no fixed order; this way the
  // schema's errors come before those of the field checks.
  const uint64_t cost = commandCost(name, argument);
  return cost + checkAndReserve(name, argument);
}

// The budget is dereferenced at once and must not be null. The constructor is private, which is
// why the ticket is made with new rather than std::make_shared.
std::shared_ptr<Ticket> Ticket::admit(const std::shared_ptr<JobBudget>& budget, uint64_t bytes) {
  // Made before the lock, so that a failed allocation never leaves counts behind.
  std::shared_ptr<Ticket> ticket(new Ticket(budget));
  // One lock spans the test and the update, so two threads cannot both take the last free slot.
  std::lock_guard<std::mutex> lock(budget->mutex);
  // Testing bytes alone first keeps the sum from wrapping round for a huge price, since both terms
  // are then at most the limit. Filling it exactly is allowed: 376 MiB reserved plus 200 passes,
  // 400 plus 200 throws. On a throw the ticket dies with counted_ still false, so its destructor
  // subtracts nothing.
  if (budget->commandsInFlight >= kMaxCommandsInFlight || bytes > kMaxReservedBytes ||
      budget->reservedBytes + bytes > kMaxReservedBytes) {
    throw Error("Quillary command capacity exceeded; retry");
  }
  budget->commandsInFlight += 1;
  budget->reservedBytes += bytes;
  // Remembers the exact amount added, so the destructor returns the same number.
  ticket->bytes_ = bytes;
  ticket->counted_ = true;
  return ticket;
}

// Takes the budget's mutex, which is not recursive, so the last reference must not be dropped by a
// thread already holding it. budget_ is destroyed after this body ends, which keeps the mutex
// alive until it has been unlocked.
Ticket::~Ticket() {
  if (!counted_) return;
  std::lock_guard<std::mutex> lock(budget_->mutex);
  budget_->commandsInFlight -= 1;
  budget_->reservedBytes -= bytes_;
}

}  // namespace quillary::vexa_windows
