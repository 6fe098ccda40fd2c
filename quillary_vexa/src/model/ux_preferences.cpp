/*
 * Keeps reader preferences in memory and mirrors them to a store as one JSON document. A load
 * turns the stored JSON into a Document through the reader helpers and adopts it in one step if
 * nothing threw; a change edits the members, then _save notifies listeners and queues a snapshot
 * built by toMap. Writes are chained, so they reach the store in the order of the changes. The
 * load and write coroutines share a Lifetime flag with the object, which tells them after a wait
 * whether it may still be touched. load() must have ended without failure before a change is
 * persisted.
 */
#include "model/ux_preferences.h"

#include "utils/exceptions.h"
#include "utils/json.h"
#include "utils/text.h"
#include "utils/with_timeout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

namespace quillary_vexa {

namespace {

using talvo::Json;

constexpr std::chrono::milliseconds kLoadTimeout{2000};

// During a load the exception is caught by _load and ends up in lastError_; from rememberPaper or
// togglePaperFavorite it reaches the caller.
[[noreturn]] void formatFailure(const char* message) {
  throw talvo::FormatException(QString::fromLatin1(message));
}

// The pointer leads into `object` and is good only while that value lives unchanged. Null means
// the key is missing; a key holding JSON null gives a non-null pointer, so callers test the type
// as well.
const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// The JSON library keeps unsigned and signed integers as separate kinds, hence two range checks.
// 4294967295 passes, while 4294967296, -1 and the float 255.0 do not.
bool isColorValue(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= 0xFFFFFFFFull;
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    return number >= 0 && number <= 0xFFFFFFFFll;
  }
  return false;
}

// A missing key or null takes the default; anything but a finite number in range fails.
double readRanged(const Json& object, const char* key, double low, double high, double fallback) {
  const Json* value = member(object, key);
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_number()) formatFailure("Invalid tool preference");
  const double number = value->get<double>();
  // Both bounds are inclusive: a width of 0.5 or 40 passes, 40.5 fails.
  if (!std::isfinite(number) || number < low || number > high) {
    formatFailure("Invalid tool preference");
  }
  return number;
}

// More lenient than readRanged: a wrong type or an unknown name gives the fallback, so an
// unrecognised shape does not fail the whole load.
template <typename E>
E readName(const Json& object, const char* key, E fallback) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return fallback;
  return quillaryFromName<E>(value->get_ref<const std::string&>()).value_or(fallback);
}

// A missing key, null, the number 1 or the string "true" all count as false, without failing.
bool isTrue(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

bool isStickerId(const QString& id) {
  return !id.isEmpty() && id.size() <= kQuillaryStickerIdLimit;
}

// The paper's canonical text, which is both its identity and its deep copy.
std::string paperText(const Json& paper) {
  talvo::asObject(paper, "paper");
  std::string text = talvo::writeJson(paper);
  // Runs on load as well as on a change, so one stored paper over the limit makes the whole load
  // fail.
  if (talvo::utf16Length(text) > kQuillaryPaperTextLimit)
    formatFailure("Paper preference too large");
  return text;
}

// Unusable and repeated ids are dropped before the limit is applied, so they take no place. With a
// limit of 12, a list of 3 numbers followed by 12 distinct ids keeps all 12 ids.
QStringList readStickers(const Json& document, const char* key, int limit) {
  QStringList ids;
  const Json* list = member(document, key);
  if (list == nullptr || !list->is_array()) return ids;
  for (const Json& element : *list) {
    if (!element.is_string()) continue;
    const QString id = QString::fromStdString(element.get_ref<const std::string&>());
    if (isStickerId(id) && !ids.contains(id)) ids.append(id);
  }
  if (ids.size() > limit) ids.resize(limit);
  return ids;
}

// Here the limit counts stored elements, not accepted ones. With a limit of 6, two non-objects
// among the first six leave at most four papers, and the seventh element is not looked at.
std::vector<std::string> readPapers(const Json& document, const char* key, int limit) {
  std::vector<std::string> papers;
  const Json* list = member(document, key);
  if (list == nullptr || !list->is_array()) return papers;
  const std::size_t looked = std::min<std::size_t>(list->size(), static_cast<std::size_t>(limit));
  for (std::size_t i = 0; i < looked; ++i) {
    const Json& element = (*list)[i];
    if (element.is_object()) papers.push_back(paperText(element));
  }
  return papers;
}

// Accepts 1 and 1.0, since a store may hand numbers back as floats; the string "1" is refused.
bool isVersionOne(const Json& document) {
  const Json* version = member(document, "version");
  if (version == nullptr) return false;
  if (version->is_number_float()) return version->get<double>() == 1.0;
  return talvo::isJsonInteger(*version) && version->get<std::int64_t>() == 1;
}

// Parsing the texts anew gives the caller values that share nothing with the stored lists.
Json paperList(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const std::string& text : texts) list.push_back(talvo::parseJson(text));
  return list;
}

