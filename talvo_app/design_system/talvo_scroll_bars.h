#pragma once

class QCoreApplication;

namespace talvo {

// Every scroll bar the application shows from now on, in pages, sheets and the reader's
// panels, takes the design's look: a thin rounded thumb on no track, without arrows. Only the
// bars are styled, so the palettes of the pages around them stay as they are.
void useTalvoScrollBars(QCoreApplication* application);

// The style sheet each bar gets.
const char* talvoScrollBarStyleSheet();

}  // namespace talvo
