#pragma once

#include "editor/editor.h"
#include "editor/editor_inputs.h"
#include "testing/fake_editor.h"
#include "testing/memory_ux_store.h"
#include "utils/virtual_clock.h"
#include "vexa/encodable_value.h"
#include "vexa/message_hub.h"
#include "vexa/ui/environment.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexa::ui {
class FrameScheduler;
class Navigator;
}  // namespace vexa::ui

namespace quillary_vexa::testing {

// The engine state of an open book as the desktop engine reports it: every configured tool,
// stylus and page text support, shape hold and PDF text selection (no chrome input blocking,
// which the desktop engine's command schema lacks).
vexa::EncodableMap defaultOpenState();
// `base` with the given entries replaced or added.
vexa::EncodableMap withEntries(vexa::EncodableMap base,
                               std::initializer_list<std::pair<const char*, vexa::EncodableValue>> entries);

// A reader screen for editor tests: an environment scope with its locale and window size, a
// root navigator whose top page route holds the editor, manual frames, virtual timers, the UX
// store double, host callbacks that record what they were called with, and a platform page
// view that builds a real controller over the engine double and delivers it after the first
// frame. Works on the offscreen platform and in a real window (Xvfb).
class EditorTestHost {
 public:
  struct Options {
    QString locale = QStringLiteral("en");
    QSize size{1200, 800};
  };

  explicit EditorTestHost(Options options);
  EditorTestHost();
  ~EditorTestHost();
  EditorTestHost(const EditorTestHost&) = delete;
  EditorTestHost& operator=(const EditorTestHost&) = delete;

  // Inputs wired to the recorders below; the default `onOpen` makes the engine report
  // `openState` (defaultOpenState() unless changed) and completes once the controller has it.
  QuillaryEditorInputs inputs();
  // Pushes the editor's route and lets the page view deliver its controller (no frame yet).
  QuillaryEditor* show(QuillaryEditorInputs inputs);
  QuillaryEditor* show() { return show(inputs()); }
  QuillaryEditor* editor() const;
  QuillaryController* controller() const;
  int64_t editorId() const { return editorId_; }
  std::string editorChannel() const { return FakeQuillaryEngine::editorChannel(editorId_); }
  // Where the test page view sends the commands the desktop view answers itself
  // ("viewportInsets", "imageCropAction", "textInputMode", "pdfTextPolicy",
  // "pdfTextSelection", "fit"); script their replies there.
  static std::string viewChannel(int64_t editorId);
  std::string viewChannel() const { return viewChannel(editorId_); }

  // The engine reports `state` on the controller's editor; completes once the controller has
  // taken it (resumed from the event loop, not inside its notification).
  QCoro::Task<void> reportState(QuillaryController& controller, vexa::EncodableMap state);
  // Delivers posted messages, runs due zero-delay timers and pumps frames until all is quiet.
  void settle();
  // The engine reports `state`; returns once the controller has taken it and all settled.
  void pushState(vexa::EncodableMap state);
  // Methods sent on the editor and view channels so far, in order.
  std::vector<std::string> sentMethods() const;
  std::vector<FakeQuillaryEngine::Call> sent(const std::string& method) const;
  // A refused pop of the editor's route, as Esc or Alt+Left would make it.
  bool back();
  // Destroys the editor's route and everything on it.
  void dispose();

  // What the host callbacks saw: "onOpen", "beforeClose", "afterClose", "retryOpening" and
  // "failure <phase>: <message>".
  std::vector<std::string> events;
  // Scripted host behaviour.
  vexa::EncodableMap openState = defaultOpenState();
  std::optional<std::string> openFailure;         // onOpen fails with a StateError of this text
  bool openFailsAfterEngineOpened = true;         // ...after the engine reported openState
  std::vector<std::string> beforeCloseFailures;   // each leave takes the next (empty: succeeds)
  bool afterClosePops = true;

  vexa::MessageHub hub;
  FakeQuillaryEngine engine{hub};
  talvo::VirtualClock clock;
  std::shared_ptr<MemoryQuillaryUxStore> store;
  vexa::ui::Environment environment;
  vexa::ui::FrameScheduler& frames;
  std::unique_ptr<QWidget> root;
  vexa::ui::Navigator* navigator = nullptr;

 private:
  QCoro::Task<void> openDocument(QuillaryController& controller);
  QCoro::Task<void> closeDocument(QuillaryController& controller);
  void record(const std::exception_ptr& error, QuillaryEditorFailurePhase phase);
  bool ownCall(const FakeQuillaryEngine::Call& call) const;

  int64_t editorId_ = 0;
  int64_t nextEditorId_ = 41;
};

// The text of a failure as the recorder writes it: the error's message, else its type.
std::string failureText(const std::exception_ptr& error);

}  // namespace quillary_vexa::testing
