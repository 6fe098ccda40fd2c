#include "design_system/talvo_button.h"
#include "design_system/talvo_button_styles.h"
#include "design_system/talvo_icon_button.h"
#include "design_system/talvo_text.h"
#include "design_system/talvo_text_field.h"
#include "fake_backend/demo_data.h"
#include "screens/auth/auth_pieces.h"
#include "screens/auth/auth_provider_button.h"
#include "screens/auth/auth_scaffold.h"
#include "screens/auth/country_code_pill.h"
#include "screens/auth/country_table.h"
#include "screens/auth/email_login_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/otp_screen.h"
#include "screens/auth/phone_login_screen.h"
#include "screens/auth/tests/page_host.h"
#include "utils/json.h"
#include "design_system/talvo_choice_picker.h"
#include "design_system/talvo_text_field.h"
#include "vexa/ui/text_field.h"

#include <QScrollArea>

namespace talvo::testing {
namespace {

using vexa::ui::testing::tap;
using vexa::ui::testing::typeText;

// A frame with a body and a main button, pushed above a first page so it can pop.
QWidget* framedPage(QWidget* parent, bool showBack) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("framed"));
  auto* body = new QWidget;
  body->setMinimumHeight(120);
  AuthScaffold::Fields fields;
  fields.body = body;
  TalvoButton::Fields button;
  button.label = QStringLiteral("Go");
  button.onPressed = [] {};
  fields.mainButton = new TalvoButton(button);
  fields.showBack = showBack;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* frame = new AuthScaffold(fields, page);
  frame->setObjectName(QStringLiteral("frame"));
  layout->addWidget(frame);
  return page;
}

class AuthFrame : public PageTest {
 protected:
  AuthScaffold* frame() { return window->findChild<AuthScaffold*>(QStringLiteral("frame")); }
  void pushFramed(bool showBack) {
    (void)navigator->push(std::make_unique<vexa::ui::PageRoute>(
        [showBack](QWidget* parent) { return framedPage(parent, showBack); }));
    settle();
  }
};

TEST_F(AuthFrame, WidthDecidesTheCompanionAndHeightOrTextScaleTheButtonsPlace) {
  host([](QWidget* parent) { return new QWidget(parent); }, {1023, 800});
  pushFramed(true);
  AuthScaffold* f = frame();
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->isWide());
  EXPECT_FALSE(f->companion()->isVisible());
  EXPECT_FALSE(f->mainButtonScrolls());

  resize({1024, 800});
  EXPECT_TRUE(f->isWide());
  EXPECT_TRUE(f->companion()->isVisible());
  EXPECT_EQ(f->formColumn()->width(), AuthScaffold::kFormColumn);
  EXPECT_EQ(f->companion()->width(), 1024 - AuthScaffold::kFormColumn);
  EXPECT_FALSE(f->mainButtonScrolls());

  resize({900, 450});
  EXPECT_TRUE(f->isCompact());
  EXPECT_TRUE(f->mainButtonScrolls());
  EXPECT_TRUE(f->scrollArea()->widget()->isAncestorOf(f->mainButton()));
  EXPECT_TRUE(f->mainButton()->isVisible());

  resize({900, 800});
  EXPECT_FALSE(f->mainButtonScrolls());
  environment->setTextScaleFactor(1.7);
  settle();
  EXPECT_TRUE(f->mainButtonScrolls());
  environment->setTextScaleFactor(1.6);
  settle();
  EXPECT_FALSE(f->mainButtonScrolls());
}

// The companion is narrower than its panel; each text gets the height its lines take at the
// width it is drawn at, so the subtitle's second line shows.
TEST_F(AuthFrame, EveryCompanionTextHasTheHeightOfItsLines) {
  for (const QSize size : {QSize(1280, 720), QSize(1024, 768), QSize(1600, 900)}) {
    SCOPED_TRACE(size.width());
    host([](QWidget* parent) { return new QWidget(parent); }, size);
    pushFramed(true);
    AuthScaffold* f = frame();
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->companion()->isVisible());
    const QList<TalvoText*> texts = f->companion()->findChildren<TalvoText*>();
    ASSERT_GE(texts.size(), 5);
    bool wraps = false;
    for (TalvoText* text : texts) {
      SCOPED_TRACE(text->text().toStdString());
      EXPECT_GE(text->height(), text->heightForWidth(text->width()));
      wraps = wraps || text->lineCount() > 1;
    }
    EXPECT_TRUE(wraps);  // the case that was cut: a text of two lines
  }
}