Json stickerList(const QStringList& ids) {
  Json list = Json::array();
  for (const QString& id : ids) list.push_back(id.toStdString());
  return list;
}

// Removing equal entries first keeps the list free of a second copy of `value`. With a limit of 6
// and six entries, a new value makes seven and the last is cut; a value already present merely
// moves to the front and nothing is lost.
template <typename T>
void moveToFront(std::vector<T>& list, T value, int limit) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
  list.insert(list.begin(), std::move(value));
  if (list.size() > static_cast<std::size_t>(limit)) list.resize(limit);
}

}  // namespace

// The keys and value types must match what decodeToolStyle reads. rememberStyle also compares two
// of these encodings, so a field left out here would make a change to it go unnoticed and unsaved.
Json encodeToolStyle(const QuillaryToolStyle& style) {
  Json object = Json::object();
  object["color"] = static_cast<std::uint64_t>(style.color);
  object["width"] = style.width;
  object["shape"] = quillaryName(style.shape);
  object["tapePattern"] = quillaryName(style.tapePattern);
  object["selectionMode"] = quillaryName(style.selectionMode);
  object["eraserMode"] = quillaryName(style.eraserMode);
  object["eraserRadius"] = style.eraserRadius;
  object["constrainShape"] = style.constrainShape;
  object["strokePattern"] = quillaryName(style.strokePattern);
  object["markerOpacity"] = style.markerOpacity;
  return object;
}

// The colour is the one required key. The number ranges are those of the style in general; the
// width may reach 40 here whatever the tool.
QuillaryToolStyle decodeToolStyle(const Json& object) {
  const Json* color = member(object, "color");
  if (color == nullptr || !isColorValue(*color)) formatFailure("Invalid tool color");
  QuillaryToolStyle style;
  // isColorValue has already ruled out negative and oversized numbers, so the casts lose nothing.
  // The mask forces full alpha: 0x00FF0000 becomes 0xFFFF0000.
  style.color = static_cast<quint32>(color->get<std::uint64_t>()) | 0xFF000000u;
  style.width = readRanged(object, "width", 0.5, 40, 2);
  style.markerOpacity = readRanged(object, "markerOpacity", 0.05, 1, 0.45);
  style.eraserRadius = readRanged(object, "eraserRadius", 2, 64, 8);
  style.shape = readName(object, "shape", QuillaryShape::rectangle);
  style.tapePattern = readName(object, "tapePattern", QuillaryTapePattern::plain);
  style.selectionMode = readName(object, "selectionMode", QuillarySelectionMode::box);
  style.eraserMode = readName(object, "eraserMode", QuillaryEraserMode::wholeStroke);
  style.strokePattern = readName(object, "strokePattern", QuillaryStrokePattern::solid);
  style.constrainShape = isTrue(object, "constrainShape");
  return style;
}

// What a stored document holds, read in full before any of it is adopted.
struct QuillaryUxPreferences::Document {
  std::vector<QuillaryToolFavorite> favorites;
  std::map<QuillaryTool, QuillaryToolStyle> styles;
  QStringList recentStickers;
  QStringList favoriteStickers;
  std::vector<std::string> recentPapers;
  std::vector<std::string> favoritePapers;
  QuillaryDockPosition dock = QuillaryDockPosition::bottom;
  bool stylusOnly = false;
};

