#pragma once

#include "chrome/editor_chrome.h"
#include "model/stickers.h"
#include "utils/listener_list.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QStackedLayout;
class QToolButton;

namespace vexa::ui {
class LazyListView;
}

namespace quillary_vexa {

class QuillaryUxPreferences;

// The sections of the picker's chips.
inline constexpr const char* kQuillaryStickerSectionAll = "all";
inline constexpr const char* kQuillaryStickerSectionRecent = "recent";
inline constexpr const char* kQuillaryStickerSectionFavorites = "favorites";

// The panel in which the student finds a sticker: the packs of the built-in catalog, a search
// by pack and sticker name, the account's recent and favourite stickers, and favourite marks.
// It fills what its host gives it, never inserts anything and never writes the recent list:
// a tap hands the sticker to `onSelected`; the host closes its sheet, inserts, and then records
// the sticker with QuillaryUxPreferences::useSticker.
class QuillaryStickerPicker : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    std::function<void(const QuillarySticker&)> onSelected{};
    std::function<void()> onClose{};
    QuillaryChromeConfiguration configuration{};
    // Recent and favourite ids; the picker listens to it. Must outlive the picker or be replaced.
    QuillaryUxPreferences* uxPreferences = nullptr;
  };

  // Below this height the picker shows no header.
  static constexpr int kHeaderMinHeight = 210;
  // A press held this long toggles the sticker's favourite instead of choosing it.
  static constexpr int kLongPressMs = 500;

  explicit QuillaryStickerPicker(Inputs inputs, QWidget* parent = nullptr);
  ~QuillaryStickerPicker() override;

  // New inputs from the host; the subscription moves to another QuillaryUxPreferences.
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }

  // State: "all", "recent" or "favorites"; the open pack's id; the trimmed, lower-case query.
  const QString& section() const { return _section; }
  const std::optional<QString>& openPackId() const { return _openPack; }
  const QString& query() const { return _query; }

  // What the chips, pack entries, back button and search field do.
  void chooseSection(const QString& key);
  void openPack(const QString& packId);
  void closePack();
  void setSearchText(const QString& text);

  // Derived on every rebuild (see below); exposed for the host's tests and the benchmarks.
  std::vector<QuillaryStickerPack> visiblePacks() const;
  std::vector<QuillarySticker> displayedStickers() const;
  // True when the grid shows the displayed stickers, false for the pack list.
  bool showsGrid() const;
  // The text shown instead of the content, or empty when the content is shown.
  QString emptyText() const;
  // The grid or the pack list in use (built lazily, one widget per visible row).
  vexa::ui::LazyListView* content() const;

  // A pack or sticker name as shown: through the reader strings of the configuration's locale.
  QString displayedName(const QString& name) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void subscribe();
  void rebuild();
  void scheduleRebuild();
  void rebuildHeader();
  void updateHeaderVisibility();
  QWidget* buildGridCell(int index, QWidget* parent);
  QWidget* buildPackEntry(int index, QWidget* parent);
  QWidget* buildThumbnail(const QuillarySticker& sticker, bool grid, QWidget* parent);
  void toggleFavorite(const QString& id);
  QColor foreground() const;
  QColor surface() const;
  QuillaryStrings strings() const;
  bool localeChanged() const;

  Inputs inputs_;
  QuillaryChromeConfiguration configuration_;
  talvo::Subscription listener_;

  QString _section = QString::fromLatin1(kQuillaryStickerSectionAll);
  std::optional<QString> _openPack;
  QString _query;

  // Kept between rebuilds: what the content shows and its key (open pack and query).
  std::vector<QuillarySticker> shown_;
  std::vector<QuillaryStickerPack> packs_;
  QString contentKey_;
  bool contentIsGrid_ = false;
  bool rebuildPending_ = false;

  QWidget* header_ = nullptr;
  QLineEdit* _search = nullptr;
  QWidget* searchIcon_ = nullptr;
  QToolButton* clear_ = nullptr;
  QWidget* chips_ = nullptr;
  QStackedLayout* body_ = nullptr;
  QLabel* empty_ = nullptr;
  vexa::ui::LazyListView* grid_ = nullptr;
  vexa::ui::LazyListView* list_ = nullptr;
};

}  // namespace quillary_vexa
