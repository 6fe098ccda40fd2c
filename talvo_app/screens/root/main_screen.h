#pragma once

#include <QWidget>

namespace talvo {

// The signed-in home's place until the main shell lands: an empty page on the page colour.
class MainScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit MainScreen(QWidget* parent = nullptr);
};

}  // namespace talvo
