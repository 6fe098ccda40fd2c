/*
 * Loads a scene that arrives whole or as numbered batches, and joins the batches into one scene.
 * load takes each batch in index order, either from the batches held by an earlier scene or by
 * asking the engine, and passes it first to Batches::target and then to Batches::add; finish
 * builds the result. Order matters because a batch may extend or be clipped by the item before it.
 * Once the token and count are valid, the engine's batches are released whether joining succeeds
 * or fails.
 */
#include "windows/scene.h"

#include "windows/scene_values.h"

#include <algorithm>

namespace quillary_vexa {

using vexa::EncodableMap;
using vexa::EncodableValue;
using namespace scene_values;

namespace {

// The token of a format-2 reply, or none when the reply is not one.
std::optional<std::string> batchToken(const EncodableValue& reply) {
  const auto* map = std::get_if<EncodableMap>(&reply);
  if (!map) return std::nullopt;
  const std::optional<int64_t> version = integerOf(field(*map, "formatVersion"));
  if (!version || *version != 2) return std::nullopt;
  const auto* token = fieldAs<std::string>(*map, "batchToken");
  // An empty string marks a format-2 reply with a bad token, distinct from none for another
  // format: load refuses it, and release has nothing to name.
  if (!token || token->empty() || token->size() > 96) return std::string();
  return *token;
}

EncodableValue releaseArgument(const std::string& token) {
  EncodableMap argument;
  argument[EncodableValue("token")] = EncodableValue(token);
  return EncodableValue(std::move(argument));
}

// Swallowing the error keeps a failed release from replacing the scene or the earlier error that
// load is about to report. The arguments are taken by value so they live in the coroutine across
// the wait.
QCoro::Task<void> releaseBatches(QuillaryNativeCommand native, std::string token) {
  try {
    std::string method = "releaseSceneBatches";
    EncodableValue argument = releaseArgument(token);
    co_await native(std::move(method), std::move(argument));
  } catch (...) {
    // The engine drops leftover batches on close and suspension as well.
  }
}

bool samePaint(const WindowsScenePath& a, const WindowsScenePath& b) {
  return a.paint == b.paint;
}

// The batches the engine says are unchanged since an earlier announcement of the page: the
// earlier token, the revision of this set, and runs of (first index here, first index there,
// count) in increasing order.
struct SceneReuse {
  std::string token;
  // Held batches store no revision of their own, so load passes this one to Batches::target for
  // them.
  int64_t revision = 0;
  std::vector<int32_t> ranges;
};

// The "reuse" key of an announcement of `count` batches, or none when it has none. Throws the
// announcement's format error when it is malformed.
std::optional<SceneReuse> sceneReuseOf(const EncodableMap& announcement, int64_t count) {
  const EncodableValue* value = field(announcement, "reuse");
  if (!value) return std::nullopt;
  const auto* map = std::get_if<EncodableMap>(value);
  const auto* token = map ? fieldAs<std::string>(*map, "token") : nullptr;
  const std::optional<int64_t> revision = map ? integerOf(field(*map, "revision")) : std::nullopt;
  const auto* ranges = map ? fieldAs<std::vector<int32_t>>(*map, "ranges") : nullptr;
  if (!token || token->empty() || token->size() > 96 || !revision || *revision < 0 || !ranges ||
      ranges->empty() || ranges->size() % 3 != 0) {
    formatError("Invalid native scene batches");
  }
  // With 10 batches, the runs 0, 0, 4 and 6, 5, 2 take batches 0..3 from held 0..3 and batches
  // 6..7 from held 5..6; next goes to 4 and then 8. Only the indices of the new set must increase.
  // The upper end of the held indices is checked in reusedBatches, where the held set is known.
  int64_t next = 0;
  for (std::size_t i = 0; i < ranges->size(); i += 3) {
    const int64_t first = (*ranges)[i];
    const int64_t from = (*ranges)[i + 1];
    const int64_t length = (*ranges)[i + 2];
    if (first < next || from < 0 || length < 1 || first + length > count) {
      formatError("Invalid native scene batches");
    }
    next = first + length;
  }
  return SceneReuse{*token, *revision, *ranges};
}

// For each batch of the set, the held batch to take instead of fetching it, or null. All null
// unless `held` is the announcement the reuse names and holds every batch it names.
std::vector<std::shared_ptr<const WindowsSceneBatch>> reusedBatches(
    const std::optional<SceneReuse>& reuse, const WindowsHeldBatchesPtr& held, int64_t count) {
  std::vector<std::shared_ptr<const WindowsSceneBatch>> taken(static_cast<std::size_t>(count));
  // A different token is no error; it just means that everything is fetched.
  if (!reuse || !held || held->token != reuse->token) return taken;
  for (std::size_t i = 0; i < reuse->ranges.size(); i += 3) {
    const std::size_t first = std::size_t(reuse->ranges[i]);
    const std::size_t from = std::size_t(reuse->ranges[i + 1]);
    const std::size_t length = std::size_t(reuse->ranges[i + 2]);
    for (std::size_t k = 0; k < length; ++k) {
      // One missing batch gives up the whole reuse, and the fresh list drops those already taken.
      // A partly filled list would mix reused batches with a set that can't be reused as
      // announced.
      if (from + k >= held->batches.size() || !held->batches[from + k]) {
        return std::vector<std::shared_ptr<const WindowsSceneBatch>>(std::size_t(count));
      }
      taken[first + k] = held->batches[from + k];
    }
  }
  return taken;
}

}  // namespace

// The scene being joined from batches: collected items, images and boxes, and the target the
// first batch set (or the revision a reuse announced).
class WindowsScene::Batches {
 public:
  explicit Batches(std::optional<int64_t> revision) : revision_(revision) {}
  // Disposes the boxes gathered so far when joining fails. After finish the list is empty, so the
  // boxes of the finished scene are not touched.
  ~Batches() {
    for (const std::unique_ptr<WindowsSceneText>& text : parts_.texts) text->dispose();
  }

