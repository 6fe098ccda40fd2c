// The selection's context actions and style menus: what is offered for an engine state, how
// the row and More menu share the entries, where the panel sits, and what a choice sends.

#include "chrome/selection_chrome.h"
#include "chrome/selection_style.h"
#include "chrome_test_support.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>

#include <cmath>


namespace quillary_vexa::testing {
namespace {

using vexa::ui::testing::findByKey;
using vexa::ui::testing::tap;
using Action = QuillarySelectionAction;
using Property = QuillarySelectionStyleProperty;
using Kind = QuillaryContextEntry::Kind;

// Expected entries leave the field that does not apply at its default: an action names no
// property, and a style names no action.
QuillaryContextEntry act(Action action) { return {Kind::action, {}, action}; }
QuillaryContextEntry style(Property property) { return {Kind::style, property}; }

// The least that counts as a selection: a rectangle and a count of 1. A count of 0 takes the panel
// away.
QuillarySelectionFacts selected() {
  QuillarySelectionFacts facts;
  facts.selectionRect = QRectF(300, 400, 200, 100);
  facts.selectionCount = 1;
  return facts;
}

// Every capability on: crop, both flips, lock, the four stacking steps, group, ungroup, copy, cut.
QuillarySelectionFacts everything() {
  // One flag can bring two actions: flipping gives horizontal and vertical, reordering gives front
  // and back, and step reordering gives forward and backward.
  QuillarySelectionFacts facts = selected();
  facts.canEditSelectedText = facts.canEditSelectedImage = facts.canFlipSelectedImage = true;
  facts.canLockSelectedImage = facts.canReorderSelection = facts.canStepReorderSelection = true;
  facts.canGroupSelection = facts.canUngroupSelection = facts.canCopySelection = facts.canCutSelection = true;
  return facts;
}

// Turns every style property on, so a test switches off just what it wants gone. The token names
// the selection that the style was read from and goes out again with a change.
QuillarySelectionStyleState styleState(const char* token) {
  QuillarySelectionStyleState state;
  state.token = QString::fromLatin1(token);
  state.canColor = state.canWidth = state.canOpacity = state.canFill = true;
  return state;
}

TEST(SelectionOffersTest, OfferedActionsFollowTheEngineAndTheLock) {
  // The lock outweighs the other flags: flips, stacking, grouping, cut, duplicate and delete
  // disappear, and lock turns into unlock.
  QuillarySelectionFacts locked = everything();
  locked.selectionLocked = true;
  // Locked but without canLockSelectedImage, so unlock is not offered either.
  QuillarySelectionFacts copyOnly = selected();
  copyOnly.selectionLocked = true;
  copyOnly.canCopySelection = true;
  const struct {
    const char* name;
    QuillarySelectionFacts facts;
    std::vector<Action> offered;
  } rows[] = {
      {"plain", selected(), {Action::duplicate, Action::delete_, Action::deselect}},
      {"everything",
       everything(),
       {Action::editText, Action::crop, Action::flipHorizontal, Action::flipVertical, Action::lock, Action::bringToFront,
        Action::sendToBack, Action::moveForward, Action::moveBackward, Action::group, Action::ungroup, Action::copy,
        Action::cut, Action::duplicate, Action::delete_, Action::deselect}},
      {"locked", locked, {Action::editText, Action::crop, Action::unlock, Action::copy, Action::deselect}},
      {"locked, copy only", copyOnly, {Action::copy, Action::deselect}},
  };
  // The vectors are compared in order, and the order matters: actions without priority keep it
  // when they go into More.
  for (const auto& row : rows) {
    EXPECT_EQ(quillaryOfferedSelectionActions(row.facts), row.offered) << row.name;
  }
  // With fewer than three actions both are cells, given room.
  const QuillaryContextLayout layout = quillaryContextLayout(quillaryOfferedSelectionActions(copyOnly), {}, false, 264);
  EXPECT_EQ(layout.row, (std::vector<QuillaryContextEntry>{act(Action::copy), act(Action::deselect)}));
  EXPECT_TRUE(layout.more.empty());
}

TEST(SelectionOffersTest, StylePropertiesNeedAStyleAndTheirFlags) {
  EXPECT_TRUE(quillaryOfferedSelectionProperties(std::nullopt).empty());
  // Switching two flags off leaves width and fill in their usual order, so a gap does not reorder
  // the rest.
  QuillarySelectionStyleState partial = styleState("t");
  partial.canColor = false;
  partial.canOpacity = false;
  EXPECT_EQ(quillaryOfferedSelectionProperties(partial), (std::vector<Property>{Property::width, Property::fill}));
  EXPECT_EQ(quillaryOfferedSelectionProperties(styleState("t")),
            (std::vector<Property>{Property::color, Property::width, Property::opacity, Property::fill}));
}

TEST(SelectionLayoutTest, TenActionsAndTheColourMakeA276PanelWithFourCells) {
  QuillarySelectionFacts facts = selected();
  // These five flags give crop, two flips, lock, front, back and copy. With duplicate, delete and
  // deselect, which an unlocked selection has anyway, that makes ten.
  facts.canEditSelectedImage = facts.canFlipSelectedImage = facts.canLockSelectedImage = true;
  facts.canReorderSelection = facts.canCopySelection = true;
  const std::vector<Action> actions = quillaryOfferedSelectionActions(facts);
  ASSERT_EQ(actions.size(), 10u);
  // The 11 is the number of entries: ten actions and the colour.
  const QuillarySelectionPanelPlacement at =
      quillarySelectionPanelPlacement(facts.selectionRect, 11, QSizeF(1200, 800), 80);
  EXPECT_EQ(at.width, 276);

  // The row gets the panel's width less 12, here 276 - 12 = 264, which is room for four cells.
  // Colour leads, then crop, delete and deselect move ahead of the other actions.
  const QuillaryContextLayout colourOnly = quillaryContextLayout(actions, {Property::color}, false, at.width - 12);
  EXPECT_EQ(colourOnly.row, (std::vector<QuillaryContextEntry>{style(Property::color), act(Action::crop),
                                                               act(Action::delete_), act(Action::deselect)}));
  // What is left keeps the order in which it was offered.
  EXPECT_EQ(colourOnly.more,
            (std::vector<QuillaryContextEntry>{act(Action::flipHorizontal), act(Action::flipVertical), act(Action::lock),
                                               act(Action::bringToFront), act(Action::sendToBack), act(Action::copy),
                                               act(Action::duplicate)}));

  // Width and opacity follow the primary actions, so they are the first to go into More.
  const QuillaryContextLayout styled = quillaryContextLayout(
      actions, {Property::color, Property::width, Property::opacity, Property::fill}, true, 264);
  // Paper, colour and fill take three of the four cells, so crop is the one primary action that
  // still fits. Delete and deselect then head the More menu.
  EXPECT_EQ(styled.row, (std::vector<QuillaryContextEntry>{{Kind::paper}, style(Property::color),
                                                           style(Property::fill), act(Action::crop)}));
  // The range copied below needs four elements, so a shorter list has to stop the test here.
  ASSERT_GE(styled.more.size(), 4u);
  EXPECT_EQ(std::vector<QuillaryContextEntry>(styled.more.begin(), styled.more.begin() + 4),
            (std::vector<QuillaryContextEntry>{act(Action::delete_), act(Action::deselect), style(Property::width),
                                               style(Property::opacity)}));

  // The limits fit 64 plus 48 for each cell: 112 for one, 160 for two and 256 for four, which is
  // why 264 gave four. A cell needs its full width, so 159.9 still gives one, and 400 stays at
  // four.
  const struct {
    double width;
    std::size_t cells;
  } widths[] = {{111.9, 0}, {112, 1}, {159.9, 1}, {160, 2}, {400, 4}};
  for (const auto& row : widths) {
    const QuillaryContextLayout layout = quillaryContextLayout(actions, {Property::color}, false, row.width);
    EXPECT_EQ(layout.row.size(), row.cells) << row.width;
    // Row and More together hold all 11 entries at every width, so narrowing moves entries and
    // loses none.
    EXPECT_EQ(layout.row.size() + layout.more.size(), 11u) << row.width;
  }
}

// The panel is centred on the selection and then kept 8 from the sides. For the first row the
// centre is 600, and 600 - 276 / 2 = 462. Near the right edge it stops at 1200 - 276 - 8 = 916. A
// window 100 wide leaves 100 - 16 = 84 for the panel.
TEST(SelectionLayoutTest, ThePanelKeepsItsMarginsAndLeavesRoomForTheChrome) {
  const struct {
    const char* name;
    QRectF selection;
    QSizeF size;
    double top;
    // Read as left, top, width. The top is 104 above the selection, so 400 gives 296. When that
    // would rise above the top chrome, as 120 - 104 = 16 does against 80, the panel goes 12 below
    // the selection, at 220 + 12 = 232. The result is then held between the chrome and 68 above
    // the window's bottom: 82 becomes 120, and 796 becomes 732.
    QuillarySelectionPanelPlacement expected;
  } rows[] = {
      {"centred above the selection", {500, 400, 200, 100}, {1200, 800}, 80, {462, 296, 276}},
      {"near the left edge", {0, 400, 40, 100}, {1200, 800}, 80, {8, 296, 276}},
      {"near the right edge", {1180, 400, 20, 100}, {1200, 800}, 80, {916, 296, 276}},
      {"near the top: below it", {500, 120, 200, 100}, {1200, 800}, 80, {462, 232, 276}},
      {"near the bottom", {500, 900, 200, 50}, {1200, 800}, 80, {462, 732, 276}},
      {"below the top chrome at least", {500, 60, 200, 10}, {1200, 800}, 120, {462, 120, 276}},
      {"a very narrow window", {20, 400, 40, 100}, {100, 800}, 80, {8, 296, 84}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(quillarySelectionPanelPlacement(row.selection, 11, row.size, row.top), row.expected) << row.name;
  }
}

TEST(SelectionStyleChoicesTest, MarksFollowTheStyleExactly) {
  const QuillaryChromeConfiguration configuration;
  // Returns the keys of all marked choices, so a test sees a second mark as well as a missing one.
  const auto marked = [&configuration](Property property, const QuillarySelectionStyleState& state) {
    std::vector<QString> keys;
    for (const auto& choice : quillarySelectionStyleChoices(property, state, configuration)) {
      if (choice.marked) keys.push_back(choice.key);
    }
    return keys;
  };
  QuillarySelectionStyleState state = styleState("t");
  state.width = 3;
  state.opacity = 0.5;
  state.color = 0xFF295CDB;
  // A width of 3 is not among the choices, and nothing is marked in its place, not even the
  // nearest.
  EXPECT_TRUE(marked(Property::width, state).empty());
  EXPECT_EQ(marked(Property::opacity, state), std::vector<QString>{QStringLiteral("selection-opacity-50")});
  // The key leaves out the alpha byte: 0xFF295CDB becomes 295CDB.
  EXPECT_EQ(marked(Property::color, state), std::vector<QString>{QStringLiteral("selection-color-295CDB")});
  // No fill has been set and the fill is not mixed, so "none" is the true state and gets the mark.
  EXPECT_EQ(marked(Property::fill, state), std::vector<QString>{QStringLiteral("selection-fill-none")});
  state.mixedFill = true;
  // Objects with different fills have no common answer, so "none" must not be marked either.
  EXPECT_TRUE(marked(Property::fill, state).empty());
  // mixedFill is still true here, and a fill that is set takes precedence over it.
  state.fill = 0xFF238B72;
  EXPECT_EQ(marked(Property::fill, state), std::vector<QString>{QStringLiteral("selection-fill-238B72")});

  const auto widths = quillarySelectionStyleChoices(Property::width, state, configuration);
  ASSERT_EQ(widths.size(), 6u);
  EXPECT_EQ(widths.front().text, QStringLiteral("1.0"));
  EXPECT_EQ(widths.back().tooltip, QStringLiteral("24.0 pt"));
  EXPECT_EQ(widths[2].patch, QuillarySelectionStylePatch{.width = 4});
  const auto fills = quillarySelectionStyleChoices(Property::fill, state, configuration);
  // The fill menu opens with the no-fill choice, which sends its own patch. The colour menu below
  // has no such choice.
  EXPECT_TRUE(fills.front().noFill);
  EXPECT_EQ(fills.front().patch, QuillarySelectionStylePatch::noFill());
  EXPECT_EQ(fills.front().tooltip, QStringLiteral("No fill"));
  const auto colors = quillarySelectionStyleChoices(Property::color, state, configuration);
  EXPECT_EQ(colors.size(), 6u);
  EXPECT_TRUE(std::none_of(colors.begin(), colors.end(), [](const auto& choice) { return choice.noFill; }));
}

TEST(SelectionActionIconTest, DeleteIsRedAndTheOthersTakeTheForeground) {
  QuillaryChromeConfiguration::Settings settings;
  // A colour set just for this test, so the copy check proves that the icon follows the setting,
  // and the delete check that its red does not.
  settings.foregroundColor = 0xFF102030;
  const QuillaryChromeConfiguration configuration(settings);
  EXPECT_EQ(QuillaryContextActions::actionColor(Action::delete_, configuration, nullptr).rgba(), 0xFFD32F2Fu);
  EXPECT_EQ(QuillaryContextActions::actionColor(Action::copy, configuration, nullptr).rgba(), 0xFF102030u);
}

// The overlay in a shown window, its choices recorded.
class SelectionOverlayTest : public ChromeWindowTest {
 protected:
  struct Change {
    QString token;
    QuillarySelectionStylePatch patch;
    std::size_t routes;  // routes on the navigator when the change went out
  };

  // Builds the complete inputs for one state. setInputs() is given a full new set on each update,
  // callbacks included, so tests change their facts and call this again.
  QuillarySelectionOverlay::Inputs inputs(QuillarySelectionFacts facts) {
    QuillarySelectionOverlay::Inputs made;
    made.state = std::move(facts);
    made.top = 40;
    made.onAction = [this](Action action) { actions.push_back(action); };
    made.onChangeStickyPaper = [this] { ++paperRequests; };
    made.onStyleChanged = [this](QString token, QuillarySelectionStylePatch patch) -> QCoro::Task<void> {
      // The routes are counted at the moment of the call, which later shows whether the menus had
      // already closed.
      changes.push_back({token, patch, navigator->routes().size()});
      // The outer lambda is no coroutine itself, so the change is recorded as soon as it is
      // called. The inner one captures nothing, so its task does not depend on a closure that is
      // gone by the time it is used.
      return []() -> QCoro::Task<void> { co_return; }();
    };
    return made;
  }
  QuillarySelectionOverlay* showOverlay(QuillarySelectionFacts facts, QSize size = QSize(860, 660)) {
    auto* overlay = showOnPage<QuillarySelectionOverlay>(
        [this, facts](QWidget* parent) { return new QuillarySelectionOverlay(inputs(facts), parent); });
    overlay->move(0, 0);
    // The panel is placed by the overlay's size, so the size is set by hand and does not depend on
    // the page.
    overlay->resize(size);
    vexa::ui::testing::pumpEvents();
    return overlay;
  }
  void tapKey(const char* key) {
    QWidget* widget = find(key);
    // ASSERT returns from this helper only; the calling test goes on after the failure is
    // recorded.
    ASSERT_NE(widget, nullptr) << key;
    tap(widget);
    vexa::ui::testing::pumpEvents();
  }

  std::vector<Action> actions;
  std::vector<Change> changes;
  int paperRequests = 0;
};

TEST_F(SelectionOverlayTest, HiddenWhileBusyItLetsInputThroughAndShowsAgainForTheSelection) {
  QuillarySelectionFacts facts = everything();
  facts.selectionBusy = true;
  QuillarySelectionOverlay* overlay = showOverlay(facts);
  // While the selection is busy the panel does not exist at all, and the overlay lets the mouse
  // through to the page below.
  EXPECT_FALSE(overlay->panelVisible());
  EXPECT_EQ(overlay->panel(), nullptr);
  EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

  facts.selectionBusy = false;
  overlay->setInputs(inputs(facts));
  vexa::ui::testing::pumpEvents();
  ASSERT_TRUE(overlay->panelVisible());
  ASSERT_NE(overlay->panel(), nullptr);
  EXPECT_EQ(overlay->panel()->objectName(), QStringLiteral("selection-actions"));
  EXPECT_FALSE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Only the panel takes input; the rest of the area belongs to the page.
  EXPECT_TRUE(overlay->mask().contains(overlay->panel()->geometry().center()));
  EXPECT_FALSE(overlay->mask().contains(QPoint(5, 5)));
  tapKey("selection-action-delete");
  EXPECT_EQ(actions, std::vector<Action>{Action::delete_});

  // Cropping hides the panel just as being busy does. There is no pump before the checks, so it
  // has to go within setInputs().
  facts.imageCropping = true;
  overlay->setInputs(inputs(facts));
  EXPECT_EQ(overlay->panel(), nullptr);
  EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(SelectionOverlayTest, AnArrivingPanelFadesInFromSlightlySmaller) {
  // Motion is switched on explicitly, since the entrance animation is what gets measured.
  environment->setReducedMotion(false);
  QuillarySelectionFacts facts = selected();
  facts.selectionBusy = true;
  QuillarySelectionOverlay* overlay = showOverlay(facts);
  facts.selectionBusy = false;
  overlay->setInputs(inputs(facts));
  // Events are not pumped after setInputs(), so the panel is caught near the start of its
  // animation, when it is still faint and small.
  ASSERT_NE(overlay->panel(), nullptr);
  const QuillarySelectionPanelPlacement at = overlay->placement();
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(overlay->panel()->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_LT(fade->opacity(), 0.5);
  // Kept for the comparison at the end, because the panel grows from here to its placed width.
  const int arriving = overlay->panel()->width();

  // Real time limits the wait to two seconds, so an animation that does not end fails the test
  // instead of hanging it. The removal of the opacity effect marks the end.
  QElapsedTimer clock;
  clock.start();
  while (overlay->panel()->graphicsEffect() && clock.elapsed() < 2000) vexa::ui::testing::pumpEvents();
  EXPECT_EQ(overlay->panel()->graphicsEffect(), nullptr);
  // It grew by the 4 % it started short of.
  EXPECT_NEAR(overlay->panel()->width() - arriving, 0.04 * at.width, 2.0);

  // Hidden again, it goes at once.
  facts.selectionCount = 0;
  // Leaving has no animation: the panel is gone without a pump.
  overlay->setInputs(inputs(facts));
  EXPECT_EQ(overlay->panel(), nullptr);
}

TEST_F(SelectionOverlayTest, AStickyNotesPaperComesFirstAndOpensTheChooserFromMore) {
  QuillarySelectionFacts facts = selected();
  facts.selectedStickyPaper = QuillaryStickyPaper{};
  showOverlay(facts);
  auto* actionsRow = findByKey<QuillaryContextActions>(navigator, QStringLiteral("selection-context-actions"));
  ASSERT_NE(actionsRow, nullptr);
  ASSERT_FALSE(actionsRow->entries().row.empty());
  // The paper entry comes from selectedStickyPaper being set, and it stands ahead of the actions.
  EXPECT_EQ(actionsRow->entries().row.front().kind, Kind::paper);
  EXPECT_EQ(find("selection-paper")->toolTip(), QStringLiteral("Paper style"));

  // A narrow window puts everything under More.
  window->resize(120, 660);
  // At 120 wide the panel has 120 - 16 = 104 and its row 104 - 12 = 92, which is below the 112
  // that a first cell needs.
  QuillarySelectionOverlay* narrow = showOverlay(facts, QSize(120, 660));
  auto* more = findByKey<QuillaryContextActions>(narrow, QStringLiteral("selection-context-actions"));
  ASSERT_NE(more, nullptr);
  EXPECT_TRUE(more->entries().row.empty());
  // The task is not awaited, as the test has to go on while the menu is open; pumping lets the
  // menu appear.
  QCoro::Task<void> opened = more->openMore();
  vexa::ui::testing::pumpEvents();
  // Counted with the menu open, so one route fewer at the end means that the choice closed it.
  const std::size_t routes = navigator->routes().size();
  tapKey("selection-more-paper-row");
  EXPECT_EQ(paperRequests, 1);
  EXPECT_EQ(navigator->routes().size(), routes - 1);
}

TEST_F(SelectionOverlayTest, NoFillGoesWithTheTokenTakenWhenTheMenuOpened) {
  QuillarySelectionFacts facts = selected();
  facts.selectionStyle = styleState("sel-1");
  QuillarySelectionOverlay* overlay = showOverlay(facts);
  QWidget* menu = find("selection-style-fill");
  ASSERT_NE(menu, nullptr);
  tap(findByKey(menu, QStringLiteral("selection-style-button")));
  vexa::ui::testing::pumpEvents();
  // The key holds the token the menu was opened with. It ends in true for the fill menu and in
  // false for the colour menu further down.
  ASSERT_NE(find("selection-custom-sel-1-true"), nullptr);
  // A new selection arrives while the menu is open.
  facts.selectionStyle = styleState("sel-2");
  overlay->setInputs(inputs(facts));
  vexa::ui::testing::pumpEvents();
  // The open menu still belongs to sel-1, so its choice goes out with that token. Sent with sel-2,
  // it would change a selection the menu was not opened for.
  tapKey("selection-fill-none");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].token, QStringLiteral("sel-1"));
  EXPECT_EQ(changes[0].patch, QuillarySelectionStylePatch::noFill());

  tap(findByKey(find("selection-style-color"), QStringLiteral("selection-style-button")));
  vexa::ui::testing::pumpEvents();
  // A menu opened after the update takes the new token.
  EXPECT_NE(find("selection-custom-sel-2-false"), nullptr);
  EXPECT_EQ(find("selection-fill-none"), nullptr);
}

TEST_F(SelectionOverlayTest, AChoiceInMoreClosesBothMenusBeforeTheChangeGoesOut) {
  QuillarySelectionFacts facts = everything();
  facts.selectionStyle = styleState("sel-9");
  showOverlay(facts);
  // The count before any menu opens, against which the menus are measured.
  const std::size_t pageRoutes = navigator->routes().size();
  tapKey("selection-more");
  // Width yields its place to colour, fill and the primary actions, so with four cells at most it
  // is found under More.
  QWidget* entry = find("selection-more-style-width");
  ASSERT_NE(entry, nullptr);
  tap(findByKey(entry, QStringLiteral("selection-style-button")));
  vexa::ui::testing::pumpEvents();
  // Two routes more: the More menu and the width menu on top of it.
  EXPECT_EQ(navigator->routes().size(), pageRoutes + 2);
  tapKey("selection-width-4.0");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].token, QStringLiteral("sel-9"));
  EXPECT_EQ(changes[0].patch, QuillarySelectionStylePatch{.width = 4});
  // Both menus had left the navigator before the callback ran, not merely by the end of the tap.
  EXPECT_EQ(changes[0].routes, pageRoutes);

  // An action chosen in More runs once the menu closed.
  tapKey("selection-more");
  tapKey("selection-more-group");
  EXPECT_EQ(actions, std::vector<Action>{Action::group});
  // Choosing an action also closes More, so the navigator is back at the page alone.
  EXPECT_EQ(navigator->routes().size(), pageRoutes);
}

}  // namespace
}  // namespace quillary_vexa::testing
