// A sample screen with a dialog open, shown in a real window under Xvfb in English and Arabic;
// the screenshots land in the build folder for a person to look at.

#include "vexa/asset_bundle.h"
#include "vexa/ui/environment.h"
#include "vexa/ui/icons.h"
#include "vexa/ui/lazy_list.h"
#include "vexa/ui/modal_routes.h"
#include "vexa/ui/navigator.h"
#include "vexa/ui/testing/ui_test_support.h"
#include "vexa/ui/text_field.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace vexa::ui::testing {
namespace {

// The texts for one language, used as the test parameter. The constants below fill it by position,
// so the order of the fields matters. The locale also names the test case and the screenshot.
struct Strings {
  QString locale, title, search, dialogTitle, dialogBody, cancel, confirm;
  QStringList subjects;
};

const Strings kEnglish{"en",
                       "Library",
                       "Search the library",
                       "Delete notebook?",
                       "The notebook and all of its notes will be deleted.",
                       "Cancel",
                       "Delete",
                       {"Cardiology", "Pharmacology", "Biochemistry", "Neurology", "Histology"}};
// The same fields in the same order as the English set, again with five subjects.
const Strings kArabic{"ar",
                      QString::fromUtf8("المكتبة"),
                      QString::fromUtf8("ابحث في المكتبة"),
                      QString::fromUtf8("حذف الدفتر؟"),
                      QString::fromUtf8("سيتم حذف الدفتر وكل ملاحظاته."),
                      QString::fromUtf8("إلغاء"),
                      QString::fromUtf8("حذف"),
                      {QString::fromUtf8("أمراض القلب"), QString::fromUtf8("علم الأدوية"),
                       QString::fromUtf8("الكيمياء الحيوية"), QString::fromUtf8("علم الأعصاب"),
                       QString::fromUtf8("علم الأنسجة")}};
// One icon for each subject, matched by position. subjectRow() indexes this array with a number
// below the count of subjects, so it must never be shorter than the subject lists.
constexpr char32_t kSubjectIcons[] = {16370, 17229, 15795, 15511, 15727};
const QColor kInk(0x29, 0x13, 0x38);
const QColor kMuted(0x6C, 0x75, 0x7D);

// Runs the event loop in slices of up to 5 ms until the real time has passed. Unlike a plain
// sleep, this lets the window be shown, laid out and painted meanwhile.
void wait(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Widgets are added in reading order and the layout mirrors them for a right-to-left locale. The
// object names on the arrow and the title let the test compare their positions.
QWidget* headerRow(const Strings& s, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 12, 16, 12);
  auto* back = new IconView(QStringView(u"back"), 22, kInk, row);
  back->setObjectName("header-back");
  auto* title = new QLabel(s.title, row);
  title->setObjectName("header-title");
  title->setStyleSheet("font-size: 20px; font-weight: 600; color: #291338;");
  layout->addWidget(back);
  layout->addSpacing(12);
  layout->addWidget(title);
  // The stretch takes the spare width and pushes the two icons to the far edge.
  layout->addStretch(1);
  layout->addWidget(new IconView(17550, 22, kInk, row));
  layout->addSpacing(12);
  layout->addWidget(new IconView(18159, 22, kInk, row));
  return row;
}

QWidget* subjectRow(const Strings& s, int index, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("subject-%1").arg(index));
  row->setAttribute(Qt::WA_StyledBackground);
  // The selector names this one object, so the background and border do not spread to the label
  // and icons inside the row.
  row->setStyleSheet(QStringLiteral("QWidget#subject-%1 { background: white; border: 1px solid "
                                    "#E6E3EC; border-radius: 12px; }")
                         .arg(index));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 8, 16, 8);
  // The list is longer than the subject list, so the subjects repeat: row 7 shows subject 7 % 5 =
  // 2, Biochemistry in English.
  const int n = index % s.subjects.size();
  layout->addWidget(new IconView(kSubjectIcons[n], 24, QColor(0x6B, 0x3E, 0x8E), row));
  layout->addSpacing(14);
  auto* name = new QLabel(s.subjects[n], row);
  name->setStyleSheet("font-size: 15px; color: #291338; border: none;");
  layout->addWidget(name, 1);
  layout->addWidget(new IconView(15225, 18, kMuted, row));
  return row;
}

