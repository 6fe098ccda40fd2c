#include "runner/program_entry.h"

#include <sys/stat.h>

#include <QApplication>
#include <QEvent>
#include <cerrno>
#include <string>

#include "runner/entry_arguments.h"
#include "runner/quit_signals.h"
#include "runner/startup_journal.h"
#include "runner/vexa_window.h"
#include "vexa/project.h"

namespace talvo::runner {
namespace {

// "data" beside the executable, whatever the working folder.
std::string DataFolder() { return QCoreApplication::applicationDirPath().toStdString() + "/data"; }

}  // namespace

void SetApplicationAttributes() {
  // Every queued pointer sample is the student's writing: Qt must not merge them when busy.
  QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
}

int RunTalvo(int argc, char** argv, const ProgramParts& parts) {
  // Everything this process writes (the journal, preferences, stores, caches of the
  // libraries it loads) is the user's alone: owner-only modes from the first byte.
  ::umask(077);
  StartupJournal::Open();
  if (parts.handOff != nullptr && parts.handOff()) {
    StartupJournal::MarkCleanExit();
    return 0;
  }

  // The command line belongs to app (as entry arguments), so Qt only sees the program name
  // and takes its own settings from the environment.
  const std::vector<std::string> entryArguments = CollectEntryArguments(argc, argv);
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("Talvo"), nullptr};
  // No Qt::AA_ShareOpenGLContexts: with it the application makes a GL context as it is
  // constructed, and loading the GL driver would delay the first frame. The context the web
  // engine shares is made by app just before it loads the engine's module.
  QApplication application(qtArgc, qtArgv);
  // After the application: its construction turns the merging of motion events back on.
  SetApplicationAttributes();
  QCoreApplication::setApplicationName(kApplicationName);
  QGuiApplication::setQuitOnLastWindowClosed(false);

  vexa::VexaProject project(DataFolder());
  project.setEntryArguments(entryArguments);

  int result = 0;
  {
    VexaWindow window(project, parts.plugins);
    errno = 0;
    if (!window.CreateTopLevel(kWindowTitle, kMainWindowOrigin, kMainWindowSize)) {
      StartupJournal::MarkFailed(static_cast<uint32_t>(errno));
      return 1;
    }
    window.SetQuitWhenClosed(true);
    // A logout or shutdown closes the window as the student would, not mid-write.
    const QuitSignals quitSignals([&window] { window.RequestClose(); });
    const int loop = QApplication::exec();
    if (loop == 0) {
      StartupJournal::MarkCleanExit();
    } else {
      StartupJournal::MarkFailed(static_cast<uint32_t>(loop));
      result = 1;
    }
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return result;
}

}  // namespace talvo::runner
