#pragma once

#include "localization/locale.h"

#include <QWidget>

#include <vector>

namespace talvo {

class TalvoButton;
class TalvoSettingsRow;

// The language page ("/changeLanguage"): one row per supported language; the choice is stored
// only when the student saves it.
class LanguageSetting final : public QWidget {
  Q_OBJECT

 public:
  explicit LanguageSetting(QWidget* parent = nullptr);

  const Locale& selected() const { return selected_; }
  const std::vector<TalvoSettingsRow*>& rows() const { return rows_; }
  TalvoButton* saveButton() const { return save_; }

  // Stores the selected language and closes the page.
  void _save();

 private:
  void select(const Locale& locale);
  void rebuildRows();

  Locale selected_;
  QWidget* groupHolder_ = nullptr;
  std::vector<TalvoSettingsRow*> rows_;
  TalvoButton* save_ = nullptr;
};

}  // namespace talvo