QWidget* samplePage(const Strings& s, QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName("sample-page");
  page->setStyleSheet("QWidget#sample-page { background: #F7F3FA; }");
  page->setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(headerRow(s, page));
  // Created without a parent; adding it to the column below hands it over to the page's layout.
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(16, 0, 16, 8);
  searchRow->addWidget(new IconView(18069, 21, kMuted, page));
  auto* search = new TextField(page);
  search->setPlaceholderText(s.search);
  search->setMaxCodePoints(160);
  searchRow->addWidget(search, 1);
  column->addLayout(searchRow);
  auto* list = new LazyListView(page);
  list->setObjectName("subject-list");
  // With the spacing of 10 set next, a new row starts every 66 px.
  list->setItemExtent(56);
  list->setSpacing(10, 0);
  list->setPadding(QMargins(16, 8, 16, 8));
  list->setStyleSheet("background: transparent;");
  // The strings are captured by value because the list keeps the builder and calls it whenever a
  // row comes into view, long after this function has returned.
  list->setBuilder([s](int index, QWidget* p) { return subjectRow(s, index, p); });
  // Far more rows than fit the window, so the test's bound on built rows shows that the list
  // really is lazy.
  list->setItemCount(200);
  column->addWidget(list, 1);
  return page;
}

// Lays out an icon, a title, a wrapping text and two buttons. The minimum width of 360 stays below
// the 420 that the test passes as the dialog's cap.
QWidget* dialogContent(const Strings& s, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName("sample-dialog");
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet("QWidget#sample-dialog { background: white; border-radius: 24px; }");
  box->setMinimumWidth(360);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(12);
  auto* icon = new IconView(QStringView(u"delete"), 28, QColor(0xB3, 0x26, 0x1E), box);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* title = new QLabel(s.dialogTitle, box);
  title->setStyleSheet("font-size: 18px; font-weight: 600; color: #291338;");
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  auto* body = new QLabel(s.dialogBody, box);
  body->setWordWrap(true);
  body->setAlignment(Qt::AlignCenter);
  body->setStyleSheet("font-size: 14px; color: #6C757D;");
  column->addWidget(body);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(s.cancel, box);
  cancel->setObjectName("dialog-cancel");
  auto* confirm = new QPushButton(s.confirm, box);
  confirm->setObjectName("dialog-confirm");
  confirm->setStyleSheet(
      "background: #B3261E; color: white; border-radius: 10px; padding: 8px 16px;");
  // Each button closes the route it finds itself in at the time of the click: cancel with false,
  // confirm with true. That value is what the awaiting showDialog call returns.
  QObject::connect(cancel, &QPushButton::clicked, [cancel] { Route::of(cancel)->close(false); });
  QObject::connect(confirm, &QPushButton::clicked, [confirm] { Route::of(confirm)->close(true); });
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  column->addLayout(buttons);
  return box;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Strings. Failures then name the locale instead of dumping the object's bytes.
void PrintTo(const Strings& s, std::ostream* out) { *out << s.locale.toStdString(); }

class ScreenshotTest : public ::testing::TestWithParam<Strings> {};

TEST_P(ScreenshotTest, SampleScreenWithADialogOpen) {
  const Strings& s = GetParam();
  if (std::string(VEXA_UI_ICON_DIR).empty()) GTEST_SKIP() << "TALVO_ICON_DIR not configured";
  FolderAssetBundle folder(VEXA_UI_ICON_DIR);
  IconRegistry icons(&folder, QString());
  // Set before any page is built, since the header, rows and dialog all create icon views.
  IconRegistry::setInstance(&icons);

  QWidget window;
  window.resize(720, 560);
  // Declared after the window, so it is destroyed before the window it is attached to.
  Environment environment;
  environment.setReducedMotion(true);
  environment.setScope(&window);
  environment.attachWindow(&window);
  environment.setLocale(s.locale);
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  auto* navigator = new Navigator(&window);
  column->addWidget(navigator);
  // Capturing by reference is enough here: the parameter lives for the whole test, and the window
  // is a local of it.
  navigator->push(std::make_unique<PageRoute>([&s](QWidget* p) { return samplePage(s, p); }));
  window.show();
  // Gives the window real time to be shown and laid out before the dialog is placed over it.
  wait(200);

  BarrierOptions barrier;
  barrier.color = QColor(0, 0, 0, 31);  // black at 12 %
  auto answer = observe(showDialog(
      navigator, [&s](QWidget* p) { return dialogContent(s, p); }, barrier,
      DialogLayout{{40, 24, 40, 24}, 420, 0.9}));
  wait(200);

  auto* route = qobject_cast<DialogRoute*>(navigator->currentRoute());
  ASSERT_NE(route, nullptr);
  const QRect dialog = route->content()->geometry();
  // Both gaps are measured in the navigator's coordinates. The right edge is left + width because
  // QRect::right() is one pixel less. A dialog 420 wide in the 720 px window would leave 150 on
  // each side; the check allows 1 px for rounding.
  const int leftGap = dialog.left();
  const int rightGap = navigator->width() - (dialog.left() + dialog.width());
  EXPECT_LE(std::abs(leftGap - rightGap), 1) << leftGap << " " << rightGap;
  QWidget* back = findByKey(navigator, "header-back");
  QWidget* title = findByKey(navigator, "header-title");
  ASSERT_TRUE(back && title);
  // The back arrow leads the title, so it must be on its right in Arabic and on its left in
  // English.
  if (s.locale == "ar") {
    EXPECT_GT(back->x(), title->x());
  } else {
    EXPECT_LT(back->x(), title->x());
  }
  // Even the whole window height of 560 has room for fewer than nine rows of 66 px, so 12 leaves
  // some slack while ruling out a list that builds all 200.
  EXPECT_LE(findByKey<LazyListView>(navigator, "subject-list")->builtCount(), 12);

  // The locale in the name keeps the two runs from overwriting each other's picture.
  const QString path =
      QStringLiteral(VEXA_UI_SCREENSHOT_DIR "/ui_sample_dialog_%1.png").arg(s.locale);
  const QImage shot = screenshot(&window, path);
  // The image is in device pixels and the window in logical ones, so on a display with a ratio of
  // 2 the picture is 1440 x 1120.
  EXPECT_EQ(shot.size(), window.size() * shot.devicePixelRatio());
  EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();

  // Tapped only after the picture is taken, because confirming closes the dialog.
  ASSERT_TRUE(tapKey(navigator, "dialog-confirm"));
  wait(50);
  ASSERT_TRUE(answer->done);
  EXPECT_TRUE(answer->value->toBool());
  // The registry is a local of this test, so the shared pointer is cleared before it goes out of
  // scope.
  IconRegistry::setInstance(nullptr);
}

// The locale is the case name. GoogleTest accepts only letters, digits and underscores there, so a
// locale such as "pt-BR" would need converting first.
INSTANTIATE_TEST_SUITE_P(Languages, ScreenshotTest, ::testing::Values(kEnglish, kArabic),
                         [](const auto& info) { return info.param.locale.toStdString(); });

}  // namespace
}  // namespace vexa::ui::testing

int main(int argc, char** argv) {
  // Checked before the application object is created, because Qt ends the process when it cannot
  // connect to an X display.
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::printf("no DISPLAY: window tests skipped\n");
    // A code other than 0 lets the caller tell a skipped run from a passed one.
    return 77;
  }
  // Widgets need an application object, so it is created before any test can run.
  vexa::ui::testing::ensureApplication();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
