#pragma once

// A reader page view over the engine's channels in a window of its own, for the benchmarks
// that drive it. Included by one benchmark program each.

#include <QSize>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>

#include "bench_event_loop.h"
#include "controller/controller.h"
#include "windows/view/windows_quillary_view.h"

namespace quillary::bench {

struct BenchReaderView {
  BenchReaderView(vexa::AppMessenger* messenger, QSize size) {
    window.resize(size);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    quillary_vexa::WindowsQuillaryViewServices services;
    services.messenger = messenger;
    view = new quillary_vexa::WindowsQuillaryView(
        QStringLiteral("io.talvo.bench"),
        [this](quillary_vexa::QuillaryController& made) { controller = &made; }, services,
        &window);
    layout->addWidget(view);
    window.show();
  }

  // True once the view has created its engine editor.
  bool waitForEditor() {
    return pumpUntil([this] { return controller != nullptr; }, std::chrono::seconds(30));
  }

  QWidget window;
  quillary_vexa::WindowsQuillaryView* view = nullptr;
  quillary_vexa::QuillaryController* controller = nullptr;
};

}  // namespace quillary::bench
