#pragma once

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QSizeF>

#include <vector>

namespace quillary_vexa {
class QuillaryController;
}

namespace quillary_vexa::testing {

// Draws one pen stroke on page 1 of the controller's open document the way the reader view
// does: the pen tool, then one stroke gesture ("beginStroke", "extendStroke", "commitStroke")
// on the controller's editor channel. Points are fractions of the page. True when the engine
// committed the stroke.
QCoro::Task<bool> drawPenStroke(QuillaryController& controller, std::vector<QPointF> points,
                                QSizeF pageSize = QSizeF(612, 792));

}  // namespace quillary_vexa::testing
