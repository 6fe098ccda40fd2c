#pragma once

// Small pieces the cart and the checkout pages build their content from.

#include <QString>

class QLabel;
class QWidget;

namespace talvo {

class TalvoSurface;

// Wrapping text at `pointSize`, bold or not, in the design's family.
QLabel* cartText(const QString& text, int pointSize, bool bold, QWidget* parent = nullptr);

// A card of the design system; its content goes in `child()`. `accent`: the bordered call to
// act (no address yet).
TalvoSurface* cartCard(bool accent = false);

// Puts `next` in place of `current` in `host`'s layout (or adds it first); the old content
// goes later, since the tap that asked for the rebuild may still be running inside it.
void swapCartContent(QWidget* host, QWidget*& current, QWidget* next);

}  // namespace talvo
