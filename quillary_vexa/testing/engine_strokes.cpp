/*
 * Sends one whole pen stroke to the engine: it selects the pen, starts a gesture at the first
 * point, appends the others and awaits the result.
 */
#include "testing/engine_strokes.h"

#include "controller/controller.h"
#include "controller/native_command.h"
#include "model/tool_types.h"
#include "utils/exceptions.h"
#include "vexa/app_channel.h"
#include "windows/stroke_input.h"

#include <memory>
#include <utility>

namespace quillary_vexa::testing {

QCoro::Task<bool> drawPenStroke(QuillaryController& controller, std::vector<QPointF> points,
                                QSizeF pageSize) {
  if (points.empty()) throw talvo::ArgumentError(QStringLiteral("A stroke needs a point"));
  QCoro::Task<void> tool = controller.setTool(QuillaryTool::pen, QuillaryToolStyle{});
  co_await std::move(tool);
  const std::shared_ptr<vexa::AppMethodChannel> channel = controller.editorChannel();
  WindowsStrokeGesture::Options options;
  options.native = [channel](std::string method, vexa::EncodableValue argument) {
    return invokeNative(channel, std::move(method), std::move(argument));
  };
  options.pageSize = pageSize;
  options.page = 1;
  // Read after the tool change has finished, so the gesture expects the revision the controller
  // holds by then.
  options.expectedRevision = controller.value().revision;
  options.firstPoint = points.front();
  const auto gesture = WindowsStrokeGesture::start(std::move(options));
  // Starts at 1 because points[0] already went in as firstPoint; a stroke of one point appends
  // nothing.
  for (std::size_t i = 1; i < points.size(); ++i) gesture->append(points[i]);
  talvo::SharedTask<bool> finished = gesture->finish();
  co_return co_await finished;
}

}  // namespace quillary_vexa::testing