TEST_F(AuthFrame, BackWithoutActionPopsAndNoBackKeepsItsSpace) {
  host([](QWidget* parent) { return framedPage(parent, false); });
  AuthScaffold* first = frame();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->backButton());
  ASSERT_TRUE(first->backSpace());
  EXPECT_TRUE(first->backSpace()->isVisible());
  EXPECT_EQ(first->backSpace()->size(), QSize(44, 44));

  pushFramed(true);
  ASSERT_EQ(routeCount(), 2);
  auto* pushed = navigator->currentRoute()->widget()->findChild<AuthScaffold*>();
  ASSERT_TRUE(pushed && pushed->backButton());
  tap(pushed->backButton());
  settle();
  EXPECT_EQ(routeCount(), 1);
}

class SignInChoice : public PageTest {
 protected:
  LoginScreen* open() {
    host([](QWidget* parent) { return new LoginScreen(parent); });
    return current<LoginScreen>();
  }
};

TEST_F(SignInChoice, ADegradedSignInServiceLeavesOnlyEmail) {
  signInAvailable = false;
  auth->apple = true;
  LoginScreen* page = open();
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->appleButton());
  EXPECT_FALSE(page->phoneButton());
  EXPECT_FALSE(page->googleButton());
  ASSERT_TRUE(page->emailButton());
  EXPECT_EQ(page->emailButton()->fields().label, QStringLiteral("Sign in with email"));
  EXPECT_TRUE(page->emailButton()->isEnabledForTaps());
}

TEST_F(SignInChoice, AppleOnlyWhenTheServiceOffersIt) {
  LoginScreen* without = open();
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->appleButton());
  EXPECT_TRUE(without->phoneButton() && without->googleButton() && without->emailButton());
  window.reset();
  auth->apple = true;
  LoginScreen* with = open();
  ASSERT_TRUE(with && with->appleButton());
  EXPECT_EQ(with->appleButton()->fields().label, QStringLiteral("Continue with Apple"));
}

TEST_F(SignInChoice, AGoogleSignInSpinsItsButtonAndDisablesEveryButtonUntilItEnds) {
  auth->apple = true;
  auth->holdProviders = true;
  LoginScreen* page = open();
  ASSERT_TRUE(page);
  tap(page->googleButton());
  settle();
  ASSERT_EQ(auth->googleCalls, 1);
  EXPECT_TRUE(page->googleButton()->showsSpinner());
  for (AuthProviderButton* b :
       {page->appleButton(), page->phoneButton(), page->googleButton(), page->emailButton()}) {
    EXPECT_FALSE(b->isEnabledForTaps()) << b->objectName().toStdString();
  }
  EXPECT_FALSE(page->emailButton()->showsSpinner());
  EXPECT_FALSE(page->appleButton()->showsSpinner());
  tap(page->emailButton());
  settle();
  EXPECT_EQ(routeCount(), 1);

  // The account is new, so the exchange leads to the profile completion.
  auth->gate.release();
  ASSERT_TRUE(waitFor([] {
    return AppBloc::applicationCubit().state() == ApplicationState::profileIncomplete;
  }));
  EXPECT_FALSE(page->googleButton()->showsSpinner());
  EXPECT_TRUE(page->emailButton()->isEnabledForTaps());
}

