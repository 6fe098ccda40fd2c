#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace quillary_vexa {

class QuillaryController;

// The engine page view of the editor. It shows the platform page view with exactly its two
// inputs and holds nothing of its own: the platform view owns the engine session and its
// controller, and closes it.
class QuillaryView : public QWidget {
  Q_OBJECT

 public:
  using OnCreated = std::function<void(QuillaryController&)>;
  // Builds the platform page view inside `parent`; it calls `onCreated` once the engine
  // session exists.
  using PlatformViewFactory =
      std::function<QWidget*(QWidget* parent, const QString& applicationId, OnCreated onCreated)>;

  explicit QuillaryView(OnCreated onCreated, QString applicationId = {}, QWidget* parent = nullptr);

  // The platform's factory, installed once at start (tests install their own). Without one
  // the view stays empty and no controller is ever delivered.
  static void setPlatformViewFactory(PlatformViewFactory factory);
  static const PlatformViewFactory& platformViewFactory();

  QWidget* platformView() const { return platformView_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* platformView_ = nullptr;
};

}  // namespace quillary_vexa
