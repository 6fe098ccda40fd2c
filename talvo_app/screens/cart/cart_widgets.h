#pragma once

// Small pieces the cart and the checkout pages build their content from.

#include <QString>

class QLabel;
class QWidget;

namespace talvo {

// Wrapping text at `pointSize`, bold or not.
QLabel* cartText(const QString& text, int pointSize, bool bold, QWidget* parent = nullptr);

// Puts `next` in place of `current` in `host`'s layout (or adds it first); the old content
// goes later, since the tap that asked for the rebuild may still be running inside it.
void swapCartContent(QWidget* host, QWidget*& current, QWidget* next);

}  // namespace talvo
