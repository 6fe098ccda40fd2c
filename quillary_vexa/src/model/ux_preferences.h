#pragma once

#include "model/tool_types.h"
#include "model/ux_store.h"
#include "utils/change_notifier.h"
#include "utils/clock.h"
#include "utils/shared_task.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace talvo {
using Json = nlohmann::ordered_json;
}

namespace quillary_vexa {

// List limits of the stored document.
inline constexpr int kQuillaryFavoriteLimit = 8;
inline constexpr int kQuillaryRecentStickerLimit = 12;
inline constexpr int kQuillaryFavoriteStickerLimit = 64;
inline constexpr int kQuillaryRecentPaperLimit = 6;
inline constexpr int kQuillaryFavoritePaperLimit = 8;
// A paper preference's JSON text and a sticker id, in UTF-16 code units.
inline constexpr qsizetype kQuillaryPaperTextLimit = 4096;
inline constexpr qsizetype kQuillaryStickerIdLimit = 200;

// A style as stored: "color" (ARGB integer), "width", "shape", "tapePattern", "selectionMode",
// "eraserMode", "eraserRadius", "constrainShape", "strokePattern", "markerOpacity".
talvo::Json encodeToolStyle(const QuillaryToolStyle& style);
// Missing keys take their defaults; the colour becomes opaque. Throws
// talvo::FormatException("Invalid tool color") or ("Invalid tool preference").
QuillaryToolStyle decodeToolStyle(const talvo::Json& object);

// One account's reader choices that outlive an editor. Every change applies in memory at once
// and writes the whole document after the previous write; nothing is written before the
// first load has ended, nor after a failed load until `retrySave` loads again.
class QuillaryUxPreferences : public talvo::ChangeNotifier {
 public:
  // `timers` runs the load's time-out and must outlive a running load.
  explicit QuillaryUxPreferences(std::shared_ptr<QuillaryUxStore> store,
                                 talvo::TimerFactory& timers = talvo::systemTimerFactory());
  ~QuillaryUxPreferences() override;

  // The one shared load; it never fails (see loadFailed and lastError).
  talvo::SharedTask<void> load();
  // Reloads after a failed load; otherwise writes the document again. Completes when done.
  talvo::SharedTask<void> retrySave();

  std::vector<QuillaryToolFavorite> favorites() const { return favorites_; }
  std::map<QuillaryTool, QuillaryToolStyle> styles() const { return styles_; }
  QStringList recentStickers() const { return recentStickers_; }
  QStringList favoriteStickers() const { return favoriteStickers_; }
  // Copies; two papers are the same paper when their JSON texts are equal.
  std::vector<talvo::Json> recentPapers() const;
  std::vector<talvo::Json> favoritePapers() const;
  bool isFavoritePaper(const talvo::Json& paper) const;
  QuillaryDockPosition dock() const { return dock_; }
  bool stylusOnly() const { return stylusOnly_; }
  bool loadFailed() const { return loadFailed_; }
  bool disposed() const { return lifetime_->disposed; }
  // The last load or write failure; none after a successful load or write.
  std::exception_ptr lastError() const { return lastError_; }

  // Throws talvo::ArgumentError("Invalid tool style") and changes nothing for an invalid one.
  void rememberStyle(QuillaryTool tool, const QuillaryToolStyle& style);
  // Both throw talvo::FormatException("Paper preference too large") before changing anything.
  void rememberPaper(const talvo::Json& paper);
  void togglePaperFavorite(const talvo::Json& paper);
  void useSticker(const QString& id);
  void toggleStickerFavorite(const QString& id);
  // Throws talvo::ArgumentError("Invalid tool style") for an invalid one.
  void addFavorite(const QuillaryToolFavorite& favorite);
  void removeFavorite(int index);
  void moveFavorite(int index, int step);
  void setDock(QuillaryDockPosition dock);
  void setStylusOnly(bool stylusOnly);

  // The document as it is written now.
  talvo::Json toMap() const;

  void dispose();

 private:
  struct Lifetime {
    bool disposed = false;
  };
  struct Document;

  QCoro::Task<void> _load();
  void _save();
  // Throws the format error that fails a load.
  static Document readDocument(const talvo::Json& stored);
  void adopt(Document document);
  static QCoro::Task<void> writeAfter(talvo::SharedTask<void> previous,
                                      std::shared_ptr<Lifetime> lifetime,
                                      QuillaryUxPreferences* self,
                                      std::shared_ptr<QuillaryUxStore> store,
                                      std::shared_ptr<const talvo::Json> document);

  std::shared_ptr<QuillaryUxStore> store_;
  talvo::TimerFactory* timers_;
  std::shared_ptr<Lifetime> lifetime_ = std::make_shared<Lifetime>();

  std::vector<QuillaryToolFavorite> favorites_;
  std::map<QuillaryTool, QuillaryToolStyle> styles_;
  QStringList recentStickers_;
  QStringList favoriteStickers_;
  // Canonical JSON texts: the identity of a paper and its own deep copy.
  std::vector<std::string> recentPapers_;
  std::vector<std::string> favoritePapers_;
  QuillaryDockPosition dock_ = QuillaryDockPosition::bottom;
  bool stylusOnly_ = false;

  bool loadFailed_ = false;
  bool firstLoadEnded_ = false;
  talvo::SharedTask<void> loading_;
  talvo::SharedTask<void> saveChain_ = talvo::SharedTask<void>::completed();
  std::exception_ptr lastError_;
};

}  // namespace quillary_vexa