TEST_F(SignInChoice, AnUnreadableExchangeReplyShowsItsToastSignsOutAndBringsTheButtonsBack) {
  fake_backend::ScriptedFailure unreadable;
  unreadable.malformedBody = true;
  backend_->scriptFailure("POST /api/v2/auth/firebase", unreadable);
  LoginScreen* page = open();
  ASSERT_TRUE(page);
  tap(page->googleButton());
  ASSERT_TRUE(waitFor([this] { return auth->signOuts == 1; }));
  EXPECT_EQ(AppBloc::firebaseAuthCubit().state().errorMessage, "exchange_failed");
  clock.advance(std::chrono::milliseconds(500));  // past the toasts' debounce
  EXPECT_EQ(shownToasts.size(), 1u);
  EXPECT_FALSE(page->googleButton()->showsSpinner());
  for (AuthProviderButton* b : {page->phoneButton(), page->googleButton(), page->emailButton()}) {
    EXPECT_TRUE(b->isEnabledForTaps()) << b->objectName().toStdString();
  }
  EXPECT_NE(AppBloc::applicationCubit().state(), ApplicationState::profileIncomplete);

  // The next try goes through.
  backend_->clearFailures();
  tap(page->googleButton());
  ASSERT_TRUE(waitFor(
      [] { return AppBloc::applicationCubit().state() == ApplicationState::profileIncomplete; }));
}

class EmailPage : public PageTest {
 protected:
  EmailLoginScreen* open() {
    host([](QWidget* parent) { return new LoginScreen(parent); });
    tap(current<LoginScreen>()->emailButton());
    settle();
    return current<EmailLoginScreen>();
  }
  static void type(TalvoTextField* field, const QString& text) {
    typeText(field->controller(), text);
  }
  int requestsTo(const std::string& path) {
    int n = 0;
    for (const auto& r : backend_->requestLog())
      if (r.path == path) ++n;
    return n;
  }
};

TEST_F(EmailPage, TheDemoAccountSignsInAndAWrongPasswordShowsTheServersToast) {
  EmailLoginScreen* page = open();
  ASSERT_TRUE(page);
  type(page->emailField(), QString::fromLatin1(fake_backend::demo::kEmail));
  type(page->passwordField(), QStringLiteral("not-the-password"));
  tap(page->mainButton());
  ASSERT_TRUE(waitFor([] { return AppBloc::loginCubit().state() == LoginState::fail; }));
  clock.advance(std::chrono::milliseconds(500));
  ASSERT_FALSE(shownToasts.empty());
  EXPECT_EQ(shownToasts.back(), QStringLiteral("These credentials do not match our records."));
  EXPECT_EQ(current<EmailLoginScreen>(), page);
  EXPECT_EQ(AppBloc::applicationCubit().state(), ApplicationState::loading);

  page->passwordField()->controller()->clear();
  type(page->passwordField(), QString::fromLatin1(fake_backend::demo::kPassword));
  tap(page->mainButton());
  ASSERT_TRUE(waitFor(
      [] { return AppBloc::applicationCubit().state() == ApplicationState::completed; }));
  EXPECT_EQ(AppBloc::loginCubit().state(), LoginState::success);
}

TEST_F(EmailPage, AnEmptyPasswordShowsItsErrorSendsNothingAndTypingClearsIt) {
  EmailLoginScreen* page = open();
  ASSERT_TRUE(page);
  type(page->emailField(), QStringLiteral("student@talvo.test"));
  backend_->clearRequestLog();
  tap(page->mainButton());
  settle();
  ASSERT_TRUE(page->passwordError());
  EXPECT_EQ(*page->passwordError(), authText(QStringLiteral("value_not_empty")));
  EXPECT_EQ(page->passwordField()->fields().error, page->passwordError());
  EXPECT_TRUE(page->passwordField()->showsError());
  EXPECT_FALSE(page->emailError());
  waitFor([] { return false; });  // anything sent would have arrived by now
  EXPECT_EQ(requestsTo("/api/v1/login"), 0);
  type(page->passwordField(), QStringLiteral("x"));
  EXPECT_FALSE(page->passwordError());
  EXPECT_FALSE(page->passwordField()->showsError());

  // A malformed address is refused the same way.
  page->emailField()->controller()->clear();
  type(page->emailField(), QStringLiteral("student@"));
  tap(page->mainButton());
  settle();
  ASSERT_TRUE(page->emailError());
  EXPECT_EQ(*page->emailError(), authText(QStringLiteral("value_not_valid_email")));
}

