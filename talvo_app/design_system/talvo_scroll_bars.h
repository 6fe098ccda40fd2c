#pragma once

class QCoreApplication;
class QScrollArea;
class QWidget;

namespace talvo {

// Every scroll bar the application shows from now on, in pages, sheets and the reader's
// panels, takes the design's look: a thin rounded thumb on no track, without arrows. Only the
// bars are styled, so the palettes of the pages around them stay as they are.
void useTalvoScrollBars(QCoreApplication* application);

// Puts `content` in `scroll` with the page behind them showing through; the toolkit fills
// both with its window grey otherwise (setWidget turns the content's fill on).
void talvoScrollContent(QScrollArea* scroll, QWidget* content);

// The style sheet each bar gets.
const char* talvoScrollBarStyleSheet();

}  // namespace talvo
