/*
 * Stores the app's tool and input choices in the editor's settings and drives strokes from begin
 * to commit or cancel. Begin hands the current settings to the gesture and answers with an id,
 * which the later commands of that stroke must carry. Extend and straighten answer with a preview,
 * while commit answers with the editor state and leaves saving to the background. Choosing a tool
 * ends the gesture in progress.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "desktop/error.h"
#include "document/desktop_document.h"
#include "document/desktop_gestures.h"
#include "document/desktop_session.h"
#include "vexa_windows/command_arguments.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/page_commands.h"
#include "vexa_windows/scene_replies.h"
#include "vexa_windows/tool_settings.h"

// The tool, stroke and input settings commands, on the editor's worker.
namespace quillary::vexa_windows {
namespace {

constexpr int64_t kLargestInteger = std::numeric_limits<int64_t>::max();

// Ids start at 1, so 0 is refused, and strokeCommand can use 0 as the value before a gesture
// exists.
uint64_t readToolGestureId(const EncodableMap& command) {
  return static_cast<uint64_t>(readIntegerOption(commandField(command, "gestureId"), 1,
                                                 kLargestInteger));
}

// An invalid point throws before the list is returned, so a batch reaches the gesture whole or not
// at all. An empty list gives no points and no error.
std::vector<Point> readStrokePoints(const EncodableValue& value, bool wide) {
  const auto* list = std::get_if<EncodableList>(&value);
  if (list == nullptr) throw Error("Desktop stroke batch exceeds limits");
  std::vector<Point> points;
  points.reserve(list->size());
  for (const EncodableValue& item : *list) {
    const DrawingPoint point = readDrawingPoint(item, wide);
    points.push_back({point.x, point.y});
  }
  return points;
}

// The value must already hold a map, otherwise std::get throws. An entry with the same key is
// overwritten.
void put(EncodableValue& map, const char* key, EncodableValue value) {
  std::get<EncodableMap>(map)[EncodableValue(key)] = std::move(value);
}

}  // namespace

EncodableValue Editor::toolCommand(const EncodableValue& argument) {
  const EncodableMap& command = expectCommandObject(argument);
  const std::string name = readIdentityOrText(commandField(command, "tool"), 32);
  // "hand" has no code and is let through by name. It only turns navigation on, so settings.tool
  // keeps the drawing tool chosen before.
  const std::optional<uint32_t> code = toolCode(name);
  const bool hand = name == "hand";
  if (!code && !hand) throw Error("Windows tool adapter not implemented yet");
  const bool wide = name == "marker" || name == "tape";
  // Marker and tape widths are sent on a smaller scale and multiplied by 5 when stored: their
  // limit of 8 becomes 40, the same maximum the other tools have, and 0.5 becomes 2.5.
  const double widthLimit = wide ? 8 : 40;
  const double widthFactor = wide ? 5 : 1;

  const Rgb color = readColor(commandField(command, "color"));
  const double width = readBoundedNumber(commandField(command, "width"), 0.5, widthLimit);
  double opacity = 1;
  // Only the marker can be translucent, at 0.45 when the field is null; the other tools stay at 1
  // and the field is not read.
  if (name == "marker") {
    const EncodableValue& markerOpacity = commandField(command, "markerOpacity");
    opacity = markerOpacity.IsNull() ? 0.45 : readBoundedNumber(markerOpacity, 0.05, 1);
  }
  const auto pattern = readIntegerOption(commandField(command, "strokePattern"), 0, 2);
  const auto tape = readIntegerOption(commandField(command, "tapePattern"), 0, 8);
  // Text other than "partialInk" is accepted and simply turns the mode off; selectionMode below
  // works the same way with "freeform".
  const bool partialInk =
      readIdentityOrText(commandField(command, "eraserMode"), 16) == "partialInk";
  const double radius = readBoundedNumber(commandField(command, "eraserRadius"), 1, 96);
  const bool constrain = readBoolOption(commandField(command, "constrainShape"), false);

  desktop::DesktopSession& session = openSessionOrThrow();
  // A stroke in progress was begun with the old settings, so it ends before they change.
  session.cancelGesture();
  gestures_->clear();

  ToolSettings& settings = toolSettings_;
  settings.navigation = hand;
  if (code) settings.tool = *code;
  settings.style.red = color[0];
  settings.style.green = color[1];
  settings.style.blue = color[2];
  settings.style.width = width * widthFactor;
  settings.style.opacity = opacity;
  settings.style.patternKind = static_cast<uint32_t>(pattern);
  // The command has no fields for the phase, caps and joins, so each tool change puts them back to
  // zero.
  settings.style.patternPhase = 0;
  settings.style.buttCaps = 0;
  settings.style.miterJoins = 0;
  settings.tapePattern = static_cast<uint8_t>(tape);
  settings.partialInk = partialInk ? 1 : 0;
  settings.eraserRadius = radius;
  settings.constrainShape = constrain;
  settings.freeformSelection =
      readIdentityOrText(commandField(command, "selectionMode"), 16) == "freeform" ? 1 : 0;

  // A selection lasts only as long as the select tool is chosen. A read-only preview is skipped
  // because clearing goes through an edit of the document.
  if (name != "select" && !session.readOnlyPreview()) {
    session.apply([](desktop::DesktopDocument& document) {
      document.clearSelection();
      return false;
    });
  }
  return encodeState();
}

EncodableValue Editor::inputCommand(const std::string& name, const EncodableValue& argument) {
  desktop::DesktopSession& session = openSessionOrThrow();
  bool busy = session.accessSuspended() || session.readOnlyPreview();
  // The document is looked at only when the session is neither suspended nor a preview; either of
  // those counts as busy by itself.
  if (!busy) {
    const desktop::DesktopDocument& document = session.document();
    busy = document.liveStroke().has_value() || document.eraseGestureActive() ||
           document.selectionGestureActive();
  }
  if (busy) throw Error("Finish the current interaction first");
  const EncodableMap& command = expectCommandObject(argument);
  if (name == "inputConfiguration") {
    toolSettings_.stylusOnly = readBoolOption(commandField(command, "stylusOnly"), false);
  } else {
    // Checked only: holding a stroke still is timed by the app.
    readBoundedNumber(commandField(command, "shapeHoldSeconds"), 0, 5);
  }
  return encodeState();
}

// The catalog's mode decides the form of the reply: segmented scene batches in one mode, an
// encoded page scene in the others. Extend and straighten use it too, so their replies take the
// same form as a plain preview.
EncodableValue Editor::strokePreviewReply(uint64_t gestureId) {
  desktop::DesktopDocument& document = session_->document();
  if (document.catalog().mode() == drawing::kTrustedValidation) {
    return announceSceneBatches(gestures_->segmentedPreview(document, gestureId));
  }
  return encodePageScene(gestures_->preview(document, gestureId));
}

EncodableValue Editor::strokeCommand(const std::string& name, const EncodableValue& argument,
                                     const CommandPages& pages) {
  desktop::DesktopSession& session = openSessionOrThrow();
  const EncodableMap& command = expectCommandObject(argument);
  if (name == "strokePreview") return strokePreviewReply(readToolGestureId(command));
  if (name == "cancelStroke") {
    const uint64_t gestureId = readToolGestureId(command);
    bool cancelled = false;
    session.apply([&](desktop::DesktopDocument& document) {
      cancelled = gestures_->cancel(document, gestureId);
      return false;
    });
    return EncodableValue(cancelled);
  }
  // Preview and cancel have already returned, so a stroke can still be shown or dropped while the
  // hand tool is on.
  if (toolSettings_.navigation) throw Error("Navigation tool cannot draw");

  const ToolSettings& settings = toolSettings_;
  // Becomes the wide flag when points are read. It has nothing to do with wide in toolCommand,
  // which is about marker and tape widths.
  const bool selecting = settings.tool == kSelectTool;
  // Results leave the lambda through these locals, because its return value goes to apply.
  uint64_t gestureId = 0;
  bool lineHeld = false;
  std::optional<std::string> refused;
  session.apply([&](desktop::DesktopDocument& document) {
    // Every command but beginStroke refers to an existing gesture; begin gets its id further down.
    if (name != "beginStroke") gestureId = readToolGestureId(command);
    if (name == "commitStroke") return gestures_->commit(document, gestureId);
    if (name == "straightenStroke") {
      lineHeld = gestures_->straighten(document, gestureId);
      return false;
    }
    if (name == "extendStroke") {
      const std::vector<Point> points = readStrokePoints(commandField(command, "points"), selecting);
      refused = gestures_->extend(document, gestureId, points);
      return false;
    }
    const auto expected =
        readIntegerOption(commandField(command, "expectedRevision"), 0, kLargestInteger);
    // The page number was chosen from the page list at that revision. If the app names 12 and the
    // list is at 13, the same number could mean another page, so the stroke is not begun.
    if (static_cast<uint64_t>(expected) != pages.revision) throw Error("Gesture target changed");
    const auto page = readIntegerOption(commandField(command, "page"), 1,
                                        static_cast<int64_t>(pages.pages.size()));
    const EncodableValue& scaleField = commandField(command, "screenScale");
    // A null scale means 1. The lower bound keeps zero and negative values out.
    const double scale = scaleField.IsNull() ? 1 : readBoundedNumber(scaleField, 1e-15, 1e15);
    const DrawingPoint point = readDrawingPoint(commandField(command, "point"), selecting);
    gestureId = gestures_->begin(
        document, static_cast<uint64_t>(page - 1), settings.tool, settings.style,
        {point.x, point.y}, drawing::kSmoothedPath, settings.tapePattern,
        desktop::EraserSettings{settings.partialInk, settings.eraserRadius}, scale,
        settings.freeformSelection, settings.constrainShape);
    return false;
  });

  if (name == "beginStroke") {
    return EncodableMap{{"gestureId", static_cast<int64_t>(gestureId)}};
  }
  if (name == "commitStroke") {
    // The stroke is on the page now; the disk is the writer's, so quick strokes keep up.
    if (session.saveState() != desktop::kSaveStateSaved) session.saveInBackground();
    return encodeState();
  }
  EncodableValue reply = strokePreviewReply(gestureId);
  // lineHeld is sent whether true or false, but refused appears only when extend returned a text.
  // The preview goes back in both cases.
  if (name == "straightenStroke") put(reply, "lineHeld", lineHeld);
  if (refused) put(reply, "refused", *refused);
  return reply;
}

}  // namespace quillary::vexa_windows
