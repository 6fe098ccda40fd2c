/*
 * Turns the app's text commands into edits of the document and answers its requests for fonts,
 * paragraph layouts and the open draft. Commands that change the document validate their fields,
 * run a lambda through the session's apply and answer with the editor state. Edits of a draft
 * share one gate, which wants an open draft and the generation the app last saw. Apart from the
 * action that ends the draft, they also share one tail, which stores the style for the next typing
 * together with the generation after the edit. The font resolver and the paragraph cache are built
 * on first use and kept by the editor.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "desktop/error.h"
#include "desktop/sha256.h"
#include "document/desktop_document.h"
#include "document/desktop_gestures.h"
#include "document/desktop_session.h"
#include "document/native_text_input.h"
#include "text/rich_text_ranges.h"
#include "vexa_windows/command_arguments.h"
#include "vexa_windows/command_values.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/page_commands.h"
#include "vexa_windows/paragraph_reply.h"
#include "vexa_windows/text_draft_reply.h"
#include "windows/native_paragraph_cache.h"
#include "windows/text_font_resolver.h"

namespace quillary::vexa_windows {
namespace {

constexpr int64_t kTextMaxRevision = INT64_MAX;
constexpr int64_t kMaxGeneration = INT64_MAX;
constexpr size_t kTextMaxTokenBytes = 64;
constexpr size_t kTextMaxActionBytes = 16;
constexpr size_t kMaxFontNameBytes = 256;
// 1 MiB, counted in bytes of the string and not in characters.
constexpr size_t kMaxReplacementBytes = 1048576;
constexpr size_t kMaxParagraphArchiveBytes = 8388608;  // 8 MiB
constexpr uint64_t kParagraphCacheEntries = 16;
constexpr uint64_t kParagraphCacheBytes = 67108864;  // 64 MiB

// A name added here also needs its own branch in textCommand, because the last branch there takes
// whatever the earlier ones left over.
bool isDraftEdit(const std::string& name) {
  return name == "desktopTextReplace" || name == "desktopTextSelect" ||
         name == "desktopTextEnter" || name == "desktopTextChecklist" ||
         name == "desktopTextInput" || name == "textStyle" || name == "textParagraph" ||
         name == "textAction";
}

desktop::NativeTextRange nativeRangeOf(const EncodableValue& value) {
  const NativeTextRange range = readNativeTextRange(value);
  return {range.start, range.length};
}

// A native range of the command, in the draft's rich-text bytes.
text::TextRange logicalRangeOf(const EncodableMap& map, const desktop::NativeTextSnapshot& snapshot) {
  // richText is dereferenced without a test, so the snapshot must hold a draft; textCommand checks
  // textDraft() before it takes one.
  return desktop::logicalTextRange(*snapshot.richText, nativeRangeOf(commandField(map, "range")));
}

// The digest is hashed on each call from the same bytes that travel beside it, so the two agree by
// construction. The font is shared and const, so the reply gets a copy of its bytes.
EncodableValue fontReply(const windows::ResolvedTextFont& font) {
  EncodableList axes;
  axes.reserve(font.axes.size());
  for (const windows::FontAxisValue& axis : font.axes) {
    axes.emplace_back(EncodableMap{{"tag", axis.tag}, {"value", static_cast<double>(axis.value)}});
  }
  return EncodableMap{{"family", font.family},
                      {"postScriptName", font.postScriptName},
                      {"axes", std::move(axes)},
                      {"fullName", font.fullName},
                      {"fallback", font.fallback},
                      {"missingBold", font.missingBold},
                      {"missingItalic", font.missingItalic},
                      {"simulatedBold", font.simulatedBold},
                      {"simulatedItalic", font.simulatedItalic},
                      {"unitsPerEm", static_cast<int32_t>(font.unitsPerEm)},
                      {"ascent", static_cast<int32_t>(font.ascent)},
                      {"descent", static_cast<int32_t>(font.descent)},
                      {"lineGap", static_cast<int32_t>(font.lineGap)},
                      {"digest", sha256Hex(font.bytes)},
                      {"bytes", font.bytes}};
}

}  // namespace

// The first two names open a draft and carry no generation; the others edit an open one and must
// name it.
bool Editor::isTextCommand(const std::string& name) {
  return name == "textBox" || name == "editSelectedText" || isDraftEdit(name);
}

// The font command and the paragraph cache share this one instance, so both resolve a request in
// the same way.
windows::TextFontResolver& Editor::fontResolver() {
  if (!fontResolver_) fontResolver_ = std::make_unique<windows::TextFontResolver>();
  return *fontResolver_;
}

// Leaves the font resolver alone; the next paragraphCommand starts again with an empty cache.
void Editor::releaseParagraphCache() noexcept { paragraphCache_.reset(); }

EncodableValue Editor::textFontCommand(const EncodableValue& argument) {
  const EncodableMap& map = expectCommandObject(argument);
  text::TextStyle request;
  request.fontFamily = readIdentityOrText(commandField(map, "fontFamily"), kMaxFontNameBytes);
  const EncodableValue& face = commandField(map, "fontFace");
  // A null face leaves the field as TextStyle initialises it, whereas the family is always read.
  if (!face.IsNull()) request.fontFace = readIdentityOrText(face, kMaxFontNameBytes);
  request.bold = readBoolOption(commandField(map, "bold"), false);
  request.italic = readBoolOption(commandField(map, "italic"), false);
  const std::shared_ptr<const windows::ResolvedTextFont> font = fontResolver().resolve(request);
  return fontReply(*font);
}

EncodableValue Editor::paragraphCommand(const EncodableValue& argument) {
  // Tested before anything else, so a suspended session neither decodes the archive nor builds the
  // cache.
  if (session_->accessSuspended()) throw Error("Native paragraph access suspended");
  const windows::NativeParagraphRequest request = readParagraphRequest(argument);
  const std::vector<uint8_t>& archive =
      readBytePayload(commandField(expectCommandObject(argument), "archive"),
                      kMaxParagraphArchiveBytes);
  windows::TextFontResolver& resolver = fontResolver();
  // releaseParagraphCache may have dropped the cache since the last call, so its presence is
  // tested each time.
  if (!paragraphCache_) {
    paragraphCache_ = std::make_unique<windows::NativeParagraphCache>(
        resolver, kParagraphCacheEntries, kParagraphCacheBytes);
  }
  windows::NativeParagraphLayout layout = paragraphCache_->layout(archive, request);
  // Copied before the layout is moved: arguments are evaluated in no fixed order, so reading
  // archiveDigest in the same call as std::move(layout) could find an emptied string.
  std::string digest = layout.archiveDigest;
  return encodeParagraphLayout(std::move(layout), request, digest);
}

// Changes nothing in the draft. The generation in this reply is the one the next draft edit has to
// send back.
EncodableValue Editor::textDraftReply() {
  const desktop::DesktopDocument& document = session_->document();
  const desktop::NativeTextSnapshot snapshot = desktop::nativeTextSnapshot(document);
  return encodeTextDraftReply(snapshot, draftSelectionStyleMap(document));
}

// The name picks one of two paths. Opening a box or the selected text saves and returns early; the
// rest pass the generation check and then their own branch. A branch that throws never reaches the
// tail, so the stored typing style stays as it was.
EncodableValue Editor::textCommand(const std::string& name, const EncodableValue& argument,
                                   const CommandPages& pages) {
  desktop::DesktopSession& session = *session_;
  const EncodableMap& map = expectCommandObject(argument);

  if (name == "textBox" || name == "editSelectedText") {
    // The running gesture ends before the arguments are read, so it is gone even when the command
    // is then rejected.
    session.cancelGesture();
    gestures_->clear();
    if (name == "textBox") {
      // The app counts pages from 1 and the document from 0: with five pages, 1 to 5 are accepted
      // and page 5 becomes index 4.
      const uint64_t pageIndex =
          static_cast<uint64_t>(readIntegerOption(commandField(map, "page"), 1,
                                                  static_cast<int64_t>(pages.pages.size()))) -
          1;
      // Only the range is checked here; the comparison with the document is left to insertTextBox,
      // which receives the number inside apply.
      const auto expected = static_cast<uint64_t>(
          readIntegerOption(commandField(map, "expectedRevision"), 0, kTextMaxRevision));
      const DrawingPoint point = readDrawingPoint(commandField(map, "point"), false);
      // A new box writes in the tool's colour.
      text::TextStyle style;
      style.color = {toolSettings_.style.red, toolSettings_.style.green, toolSettings_.style.blue, 1};
      session.apply([&](desktop::DesktopDocument& document) {
        document.insertTextBox(pageIndex, {point.x, point.y}, style, expected);
        return false;
      });
      // Set after apply has returned, so an insertion that throws leaves the current page alone.
      currentPage_ = pageIndex + 1;
    } else {
      const std::string token = readIdentityOrText(commandField(map, "token"), kTextMaxTokenBytes);
      session.apply([&](desktop::DesktopDocument& document) {
        document.editSelectedText(token);
        return false;
      });
      // The command names only a token, so the page is learned from the draft that was just
      // opened.
      currentPage_ = desktop::nativeTextSnapshot(session.document()).pageIndex + 1;
    }
    // The cached typing style belongs to whatever was edited before and must not carry over into
    // the new draft.
    textStyleCache_.reset();
    // Opening and ending a draft call save at once; the edits in between return without doing so.
    session.save();
    return encodeState();
  }

  // The draft edits: each names the draft generation the app last saw.
  const auto generation =
      static_cast<uint64_t>(readIntegerOption(commandField(map, "generation"), 0, kMaxGeneration));
  desktop::DesktopDocument& document = session.document();
  // With the draft at generation 7, a command naming 6 is refused, because its ranges were
  // measured in older text. Testing textDraft() here also ensures that the code below has a draft
  // to work on.
  if (!document.textDraft() || document.draftGeneration() != generation) {
    throw Error("Text editor changed; refresh the draft");
  }

  if (name == "textAction") {
    const std::string action = readIdentityOrText(commandField(map, "action"), kTextMaxActionBytes);
    if (action != "done" && action != "cancel") throw Error("Invalid text action");
    if (action == "done") {
      // A draft the text input cannot show cannot be committed from it either.
      desktop::nativeTextSnapshot(document);
      // The one lambda in this method that can return true: it passes on whether the commit
      // changed anything, while the others return false.
      session.apply([](desktop::DesktopDocument& target) {
        return target.commitTextDraft({}, std::nullopt).changed;
      });
    } else {
      session.apply([](desktop::DesktopDocument& target) {
        target.cancelTextDraft();
        return false;
      });
    }
    textStyleCache_.reset();
    session.save();
    return encodeState();
  }

  // The snapshot and the insertion style are both taken before the edit, since the command's
  // ranges count in the text as the app saw it.
  const desktop::NativeTextSnapshot snapshot = desktop::nativeTextSnapshot(document);
  const text::TextStyle insertion = draftTextStyle(document);
  // What typing takes afterwards; empty when the cache is to be cleared.
  std::optional<text::TextStyle> typing = insertion;

  // Edits and selection stay in native units on this path, while the branches with a single range
  // convert it to rich-text bytes first.
  if (name == "desktopTextInput") {
    std::vector<desktop::NativeTextEdit> edits;
    for (TextInputEdit& edit : readTextInputBatch(commandField(map, "edits"))) {
      edits.push_back({edit.range.start, edit.range.length, std::move(edit.text)});
    }
    const desktop::NativeTextRange selection = nativeRangeOf(commandField(map, "selection"));
    // The batch becomes a finished draft before apply is entered, so the lambda only has to put it
    // in place. The generation goes in here because updateTextDraft takes none.
    drawing::TextDraft draft =
        desktop::applyNativeTextInput(document, generation, edits, selection, insertion);
    session.apply([&](desktop::DesktopDocument& target) {
      target.updateTextDraft(std::move(draft));
      return false;
    });
  } else if (name == "desktopTextSelect") {
    const text::TextRange range = logicalRangeOf(map, snapshot);
    session.apply([&](desktop::DesktopDocument& target) {
      target.selectText(range, generation);
      return false;
    });
    // If selecting changed the generation, the style held for the old position is dropped. If it
    // did not, a style chosen for typing survives the repeated selection.
    if (document.draftGeneration() != generation) typing.reset();
  } else if (name == "desktopTextChecklist") {
    const text::TextRange range = logicalRangeOf(map, snapshot);
    const bool expectedChecked = readBoolOption(commandField(map, "expectedChecked"), false);
    session.apply([&](desktop::DesktopDocument& target) {
      target.toggleChecklist(range, expectedChecked, generation);
      return false;
    });
    // Cleared whatever happened to the generation, unlike after a selection.
    typing.reset();
  } else if (name == "desktopTextEnter") {
    // typing still equals insertion on this path, so a style chosen before Enter also holds for
    // what is typed after it.
    const text::TextRange range = logicalRangeOf(map, snapshot);
    session.apply([&](desktop::DesktopDocument& target) {
      target.enterText(insertion, generation, range);
      return false;
    });
  } else if (name == "desktopTextReplace") {
    const text::TextRange range = logicalRangeOf(map, snapshot);
    // Points into the argument instead of copying the text, which works because the argument
    // outlives the call to apply. An empty string passes the check below.
    const auto* text = std::get_if<std::string>(&commandField(map, "text"));
    if (text == nullptr || text->size() > kMaxReplacementBytes) {
      throw Error("Invalid desktop text replacement");
    }
    session.apply([&](desktop::DesktopDocument& target) {
      target.replaceText(range, *text, insertion, generation);
      return false;
    });
  } else if (name == "textStyle") {
    const text::TextStyleRequest request = readTextStyle(map);
    // Typing gets the whole merged style and the selection only the request: with a red insertion
    // style and a request for bold, new text is red and bold, while selected runs keep their own
    // colours.
    typing = text::mergeTextStyle(insertion, request);
    // Only what the request names changes in the selection; the runs keep the rest of their
    // own style instead of taking the typing style at the selection's start.
    session.apply([&](desktop::DesktopDocument& target) {
      target.setTextStyle(request, generation);
      return false;
    });
  } else {  // textParagraph
    const bool list = map.count(EncodableValue("list")) != 0;
    const bool indent = map.count(EncodableValue("indent")) != 0;
    // Two entries means the generation and the one action. A map with generation, list and indent
    // has three and is refused, as is a list sent along with a paragraph field.
    if ((list || indent) && map.size() != 2) {
      throw Error("Compound desktop list/indent action is unavailable");
    }
    if (list) {
      // The position in this list is the number handed to setTextList, so "numbered" gives 2 and
      // reordering the names would change what is applied.
      const auto kind = static_cast<uint32_t>(readOptionIndex(
          commandField(map, "list"), {"none", "bullet", "numbered", "checklist"}));
      session.apply([&](desktop::DesktopDocument& target) {
        target.setTextList(kind, std::nullopt, generation);
        return false;
      });
    } else if (indent) {
      const auto step = static_cast<int32_t>(readIntegerOption(commandField(map, "indent"), -1, 1));
      // The range check can only express -1 to 1, so the zero in the middle is ruled out
      // separately.
      if (step == 0) throw Error("Invalid text indent step");
      session.apply([&](desktop::DesktopDocument& target) {
        target.indentText(step, generation);
        return false;
      });
    } else {
      const text::ParagraphFormatRequest format = readParagraphFormat(map);
      session.apply([&](desktop::DesktopDocument& target) {
        target.setParagraphFormat(format, generation);
        return false;
      });
    }
  }

  textStyleCache_ = std::move(typing);
  // Read after the edit through the reference to the live document, so the cached style is tied to
  // the new generation and not to the one the command named.
  textStyleGeneration_ = document.draftGeneration();
  return encodeState();
}

}  // namespace quillary::vexa_windows