namespace {

// Elements without a known tool name or a style object are skipped, yet still count towards the
// eight looked at. A style object that decodeToolStyle refuses is not skipped: its exception fails
// the load.
std::vector<QuillaryToolFavorite> readFavorites(const Json& document) {
  std::vector<QuillaryToolFavorite> favorites;
  const Json* list = member(document, "favorites");
  if (list == nullptr || !list->is_array()) return favorites;
  const std::size_t looked = std::min<std::size_t>(list->size(), kQuillaryFavoriteLimit);
  for (std::size_t i = 0; i < looked; ++i) {
    const Json& element = (*list)[i];
    if (!element.is_object()) continue;
    const Json* style = member(element, "style");
    const Json* toolName = member(element, "tool");
    if (style == nullptr || !style->is_object() || toolName == nullptr || !toolName->is_string()) {
      continue;
    }
    const auto tool = quillaryFromName<QuillaryTool>(toolName->get_ref<const std::string&>());
    if (!tool) continue;
    favorites.push_back(QuillaryToolFavorite{*tool, decodeToolStyle(*style)});
  }
  return favorites;
}

std::map<QuillaryTool, QuillaryToolStyle> readStyles(const Json& document) {
  std::map<QuillaryTool, QuillaryToolStyle> styles;
  const Json* object = member(document, "styles");
  if (object == nullptr || !object->is_object()) return styles;
  // Walks the known tools rather than the stored keys, so entries for unknown names are ignored
  // and will be absent from the next document written.
  for (QuillaryTool tool : quillaryValues<QuillaryTool>()) {
    const Json* style = member(*object, quillaryName(tool));
    if (style != nullptr && style->is_object()) styles[tool] = decodeToolStyle(*style);
  }
  return styles;
}

}  // namespace

QuillaryUxPreferences::QuillaryUxPreferences(std::shared_ptr<QuillaryUxStore> store,
                                             talvo::TimerFactory& timers)
    : store_(std::move(store)), timers_(&timers) {}

// Coroutines still waiting hold their own reference to the Lifetime, so they can read this flag
// after the object is gone.
QuillaryUxPreferences::~QuillaryUxPreferences() { lifetime_->disposed = true; }

// Later changes still alter the members, but _save returns at once, without notifying or writing.
void QuillaryUxPreferences::dispose() {
  lifetime_->disposed = true;
  ChangeNotifier::dispose();
}

// The task is kept after it completes, so further calls return the same result instead of reading
// the store again; retrySave is what clears it.
talvo::SharedTask<void> QuillaryUxPreferences::load() {
  if (!loading_.isValid()) loading_ = talvo::SharedTask<void>(_load());
  return loading_;
}

talvo::SharedTask<void> QuillaryUxPreferences::retrySave() {
  // Dropping the finished task lets load() start a new one. loadFailed_ stays true until that load
  // ends, which keeps _save from writing meanwhile.
  if (loadFailed_) {
    loading_ = talvo::SharedTask<void>();
    return load();
  }
  _save();
  // This is the write just queued, or the earlier chain if _save had nothing to write to or the
  // first load is still running.
  return saveChain_;
}

