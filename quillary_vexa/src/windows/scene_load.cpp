#include "windows/scene.h"

#include "windows/scene_values.h"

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
  if (!token || token->empty() || token->size() > 96) return std::string();
  return *token;
}

EncodableValue releaseArgument(const std::string& token) {
  EncodableMap argument;
  argument[EncodableValue("token")] = EncodableValue(token);
  return EncodableValue(std::move(argument));
}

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

}  // namespace

// The scene being joined from batches: collected items, images and boxes, and the target the
// first batch set.
class WindowsScene::Batches {
 public:
  ~Batches() {
    for (const std::unique_ptr<WindowsSceneText>& text : parts_.texts) text->dispose();
  }

  void add(WindowsScene& batch, const EncodableMap& reply, bool joinPrevious) {
    if (!started_) {
      started_ = true;
      parts_.size = batch.size_;
      parts_.quarterTurns = batch.quarterTurns_;
      parts_.revision = batch.revision_;
      parts_.replaceAnnotations = batch.replaceAnnotations_;
      parts_.selection = batch.selection_;
    } else if (batch.size_ != parts_.size || batch.quarterTurns_ != parts_.quarterTurns ||
               batch.revision_ != parts_.revision ||
               batch.replaceAnnotations_ != parts_.replaceAnnotations || batch.selection_) {
      formatError("Scene batch target changed");
    }
    parts_.footprint += batch.footprint_;
    const EncodableValue* clipValue = field(reply, "clipPriorFootprint");
    const auto* clipFlag = clipValue ? std::get_if<bool>(clipValue) : nullptr;
    if ((clipValue && !clipFlag) || (clipFlag && *clipFlag && joinPrevious)) {
      formatError("Invalid scene footprint clip");
    }
    const bool clipPrior = clipFlag && *clipFlag;
    const bool single = batch.paths_.size() == 1 && batch.images_.empty() && batch.texts_.empty();
    if (joinPrevious) {
      if (parts_.paths.empty() || !single) formatError("Invalid scene footprint continuation");
      WindowsScenePath& last = parts_.paths.back();
      const WindowsScenePath& next = batch.paths_.front();
      if (last.clip || last.transform || next.clip || next.transform ||
          last.footprintOutline != next.footprintOutline || !samePaint(last, next)) {
        formatError("Scene footprint style changed");
      }
      last.path.addPath(next.path);
      return;
    }
    finishLast();
    if (clipPrior) {
      const WindowsScenePath* last = parts_.paths.empty() ? nullptr : &parts_.paths.back();
      if (!last || last->paint.style != WindowsPaintStyle::fill || last->clip || last->transform ||
          !single || batch.paths_.front().clip || batch.paths_.front().transform) {
        formatError("Scene pattern footprint missing");
      }
      WindowsScenePath item;
      item.footprintOutline = batch.paths_.front().footprintOutline;
      item.path = batch.paths_.front().path;
      item.paint = batch.paths_.front().paint;
      item.clip = last->path;
      parts_.paths.push_back(std::move(item));
      return;
    }
    const int paths = int(parts_.paths.size());
    const int images = int(parts_.images.size());
    for (WindowsSceneImage& image : batch.images_) {
      image.slot += paths;
      parts_.images.push_back(std::move(image));
    }
    batch.images_.clear();
    for (std::unique_ptr<WindowsSceneText>& text : batch.texts_) {
      text->shiftSlots(paths, images);
      parts_.texts.push_back(std::move(text));
    }
    batch.texts_.clear();
    for (WindowsScenePath& path : batch.paths_) parts_.paths.push_back(std::move(path));
    batch.paths_.clear();
  }

  std::shared_ptr<WindowsScene> finish() {
    finishLast();
    std::shared_ptr<WindowsScene> scene(new WindowsScene(std::move(parts_), true));
    parts_.texts.clear();
    return scene;
  }

 private:
  // A continued footprint outline is merged once its last continuation is in.
  void finishLast() {
    if (parts_.paths.empty() || !parts_.paths.back().footprintOutline) return;
    WindowsScenePath& last = parts_.paths.back();
    last.path = scene_geometry::mergedOutline(last.path);
    last.footprintOutline = false;
  }

  Parts parts_;
  bool started_ = false;
};

QCoro::Task<std::shared_ptr<WindowsScene>> WindowsScene::load(EncodableValue reply,
                                                              QuillaryNativeCommand native,
                                                              PrepareFonts prepareFonts) {
  const auto* map = std::get_if<EncodableMap>(&reply);
  const std::optional<int64_t> version =
      map ? integerOf(field(*map, "formatVersion")) : std::nullopt;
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

  std::exception_ptr failure;
  std::shared_ptr<WindowsScene> result;
  {
    Batches batches;
    std::shared_ptr<WindowsScene> batch;
    try {
      for (int64_t index = 0; index < *count; ++index) {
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
        if (!partToken || *partToken != *token || partIndex != index || !joinPrevious) {
          formatError("Native scene batch changed");
        }
        WindowsResolvedFontsPtr fonts;
        if (prepareFonts) fonts = co_await prepareFonts(answer);
        batch = decode(answer, std::move(fonts));
        batches.add(*batch, *part, *joinPrevious);
        batch->dispose();
        batch.reset();
      }
      result = batches.finish();
    } catch (...) {
      failure = std::current_exception();
      if (batch) batch->dispose();
    }
  }
  co_await releaseBatches(native, *token);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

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
