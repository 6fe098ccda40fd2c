#pragma once

#include "model/tool_types.h"
#include "utils/change_notifier.h"
#include "utils/serial_queue.h"
#include "utils/shared_task.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>

namespace quillary_vexa {

// The tool state of one open editor: the active tool, each tool's style in force (within the
// tool limits) and as the user chose it, and reading mode. Every change that reaches the
// engine runs through one serial queue, and the state changes only after `onApply` took it,
// so listeners never see a tool or style the engine refused.
class QuillaryToolPreferences : public talvo::ChangeNotifier {
 public:
  // Applies a tool with a style to the engine; its failure fails the change.
  using ApplyFunction = std::function<QCoro::Task<void>(QuillaryTool, QuillaryToolStyle)>;

  QuillaryToolPreferences(ApplyFunction onApply, QuillaryTool tool);
  ~QuillaryToolPreferences() override;

  QuillaryTool tool() const { return tool_; }
  bool reading() const { return reading_; }
  bool toggling() const { return toggling_; }
  bool disposed() const { return lifetime_->disposed; }
  QuillaryTool lastDrawingTool() const { return lastDrawingTool_; }
  // Completes when every change queued so far has ended; it never fails.
  talvo::SharedTask<void> queue() const { return queue_.idle(); }

  // Each completes when the change is applied, or fails with the reason; after `dispose` they
  // fail with talvo::StateError("Preferences disposed").
  talvo::SharedTask<void> select(QuillaryTool tool);
  // Selects a tool with a saved style (a favourite); the style is kept unclamped as the
  // persistent one.
  talvo::SharedTask<void> recall(QuillaryTool tool, QuillaryToolStyle style);
  talvo::SharedTask<void> patchStyle(QuillaryTool tool, QuillaryToolStylePatch patch);
  talvo::SharedTask<void> toggleReading();

  // Adopts saved styles without telling the engine; one invalid style adopts none
  // (talvo::ArgumentError("Invalid tool style")).
  void restoreStyles(const std::map<QuillaryTool, QuillaryToolStyle>& styles);

  QuillaryToolStyle styleFor(QuillaryTool tool) const;
  QuillaryToolStyle persistentStyleFor(QuillaryTool tool) const;

  void dispose();

 private:
  // Shared with queued steps, which may outlive this object.
  struct Lifetime {
    bool disposed = false;
    bool destroyed = false;
  };
  using StyleChange = std::function<QuillaryToolStyle(const QuillaryToolStyle&)>;
  using Action = std::function<QCoro::Task<void>()>;

  static QCoro::Task<void> runStep(std::shared_ptr<Lifetime> lifetime, Action action);
  static QCoro::Task<void> finishToggle(std::shared_ptr<Lifetime> lifetime,
                                        QuillaryToolPreferences* self,
                                        talvo::SharedTask<void> step);
  talvo::SharedTask<void> _enqueue(Action action);
  talvo::SharedTask<void> _changeStyle(QuillaryTool tool, StyleChange change);
  static QuillaryToolStyle _effective(QuillaryTool tool, const QuillaryToolStyle& style);

  QCoro::Task<void> selectStep(QuillaryTool tool);
  QCoro::Task<void> recallStep(QuillaryTool tool, QuillaryToolStyle style);
  QCoro::Task<void> changeStyleStep(QuillaryTool tool, StyleChange change);
  QCoro::Task<void> toggleStep();
  void becomeActive(QuillaryTool tool);

  ApplyFunction onApply_;
  std::map<QuillaryTool, QuillaryToolStyle> persistentStyles_;
  std::map<QuillaryTool, QuillaryToolStyle> currentStyles_;
  QuillaryTool tool_;
  talvo::SerialQueue queue_;
  std::shared_ptr<Lifetime> lifetime_ = std::make_shared<Lifetime>();
  bool reading_ = false;
  bool toggling_ = false;
  QuillaryTool toolBeforeReading_ = QuillaryTool::pen;
  QuillaryTool lastDrawingTool_ = QuillaryTool::pen;
};

}  // namespace quillary_vexa
