#pragma once

#include "utils/listener_list.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace talvo {

class Locale;
class TalvoSettingsGroup;
class TalvoSettingsRow;

// The settings page ("/settingsScreen"): the app language, a manual update check while an
// update gate lies above the page, and the app version.
class SettingScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit SettingScreen(QWidget* parent = nullptr);
  ~SettingScreen() override;

  TalvoSettingsRow* languageRow() const { return language_; }
  // Null when no update scope lies above the page.
  TalvoSettingsRow* updateRow() const { return update_; }
  TalvoSettingsRow* versionRow() const { return version_; }

  // The fixed name of a language code ("English", "Arabic", else "Unknown").
  static QString languageName(const Locale& locale);
  // The bar message after a manual check, in `languageCode`; none when the gate answers.
  enum class CheckOutcome { failed, none };
  static QString checkMessage(CheckOutcome outcome, const QString& languageCode);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  QCoro::Task<void> _checkForUpdates();

  QWidget* groupBox_ = nullptr;
  TalvoSettingsGroup* group_ = nullptr;
  TalvoSettingsRow* language_ = nullptr;
  TalvoSettingsRow* update_ = nullptr;
  TalvoSettingsRow* version_ = nullptr;
  Subscription languageState_;
  bool rebuilding_ = false;
};

}  // namespace talvo