  // The first batch sets the target and the later ones must match it. With a reuse, the announced
  // revision wins: if it is 8 and the first batch reports 7, the call falls through to the
  // comparison and fails.
  void target(QSizeF size, int quarterTurns, int64_t revision, bool replaceAnnotations,
              const std::optional<WindowsSelection>& selection) {
    if (!started_) {
      started_ = true;
      parts_.size = size;
      parts_.quarterTurns = quarterTurns;
      parts_.revision = revision_.value_or(revision);
      parts_.replaceAnnotations = replaceAnnotations;
      parts_.selection = selection;
      // Returning here is what lets the first batch bring a selection; the check below refuses one
      // from any later batch.
      if (revision == parts_.revision) return;
    }
    if (size != parts_.size || quarterTurns != parts_.quarterTurns ||
        revision != parts_.revision || replaceAnnotations != parts_.replaceAnnotations ||
        selection) {
      formatError("Scene batch target changed");
    }
  }

  // The batch's paths are copied, so a kept batch stays as it was decoded.
  void add(const WindowsSceneBatch& batch, std::vector<std::unique_ptr<WindowsSceneText>> texts) {
    // A batch goes one of three ways: it extends the last path, is clipped by the last fill, or is
    // appended with its slots shifted. The first two accept only a batch of exactly one path
    // without images or boxes.
    parts_.footprint += batch.footprint;
    const bool single = batch.paths.size() == 1 && batch.images.empty() && texts.empty();
    if (batch.joinPrevious) {
      if (parts_.paths.empty() || !single) {
        disposeAll(texts);
        formatError("Invalid scene footprint continuation");
      }
      WindowsScenePath& last = parts_.paths.back();
      const WindowsScenePath& next = batch.paths.front();
      // Both pieces become one item with one paint, so they must agree in style, and neither may
      // have a clip or transform that would then apply to the other.
      if (last.clip || last.transform || next.clip || next.transform ||
          last.footprintOutline != next.footprintOutline || !samePaint(last, next)) {
        formatError("Scene footprint style changed");
      }
      last.path.addPath(next.path);
      return;
    }
    // This must follow the continuation branch, which still adds to the unmerged path, and come
    // before anything is appended, since finishLast looks only at the last item. The clip taken
    // below is therefore the merged outline.
    finishLast();
    if (batch.clipPriorFootprint) {
      const WindowsScenePath* last = parts_.paths.empty() ? nullptr : &parts_.paths.back();
      if (!last || last->paint.style != WindowsPaintStyle::fill || last->clip || last->transform ||
          !single || batch.paths.front().clip || batch.paths.front().transform) {
        disposeAll(texts);
        formatError("Scene pattern footprint missing");
      }
      WindowsScenePath item;
      item.footprintOutline = batch.paths.front().footprintOutline;
      item.path = batch.paths.front().path;
      item.paint = batch.paths.front().paint;
      // The clip is copied before push_back, which may move the vector's items and leave last
      // dangling.
      item.clip = last->path;
      parts_.paths.push_back(std::move(item));
      return;
    }
    // Slots count within their own batch, so they are shifted by what was there before it. With 5
    // paths already joined, an image at slot 2 moves to slot 7. Both counts must be read before
    // this batch adds its own items.
    const int paths = int(parts_.paths.size());
    const int images = int(parts_.images.size());
    for (const WindowsSceneImage& image : batch.images) {
      parts_.images.push_back(image);
      parts_.images.back().slot += paths;
    }
    for (std::unique_ptr<WindowsSceneText>& text : texts) {
      text->shiftSlots(paths, images);
      parts_.texts.push_back(std::move(text));
    }
    parts_.paths.insert(parts_.paths.end(), batch.paths.begin(), batch.paths.end());
  }