TEST_F(EmailPage, ResetModeValidatesTheEmailOnlyReachesTheResetRouteAndBackLeavesItFirst) {
  EmailLoginScreen* page = open();
  ASSERT_TRUE(page);
  tap(page->forgotLink());
  settle();
  ASSERT_TRUE(page->resetMode());
  EXPECT_FALSE(page->passwordField()->isVisible());
  EXPECT_FALSE(page->forgotLink()->isVisible());
  EXPECT_TRUE(page->backToLoginButton()->isVisible());
  EXPECT_EQ(page->mainButton()->fields().label, QStringLiteral("Password Reset"));

  // Back leaves reset mode and keeps the page.
  tap(page->scaffold()->backButton());
  settle();
  EXPECT_FALSE(page->resetMode());
  EXPECT_EQ(routeCount(), 2);
  EXPECT_TRUE(page->passwordField()->isVisible());

  tap(page->forgotLink());
  settle();
  type(page->emailField(), QStringLiteral("student@talvo.test"));
  backend_->clearRequestLog();
  tap(page->mainButton());
  EXPECT_TRUE(page->resetting());
  EXPECT_TRUE(page->mainButton()->fields().busy);
  ASSERT_TRUE(waitFor([page] { return !page->resetting(); }));
  EXPECT_FALSE(page->passwordError());
  EXPECT_EQ(requestsTo("/api/v1/password/forgot"), 1);
  EXPECT_EQ(requestsTo("/api/v1/login"), 0);
  // The server accepted: back to the login form.
  EXPECT_FALSE(page->resetMode());

  tap(page->scaffold()->backButton());
  settle();
  EXPECT_EQ(routeCount(), 1);
}

class PhonePages : public PageTest {
 protected:
  PhoneLoginScreen* open() {
    host([](QWidget* parent) { return new LoginScreen(parent); });
    tap(current<LoginScreen>()->phoneButton());
    settle();
    return current<PhoneLoginScreen>();
  }
};

TEST_F(PhonePages, ANationalNumberIsSentWithTheDialCodeAndZerosOnlyShowTheError) {
  PhoneLoginScreen* page = open();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->countryPill()->dialCode(), QStringLiteral("+20"));
  EXPECT_EQ(page->phoneBox()->layoutDirection(), Qt::LeftToRight);

  typeText(page->phoneField(), QStringLiteral("000"));
  tap(page->mainButton());
  settle();
  ASSERT_TRUE(page->errorText());
  EXPECT_EQ(*page->errorText(), authText(QStringLiteral("enter_your_phone")));
  EXPECT_TRUE(auth->phoneNumbers.empty());
  typeText(page->phoneField(), QStringLiteral("1"));
  EXPECT_FALSE(page->errorText());

  page->phoneField()->clear();
  typeText(page->phoneField(), QStringLiteral("0 10-1234 5678"));
  tap(page->mainButton());
  ASSERT_TRUE(waitFor([this] { return !auth->phoneNumbers.empty(); }));
  EXPECT_EQ(auth->phoneNumbers, std::vector<QString>{QStringLiteral("+201012345678")});
}

TEST_F(PhonePages, ChoosingACountryChangesTheDialCode) {
  PhoneLoginScreen* page = open();
  ASSERT_TRUE(page);
  page->chooseCountry(QStringLiteral("SA"));
  EXPECT_EQ(page->dialCode(), QStringLiteral("+966"));
  EXPECT_EQ(page->countryPill()->dialCode(), QStringLiteral("+966"));
  typeText(page->phoneField(), QStringLiteral("0501234567"));
  page->_submit();
  ASSERT_TRUE(waitFor([this] { return !auth->phoneNumbers.empty(); }));
  EXPECT_EQ(auth->phoneNumbers.back(), QStringLiteral("+966501234567"));
}

