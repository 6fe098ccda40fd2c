// Every chrome symbol and two opening-progress displays in a real window under Xvfb, in English
// and Arabic; the screenshots land in the build folder for a person to look at.

#include "chrome/editor_chrome.h"
#include "chrome/icons.h"
#include "chrome/loading.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/testing/ui_test_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillary_vexa {
namespace {

constexpr int kColumns = 10;
// The title's style sheet spells the same colour as #291338, so a change here has to be made there
// too.
const QColor kInk(0x29, 0x13, 0x38);
const QColor kMuted(0x6C, 0x75, 0x7D);

// Runs the event loop instead of sleeping, so the window can be laid out and painted meanwhile;
// each round handles events for at most about 5 ms.
void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QWidget* symbolCell(const QuillaryChromeConfiguration& chrome, QuillaryIconSymbol symbol,
                    QWidget* parent) {
  auto* cell = new QWidget(parent);
  // The test looks cells and icons up by these names, so the "cell-" and "icon-" prefixes must
  // match the ones used there.
  cell->setObjectName(QStringLiteral("cell-%1").arg(quillaryName(symbol)));
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(2, 6, 2, 6);
  column->setSpacing(4);
  QWidget* icon = chrome.symbolIcon(symbol, kInk, 24, cell);
  icon->setObjectName(QStringLiteral("icon-%1").arg(quillaryName(symbol)));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* caption = new QLabel(QLatin1String(quillaryName(symbol)), cell);
  QFont font = caption->font();
  font.setPixelSize(9);
  caption->setFont(font);
  caption->setAlignment(Qt::AlignCenter);
  caption->setStyleSheet(QStringLiteral("color: #6C757D;"));
  column->addWidget(caption);
  return cell;
}

QWidget* page(const QuillaryChromeConfiguration& chrome, QWidget* parent) {
  auto* root = new QWidget(parent);
  root->setObjectName(QStringLiteral("reader-icons"));
  root->setAttribute(Qt::WA_StyledBackground);
  // Selecting by object name keeps the white background from applying to the child widgets as
  // well.
  root->setStyleSheet(QStringLiteral("QWidget#reader-icons { background: #FFFFFF; }"));
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(16, 12, 16, 12);
  auto* title = new QLabel(chrome.strings().text(QStringLiteral("All tools")), root);
  title->setObjectName(QStringLiteral("title"));
  title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600; color: #291338;"));
  column->addWidget(title);

  auto* grid = new QGridLayout;
  grid->setSpacing(0);
  int index = 0;
  for (QuillaryIconSymbol symbol : quillaryValues<QuillaryIconSymbol>()) {
    // Fills row by row: index 23 lands in row 2, column 3, both counted from 0.
    grid->addWidget(symbolCell(chrome, symbol, root), index / kColumns, index % kColumns);
    ++index;
  }
  column->addLayout(grid);

  auto* progress = new QHBoxLayout;
  const QColor accent = QColor::fromRgba(chrome.accentColor());
  // The text holds an ellipsis outside Latin-1, so it is read as UTF-8. This indicator gets a text
  // alone, the next one also two amounts, the first half of the second.
  auto* opening = new QuillaryLoadingIndicator(
      {chrome.strings().text(QString::fromUtf8("Opening document…"))}, accent, kInk, root);
  opening->setObjectName(QStringLiteral("opening"));
  auto* download = new QuillaryLoadingIndicator(
      {chrome.strings().text(QString::fromUtf8("Preparing this page…")), 1572864, 3145728}, accent,
      kInk, root);
  download->setObjectName(QStringLiteral("download"));
  progress->addWidget(opening, 1, Qt::AlignTop);
  progress->addWidget(download, 1, Qt::AlignTop);
  column->addLayout(progress);
  // Takes the spare height, so the rows above stay together at the top.
  column->addStretch(1);
  return root;
}

// The parameter is the locale code, and the whole test runs once for each.
class ReaderIconsScreenshot : public ::testing::TestWithParam<const char*> {};

TEST_P(ReaderIconsScreenshot, EverySymbolAndTwoIndicators) {
  if (std::string(QUILLARY_VEXA_ICON_SOURCE).empty()) GTEST_SKIP() << "TALVO_ICON_DIR not set";
  const QString locale = QString::fromLatin1(GetParam());
  vexa::FolderAssetBundle assets(QUILLARY_VEXA_ASSETS);
  QuillarySymbolIcon::setAssets(&assets);

  QWidget window;
  window.resize(820, 720);
  // Declared after the window, so it is destroyed first and the window it is attached to outlives
  // it.
  vexa::ui::Environment environment;
  environment.setReducedMotion(true);
  environment.setScope(&window);
  environment.attachWindow(&window);
  environment.setLocale(locale);
  // Resolved only after the locale is set, because page() takes its texts from this configuration.
  const QuillaryChromeConfiguration chrome =
      QuillaryChromeConfiguration::defaultConfiguration().resolve(&window);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page(chrome, &window));
  window.show();
  // Gives the window time to be shown and laid out before positions and images are read.
  wait(200);

