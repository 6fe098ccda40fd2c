#pragma once

// What the page paper sheet and the sticky paper panel share in their layout.

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace quillary_vexa {

// Drops `body` from `column` (deleted later, so a control may replace the sheet it sits in) and
// puts a new empty body in its place; returns the new body's column, its rows 12 apart.
QVBoxLayout* quillaryRenewPaperBody(QWidget* owner, QVBoxLayout* column, QWidget*& body);

// A frameless, transparent scroll area: down the sheet, or sideways for a strip of papers.
QScrollArea* quillaryPaperScroll(QWidget* parent, bool sideways);

}  // namespace quillary_vexa