TEST_F(PhonePages, ThePickerListsEgyptFirstUnderItsTitleAndSetsTheChosenCode) {
  PhoneLoginScreen* page = open();
  ASSERT_TRUE(page);
  auto picking = vexa::ui::testing::observe(page->pickCountry());
  settle();
  auto* picker = window->findChild<TalvoChoicePicker*>();
  ASSERT_TRUE(picker);
  ASSERT_FALSE(picker->shownLabels().isEmpty());
  EXPECT_TRUE(picker->shownLabels().front().startsWith(QStringLiteral("Egypt")));
  EXPECT_EQ(picker->searchBox()->input()->placeholderText(), QStringLiteral("Search"));
  bool titled = false;
  for (auto* text : window->findChildren<TalvoText*>())
    titled = titled || text->text() == QStringLiteral("Select County");
  EXPECT_TRUE(titled);
  picker->setQuery(QStringLiteral("+966"));
  EXPECT_EQ(picker->shownLabels().size(), 1);
  vexa::ui::Route::of(picker)->close(QStringLiteral("SA"));
  ASSERT_TRUE(waitFor([&picking] { return picking->done; }));
  EXPECT_EQ(page->dialCode(), QStringLiteral("+966"));
  EXPECT_EQ(page->countryPill()->dialCode(), QStringLiteral("+966"));
}

TEST_F(PhonePages, TheSixthDigitConfirmsAndEveryCodeSentPushesTheCodePage) {
  PhoneLoginScreen* phone = open();
  ASSERT_TRUE(phone);
  typeText(phone->phoneField(), QStringLiteral("01012345678"));
  tap(phone->mainButton());
  ASSERT_TRUE(waitFor([this] { return current<OtpScreen>() != nullptr; }));
  EXPECT_EQ(routeCount(), 3);
  OtpScreen* code = current<OtpScreen>();
  EXPECT_TRUE(code->subtitle()->text().contains(QStringLiteral("+201012345678")));

  // Five digits and "Verify" do nothing; letters never enter the field.
  typeText(code->codeField(), QStringLiteral("12a345"));
  EXPECT_EQ(code->codeField()->text(), QStringLiteral("12345"));
  tap(code->mainButton());
  settle();
  EXPECT_TRUE(auth->confirmedCodes.empty());

  // Back, send again: a new code page.
  (void)navigator->pop();
  settle();
  tap(phone->mainButton());
  ASSERT_TRUE(waitFor([this] { return routeCount() == 3; }));
  code = current<OtpScreen>();
  ASSERT_TRUE(code);
  EXPECT_EQ(auth->phoneNumbers.size(), 2u);

  typeText(code->codeField(), QStringLiteral("123456"));
  ASSERT_TRUE(waitFor([this] { return !auth->confirmedCodes.empty(); }));
  EXPECT_EQ(auth->confirmedCodes, std::vector<QString>{QStringLiteral("123456")});
  ASSERT_TRUE(waitFor([] {
    return AppBloc::applicationCubit().state() == ApplicationState::profileIncomplete;
  }));
}

TEST(CountryTable, TheShippedTableLeadsWithEgyptAndKeepsOnlyWellFormedRows) {
  vexa::FolderAssetBundle bundle(TALVO_TEST_ASSET_DIR);
  const auto table = loadCountryTable(&bundle);
  ASSERT_GT(table.size(), 20u);
  EXPECT_EQ(table.front(), (CountryCode{QStringLiteral("EG"), QStringLiteral("Egypt"),
                                        QString::fromUtf8("مصر"), QStringLiteral("+20")}));

  const auto parsed = parseCountryTable(
      R"([{"code":"sa","name":"Saudi Arabia","dial_code":"+966"},
          {"code":"XYZ","name":"Bad","dial_code":"+1"},
          {"code":"AQ","name":"Antarctica","dial_code":"672"},
          {"code":"EG","name":"Egypt","dial_code":"+20"}])");
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[0].code, QStringLiteral("EG"));
  EXPECT_EQ(parsed[1].code, QStringLiteral("SA"));
  EXPECT_EQ(parsed[2].dialCode, QString());  // not a dial code: the country has none
  EXPECT_EQ(parseCountryTable("not json").front().code, QStringLiteral("EG"));
}

}  // namespace
}  // namespace talvo::testing