  // The last item has no successor to trigger its merge, so it is merged here. The parts are moved
  // out, so a Batches object can be finished only once. The boxes were already prepared when their
  // batch was decoded.
  std::shared_ptr<WindowsScene> finish(WindowsHeldBatchesPtr held) {
    finishLast();
    std::shared_ptr<WindowsScene> scene(new WindowsScene(std::move(parts_), true));
    parts_.texts.clear();
    scene->held_ = std::move(held);
    return scene;
  }

 private:
  static void disposeAll(std::vector<std::unique_ptr<WindowsSceneText>>& texts) {
    for (const std::unique_ptr<WindowsSceneText>& text : texts) text->dispose();
  }

  // A continued footprint outline is merged once its last continuation is in.
  void finishLast() {
    if (parts_.paths.empty() || !parts_.paths.back().footprintOutline) return;
    WindowsScenePath& last = parts_.paths.back();
    last.path = scene_geometry::mergedOutline(last.path);
    // Clearing the flag keeps a second call from merging the same path again.
    last.footprintOutline = false;
  }

  Parts parts_;
  std::optional<int64_t> revision_;
  bool started_ = false;
};

QCoro::Task<std::shared_ptr<WindowsScene>> WindowsScene::load(EncodableValue reply,
                                                              QuillaryNativeCommand native,
                                                              PrepareFonts prepareFonts,
                                                              WindowsHeldBatchesPtr held) {
  const auto* map = std::get_if<EncodableMap>(&reply);
  const std::optional<int64_t> version =
      map ? integerOf(field(*map, "formatVersion")) : std::nullopt;
  // Anything but format 2 goes to decode, which itself refuses versions other than 1.
  if (!version || *version != 2) {
    WindowsResolvedFontsPtr fonts;
    if (prepareFonts) fonts = co_await prepareFonts(reply);
    co_return decode(reply, std::move(fonts));
  }
  const std::optional<std::string> token = batchToken(reply);
  const std::optional<int64_t> count = integerOf(field(*map, "batchCount"));
  if (!token || token->empty() || !count || *count < 1) {
    formatError("Invalid native scene batches");
  }
  std::optional<SceneReuse> reuse;
  // C++ allows no co_await inside a catch block, so the error is stored, the batches are released,
  // and then it is thrown again. The joining below uses the same pattern.
  std::exception_ptr malformed;
  try {
    reuse = sceneReuseOf(*map, *count);
  } catch (...) {
    malformed = std::current_exception();
  }
  if (malformed) {
    co_await releaseBatches(native, *token);
    std::rethrow_exception(malformed);
  }
  std::vector<std::shared_ptr<const WindowsSceneBatch>> taken = reusedBatches(reuse, held, *count);
  // taken already shares the batches to reuse, so the others needn't be kept alive through the
  // waits below.
  held.reset();
  const bool reusing = std::any_of(taken.begin(), taken.end(), [](const auto& b) { return bool(b); });

  std::exception_ptr failure;
  std::shared_ptr<WindowsScene> result;
  {
    Batches batches(reusing ? std::optional<int64_t>(reuse->revision) : std::nullopt);
    auto kept = std::make_shared<WindowsHeldBatches>();
    kept->token = *token;
    // Entries stay null for batches that aren't kept. A later reuse that names such an entry makes
    // reusedBatches fall back to fetching everything.
    kept->batches.resize(std::size_t(*count));
    // Declared outside the try block so the handler can dispose a batch that was decoded but not
    // yet taken apart.
    std::shared_ptr<WindowsScene> batch;
    try {
      for (int64_t index = 0; index < *count; ++index) {
        // Batches with boxes or a selection are never kept, so a reused one passes neither.
        if (const std::shared_ptr<const WindowsSceneBatch>& same = taken[std::size_t(index)]) {
          batches.target(same->size, same->quarterTurns, reuse->revision, same->replaceAnnotations,
                         std::nullopt);
          batches.add(*same, {});
          kept->batches[std::size_t(index)] = same;
          continue;
        }
        EncodableMap argument;
        argument[EncodableValue("token")] = EncodableValue(*token);
        argument[EncodableValue("index")] = EncodableValue(index);
        std::string method = "sceneBatch";
        EncodableValue request(std::move(argument));
        EncodableValue answer = co_await native(std::move(method), std::move(request));
        const auto* part = std::get_if<EncodableMap>(&answer);
        const auto* partToken = part ? fieldAs<std::string>(*part, "batchToken") : nullptr;
        const std::optional<int64_t> partIndex =
            part ? integerOf(field(*part, "batchIndex")) : std::nullopt;
        const auto* joinPrevious = part ? fieldAs<bool>(*part, "joinPrevious") : nullptr;
        // The answer must repeat the token and index asked for; a missing index compares unequal
        // and is refused too.
        if (!partToken || *partToken != *token || partIndex != index || !joinPrevious) {
          formatError("Native scene batch changed");
        }
        WindowsResolvedFontsPtr fonts;
        if (prepareFonts) fonts = co_await prepareFonts(answer);
        // The answer is also a complete format-1 reply, so each batch has its own dash budget and
        // transport limit.
        batch = decode(answer, std::move(fonts));
        batches.target(batch->size_, batch->quarterTurns_, batch->revision_,
                       batch->replaceAnnotations_, batch->selection_);
        const EncodableValue* clipValue = field(*part, "clipPriorFootprint");
        const auto* clipFlag = clipValue ? std::get_if<bool>(clipValue) : nullptr;
        // A batch can't both extend the previous path and be clipped by it.
        if ((clipValue && !clipFlag) || (clipFlag && *clipFlag && *joinPrevious)) {
          formatError("Invalid scene footprint clip");
        }
        auto decoded = std::make_shared<WindowsSceneBatch>();
        decoded->size = batch->size_;
        decoded->quarterTurns = batch->quarterTurns_;
        decoded->replaceAnnotations = batch->replaceAnnotations_;
        decoded->paths = std::move(batch->paths_);
        decoded->images = std::move(batch->images_);
        decoded->footprint = batch->footprint_;
        decoded->joinPrevious = *joinPrevious;
        decoded->clipPriorFootprint = clipFlag && *clipFlag;
        // Must be read before the boxes are moved out on the next line, or batches with boxes
        // would look keepable.
        const bool keep = batch->texts_.empty() && !batch->selection_;
        std::vector<std::unique_ptr<WindowsSceneText>> texts = std::move(batch->texts_);
        // Emptying the list first means the dispose call below can't reach boxes that now belong
        // to texts.
        batch->texts_.clear();
        batch->dispose();
        batch.reset();
        batches.add(*decoded, std::move(texts));
        if (keep) kept->batches[std::size_t(index)] = std::move(decoded);
      }
      result = batches.finish(std::move(kept));
    } catch (...) {
      failure = std::current_exception();
      // Boxes already handed to Batches are disposed by its destructor when this block ends,
      // before the release is awaited.
      if (batch) batch->dispose();
    }
  }
  co_await releaseBatches(native, *token);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// Does nothing for a reply that isn't format 2, has a bad token or comes without a command to
// call.
QCoro::Task<void> WindowsScene::release(EncodableValue reply, QuillaryNativeCommand native) {
  std::optional<std::string> token;
  try {
    token = batchToken(reply);
  } catch (...) {
    co_return;
  }
  if (!token || token->empty() || !native) co_return;
  co_await releaseBatches(std::move(native), *token);
}

}  // namespace quillary_vexa