  for (QuillaryIconSymbol symbol : quillaryValues<QuillaryIconSymbol>()) {
    auto* icon = vexa::ui::testing::findByKey<QuillarySymbolIcon>(
        &window, QStringLiteral("icon-%1").arg(quillaryName(symbol)));
    // Stops the test here, since the next lines dereference the icon.
    ASSERT_NE(icon, nullptr) << quillaryName(symbol);
    EXPECT_FALSE(icon->image().isNull()) << quillaryName(symbol);
    // Only the back symbol in Arabic is expected to be mirrored; back in English and every other
    // symbol in Arabic must not be.
    EXPECT_EQ(icon->isMirrored(), symbol == QuillaryIconSymbol::back && locale == "ar")
        << quillaryName(symbol);
  }
  QWidget* first = vexa::ui::testing::findByKey(&window, QStringLiteral("cell-pen"));
  QWidget* second = vexa::ui::testing::findByKey(&window, QStringLiteral("cell-highlighter"));
  ASSERT_TRUE(first && second);
  // The grid runs from right to left in Arabic, which puts pen to the right of highlighter. This
  // relies on pen having the lower column of the two.
  EXPECT_EQ(first->x() > second->x(), locale == "ar");
  auto* title = vexa::ui::testing::findByKey<QLabel>(&window, QStringLiteral("title"));
  EXPECT_EQ(title->text().toStdString(), locale == "ar" ? "كل الأدوات" : "All tools");

  // The locale in the name keeps the two runs from overwriting each other: reader_icons_en.png and
  // reader_icons_ar.png.
  const QString path =
      QStringLiteral(QUILLARY_VEXA_SCREENSHOT_DIR "/reader_icons_%1.png").arg(locale);
  const QImage shot = vexa::ui::testing::screenshot(&window, path);
  // The image is measured in device pixels: at a ratio of 2, an 820 by 720 window gives 1640 by
  // 1440.
  EXPECT_EQ(shot.size(), window.size() * shot.devicePixelRatio());
  EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  // The bundle is local to this test, so the shared pointer to it is withdrawn before it goes out
  // of scope.
  QuillarySymbolIcon::setAssets(nullptr);
}

// The last argument names each case by its locale, so the Arabic run ends in "/ar" instead of an
// index.
INSTANTIATE_TEST_SUITE_P(Languages, ReaderIconsScreenshot, ::testing::Values("en", "ar"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace quillary_vexa

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  // A variable that is set but empty counts as no display too.
  if (!display || !*display) {
    std::printf("no DISPLAY: window tests skipped\n");
    // Neither 0 nor the 1 of a failed run, so a test runner can tell a skip from both.
    return 77;
  }
  // Qt needs its application object before the first widget is made, so this precedes the tests.
  vexa::ui::testing::ensureApplication();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
