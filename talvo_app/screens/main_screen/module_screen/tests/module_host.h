#pragma once

// The module page's test host: the subject page's host (fake backend, demo student, real
// holders, the catalogue loaded, reading positions scripted) with the module page as the
// first page of the navigator and a folder of its own for private copies.

#include "screens/main_screen/module_screen/module_screen.h"
#include "screens/main_screen/subject_screen/tests/subject_host.h"

namespace talvo::testing {

class ModuleTest : public SubjectTest {
 protected:
  void SetUp() override {
    SubjectTest::SetUp();
    ModuleScreen::setLocalPdfsFolder(copies.filePath(QStringLiteral("module_pdfs")));
  }
  void TearDown() override {
    window.reset();
    vexa::ui::testing::pumpEvents();
    ModuleScreen::setLocalPdfsFolder({});
    ModuleScreen::setCopyFile({});
    SubjectTest::TearDown();
  }

  // Shows the module page on the root navigator and waits for its folders.
  ModuleScreen* openModule(qint64 id = 1, int parentPage = 0, QSize size = {700, 900}) {
    if (!manager) signIn();
    const ModuleModel shown = module(id);
    host([shown, parentPage, this](QWidget* parent) {
      return new ModuleScreen(shown, parentPage, parent, clock);
    }, size);
    appNavigatorKey().attach(navigator);
    screen = current<ModuleScreen>();
    EXPECT_TRUE(waitFor([this] {
      return screen && !std::holds_alternative<FolderLoading>(screen->folders().state());
    }));
    return screen;
  }

  Subjects folderNamed(const QString& name) const {
    for (const Subjects& folder : screen->folders().folders())
      if (folder.name == name) return folder;
    return {};
  }

  ModuleScreen* screen = nullptr;
};

}  // namespace talvo::testing