QCoro::Task<void> QuillaryUxPreferences::_load() {
  // The object may be destroyed while the read is awaited, so what is needed across the wait is
  // copied to locals.
  const std::shared_ptr<Lifetime> lifetime = lifetime_;
  const std::shared_ptr<QuillaryUxStore> store = store_;
  talvo::TimerFactory& timers = *timers_;
  std::optional<Json> stored;
  std::exception_ptr failure;
  try {
    // Without a store (no signed-in member) the preferences live in memory: nothing is read.
    if (store) {
      // The time-out counts from the call of read; a later answer is ignored.
      QCoro::Task<std::optional<Json>> reading = store->read();
      QCoro::Task<std::optional<Json>> waiting =
          talvo::withTimeout<std::optional<Json>>(std::move(reading), kLoadTimeout, timers);
      stored = co_await std::move(waiting);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // No member may be touched between the wait and this check.
  if (lifetime->disposed) co_return;
  // An empty answer is no failure: the current values stay and later changes can be written.
  if (!failure && stored) {
    try {
      adopt(readDocument(*stored));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The flags are set before listeners run, so a change made from a listener already meets the new
  // state. Notifying comes last because a listener may destroy this object.
  firstLoadEnded_ = true;
  loadFailed_ = failure != nullptr;
  lastError_ = failure;
  notifyListeners();
}

// Structural errors, a bad colour or number and an oversized paper throw; other odd values fall
// back or are skipped. As a throw sets loadFailed_, a document that cannot be read is not
// overwritten by the next change.
QuillaryUxPreferences::Document QuillaryUxPreferences::readDocument(const Json& stored) {
  if (!stored.is_object()) formatFailure(kQuillaryUxInvalidDocument);
  if (!isVersionOne(stored)) formatFailure("Unsupported preferences");
  Document document;
  document.favorites = readFavorites(stored);
  document.styles = readStyles(stored);
  document.recentStickers = readStickers(stored, "recentStickers", kQuillaryRecentStickerLimit);
  document.favoriteStickers =
      readStickers(stored, "favoriteStickers", kQuillaryFavoriteStickerLimit);
  document.recentPapers = readPapers(stored, "recentPapers", kQuillaryRecentPaperLimit);
  document.favoritePapers = readPapers(stored, "favoritePapers", kQuillaryFavoritePaperLimit);
  const Json* dock = member(stored, "dock");
  // Any value other than the exact string "top" means bottom.
  const bool top =
      dock != nullptr && dock->is_string() && dock->get_ref<const std::string&>() == "top";
  document.dock = top ? QuillaryDockPosition::top : QuillaryDockPosition::bottom;
  document.stylusOnly = isTrue(stored, "stylusOnly");
  return document;
}

// Replaces the whole in-memory state, including changes made while the load was running.
void QuillaryUxPreferences::adopt(Document document) {
  favorites_ = std::move(document.favorites);
  styles_ = std::move(document.styles);
  recentStickers_ = std::move(document.recentStickers);
  favoriteStickers_ = std::move(document.favoriteStickers);
  recentPapers_ = std::move(document.recentPapers);
  favoritePapers_ = std::move(document.favoritePapers);
  dock_ = document.dock;
  stylusOnly_ = document.stylusOnly;
}

void QuillaryUxPreferences::_save() {
  const std::shared_ptr<Lifetime> lifetime = lifetime_;
  if (lifetime->disposed) return;
  // Listeners hear of the change before it is written. One of them may dispose or destroy this
  // object, so the check after it uses the local `lifetime` and not a member.
  notifyListeners();
  if (lifetime->disposed) return;
  // Before the first load has ended the in-memory document is not the stored one; writing it
  // would replace what the load is about to bring.
  if (loadFailed_ || !firstLoadEnded_ || !store_) return;
  // A snapshot taken now: later changes do not alter a write that is still queued. Shared
  // ownership keeps it alive while the store works on it.
  auto document = std::make_shared<const Json>(toMap());
  // Each new write waits for the one before it, so an older document cannot land on top of a newer
  // one.
  saveChain_ = talvo::SharedTask<void>(writeAfter(saveChain_, lifetime, this, store_, document));
}

// Static, with `self` as a plain pointer, so that nothing reaches the object before the lifetime
// check. A queued write still goes to the store after disposal; just the reporting is left out.
QCoro::Task<void> QuillaryUxPreferences::writeAfter(talvo::SharedTask<void> previous,
                                                    std::shared_ptr<Lifetime> lifetime,
                                                    QuillaryUxPreferences* self,
                                                    std::shared_ptr<QuillaryUxStore> store,
                                                    std::shared_ptr<const Json> document) {
  co_await previous;  // never fails
  std::exception_ptr failure;
  try {
    QCoro::Task<void> writing = store->write(*document);
    co_await std::move(writing);
  } catch (...) {
    // Catching here is what keeps the chain usable: a failed write is recorded and the next one
    // still runs.
    failure = std::current_exception();
  }
  if (lifetime->disposed) co_return;
  // A null `failure` clears the error of an earlier write.
  self->lastError_ = failure;
  self->notifyListeners();
}

// Must stay in step with readDocument: a key written here but not read there is lost at the next
// load. Tools without a remembered style get no entry.
Json QuillaryUxPreferences::toMap() const {
  Json document = Json::object();
  document["version"] = 1;
  Json favorites = Json::array();
  for (const QuillaryToolFavorite& favorite : favorites_) {
    Json entry = Json::object();
    entry["tool"] = quillaryName(favorite.tool);
    entry["style"] = encodeToolStyle(favorite.style);
    favorites.push_back(std::move(entry));
  }
  document["favorites"] = std::move(favorites);
  Json styles = Json::object();
  for (const auto& [tool, style] : styles_) styles[quillaryName(tool)] = encodeToolStyle(style);
  document["styles"] = std::move(styles);
  document["recentStickers"] = stickerList(recentStickers_);
  document["favoriteStickers"] = stickerList(favoriteStickers_);
  document["recentPapers"] = paperList(recentPapers_);
  document["dock"] = quillaryName(dock_);
  document["stylusOnly"] = stylusOnly_;
  document["favoritePapers"] = paperList(favoritePapers_);
  return document;
}

std::vector<Json> QuillaryUxPreferences::recentPapers() const {
  const Json list = paperList(recentPapers_);
  return std::vector<Json>(list.begin(), list.end());
}

std::vector<Json> QuillaryUxPreferences::favoritePapers() const {
  const Json list = paperList(favoritePapers_);
  return std::vector<Json>(list.begin(), list.end());
}

// Compares texts without the size check of paperText, so an oversized paper gives false instead of
// an exception.
bool QuillaryUxPreferences::isFavoritePaper(const Json& paper) const {
  if (!paper.is_object()) return false;
  std::string text;
  try {
    text = talvo::writeJson(paper);
  } catch (const talvo::Exception&) {
    return false;  // not writable, so never stored
  }
  return std::find(favoritePapers_.begin(), favoritePapers_.end(), text) != favoritePapers_.end();
}

void QuillaryUxPreferences::rememberStyle(QuillaryTool tool, const QuillaryToolStyle& style) {
  const auto stored = styles_.find(tool);
  // An unchanged style ends here, with no notification and no write.
  if (stored != styles_.end() && encodeToolStyle(stored->second) == encodeToolStyle(style)) return;
  validateToolStyle(style);
  styles_[tool] = style;
  _save();
}

void QuillaryUxPreferences::rememberPaper(const Json& paper) {
  // paperText runs before the list is touched, so a refused paper leaves it unchanged.
  moveToFront(recentPapers_, paperText(paper), kQuillaryRecentPaperLimit);
  _save();
}

void QuillaryUxPreferences::togglePaperFavorite(const Json& paper) {
  if (isFavoritePaper(paper)) {
    const std::string text = talvo::writeJson(paper);
    favoritePapers_.erase(std::remove(favoritePapers_.begin(), favoritePapers_.end(), text),
                          favoritePapers_.end());
  } else if (favoritePapers_.size() < static_cast<std::size_t>(kQuillaryFavoritePaperLimit)) {
    favoritePapers_.push_back(paperText(paper));
  }
  _save();
}

void QuillaryUxPreferences::useSticker(const QString& id) {
  if (!isStickerId(id)) return;
  // Removing first avoids a duplicate and makes a reused sticker the most recent. With twelve ids
  // stored, a new one makes thirteen and the oldest is cut.
  recentStickers_.removeAll(id);
  recentStickers_.prepend(id);
  if (recentStickers_.size() > kQuillaryRecentStickerLimit) {
    recentStickers_.resize(kQuillaryRecentStickerLimit);
  }
  _save();
}

void QuillaryUxPreferences::toggleStickerFavorite(const QString& id) {
  if (!isStickerId(id)) return;
  if (favoriteStickers_.contains(id)) {
    favoriteStickers_.removeAll(id);
  } else if (favoriteStickers_.size() < kQuillaryFavoriteStickerLimit) {
    favoriteStickers_.append(id);
  }
  _save();
}

// Validation comes first, so an invalid style throws even when the list is full. A full list or an
// equal signature returns without notifying.
void QuillaryUxPreferences::addFavorite(const QuillaryToolFavorite& favorite) {
  validateToolStyle(favorite.style);
  if (favorites_.size() >= static_cast<std::size_t>(kQuillaryFavoriteLimit)) return;
  const QString signature = favorite.signature();
  for (const QuillaryToolFavorite& existing : favorites_) {
    if (existing.signature() == signature) return;
  }
  favorites_.push_back(favorite);
  _save();
}

void QuillaryUxPreferences::removeFavorite(int index) {
  if (index < 0 || index >= static_cast<int>(favorites_.size())) return;
  favorites_.erase(favorites_.begin() + index);
  _save();
}

// `target` is the final position, counted after the removal. In a list of three, index 0 with step
// 2 gives target 2: the erase leaves two entries and the insert at 2 puts the moved one last.
// Moves past either end are ignored, not clamped.
void QuillaryUxPreferences::moveFavorite(int index, int step) {
  const int count = static_cast<int>(favorites_.size());
  const int target = index + step;
  if (index < 0 || index >= count || target < 0 || target >= count) return;
  QuillaryToolFavorite moved = favorites_[index];
  favorites_.erase(favorites_.begin() + index);
  favorites_.insert(favorites_.begin() + target, std::move(moved));
  _save();
}

void QuillaryUxPreferences::setDock(QuillaryDockPosition dock) {
  if (dock_ == dock) return;
  dock_ = dock;
  _save();
}

void QuillaryUxPreferences::setStylusOnly(bool stylusOnly) {
  if (stylusOnly_ == stylusOnly) return;
  stylusOnly_ = stylusOnly;
  _save();
}

}  // namespace quillary_vexa
