// A tiny app.so for the program tests: attaches one widget, reports what it sees of the main
// window to the file named by TALVO_TEST_REPORT (one line per observation), takes part in the
// startup channel like the real app, and acts on deep links it is handed.

#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "vexa/app_channel.h"
#include "vexa/app_entry.h"

namespace {

using vexa::EncodableValue;
using vexa::MethodReply;

int g_paints = 0;
// Both channels are globals because their callbacks run long after VexaAppMain has returned.
std::unique_ptr<vexa::AppMethodChannel> g_startup;
std::unique_ptr<vexa::AppMethodChannel> g_links;

void Report(const std::string& line) {
  const char* path = std::getenv("TALVO_TEST_REPORT");
  if (path == nullptr) return;
  // Opened in append mode and closed for each line, so what was reported is in the file even if
  // the process crashes next. The process id in front tells the lines of several runs apart.
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%d %s\n", static_cast<int>(::getpid()), line.c_str());
    std::fclose(file);
  }
}

QWidget* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == "VEXA_RUNNER_WIN32_WINDOW") return widget;
  }
  return nullptr;
}

class Content : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    // The count lets ShowWatcher report whether the content had already been painted when the
    // window was shown.
    ++g_paints;
    QPainter(this).fillRect(rect(), Qt::darkCyan);
  }
};

// Watches the main window's first show.
class ShowWatcher : public QObject {
 protected:
  // Sits on the application object and so sees the events of other objects too; the name picks out
  // the main window and reported_ limits it to the first show. It returns false so that the event
  // still reaches its target.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->objectName() == "VEXA_RUNNER_WIN32_WINDOW" &&
        !reported_) {
      reported_ = true;
      auto* window = static_cast<QWidget*>(watched);
      Report("shown paints=" + std::to_string(g_paints) +
             " title=" + window->windowTitle().toStdString());
      // The first wait lets the window settle, the second lets the resize take effect. Qt does not
      // go below a widget's minimum size, so the line shows whether 300x300 was granted or held
      // back. With the window as context, the timers lapse if it is destroyed.
      QTimer::singleShot(200, window, [window] {
        window->resize(300, 300);
        QTimer::singleShot(200, window, [window] {
          // The ratio is cut to three characters, so 1.250000 is reported as 1.2.
          Report("resized " + std::to_string(window->width()) + "x" +
                 std::to_string(window->height()) + " minimum " +
                 std::to_string(window->minimumWidth()) + "x" +
                 std::to_string(window->minimumHeight()) +
                 " ratio=" + std::to_string(window->devicePixelRatioF()).substr(0, 3));
        });
      });
    }
    return false;
  }

 private:
  bool reported_ = false;
};

std::string Describe(const EncodableValue& value) {
  if (value.IsNull()) return "null";
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
    // Bytes are reported by length alone: a list of 52 reads "bytes:52".
    return "bytes:" + std::to_string(bytes->size());
  }
  return "other";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void VexaAppMain(vexa::AppHost* host) {
  std::string arguments;
  for (const std::string& argument : host->entryArguments()) arguments += "[" + argument + "]";
  QWidget* window = MainWindow();
  // Reported before any widget is added, so it shows the window as the app finds it.
  Report("entered args=" + arguments +
         " visible=" + std::to_string(window != nullptr && window->isVisible()) + " merges_motion=" +
         std::to_string(QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents)));

  auto* layout = new QVBoxLayout(host->rootView());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new Content());
  // Must be in place before the window is first shown, or that event is missed.
  qApp->installEventFilter(new ShowWatcher());

  g_startup = std::make_unique<vexa::AppMethodChannel>(host->messenger(), "talvo/startup");
  // The int32_t matters: the runner ignores other integer types, and 3 is the lowest stage it
  // takes from the app.
  g_startup->invokeMethod("stage", EncodableValue(int32_t{3}), [](MethodReply) {});
  g_startup->invokeMethod("previous", EncodableValue(), [](MethodReply reply) {
    Report("previous " + (reply.isSuccess() ? Describe(reply.value) : std::string("failed")));
  });

  g_links = std::make_unique<vexa::AppMethodChannel>(host->messenger(), "talvo/deep_links");
  g_links->invokeMethod("getInitialLink", EncodableValue(), [](MethodReply reply) {
    Report("initial " + (reply.isSuccess() ? Describe(reply.value) : std::string("failed")));
  });
  g_links->setMethodCallHandler([](const vexa::MethodCall& call, auto reply) {
    if (call.method_name != "onLink") {
      reply(MethodReply::NotImplemented());
      return;
    }
    const std::string link = Describe(call.arguments);
    Report("link " + link);
    reply(MethodReply::Success());
    if (link == "talvo://close") {
      // The zero timer puts the close off until the event loop runs again, so the window does not
      // close from inside the handler that is still answering the link.
      QTimer::singleShot(0, [] {
        if (QWidget* main = MainWindow()) main->close();
      });
    }
  });

  host->scheduleAfterNextFrame([] {
    Report("first-frame");
    g_startup->invokeMethod("ready", EncodableValue(), [](MethodReply reply) {
      Report(std::string("ready ") + (reply.isSuccess() ? "ok" : "failed"));
      // The runner answers "ready" only after the journal has recorded it, so this crash happens
      // in a run already marked Ready.
      if (std::getenv("TALVO_TEST_APP_CRASH") != nullptr) ::raise(SIGSEGV);
    });
  });
}
