#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/page_scene.h"
#include "vexa/encodable_value.h"

// The channel form of page scenes and their batches: one flat typed list per attribute with a
// fixed stride per item (ranges 4, styles 8, flags 6, transforms 6; images 3, 13 and 1), so a
// page of thousands of paths costs a handful of lists.
namespace quillary::vexa_windows {

inline constexpr uint64_t kMaxSceneTransportBytes = 16777216;
inline constexpr size_t kMaxPendingSceneBatchSets = 8;

// Consumes the scene. Every check runs before anything is written.
vexa::EncodableValue encodePageScene(desktop::DesktopScene&& scene);

// One batch encoded once as its scene map (its revision is the one it was built at; a fetch
// answers its set's), or the message its encoding failed with, which its fetch then fails with.
struct EncodedSceneBatch {
  vexa::EncodableValue scene;  // with the four batch keys, token and index still blank
  std::string failure;
  bool failed = false;
  // An app may keep the batch decoded and reuse it: it encoded and holds no text boxes (whose
  // native layouts an app does not share between scenes).
  bool reusable = false;
  // Where "revision", "batchIndex" and "batchToken" are in the map's order.
  uint8_t revisionAt = 0;
  uint8_t indexAt = 0;
  uint8_t tokenAt = 0;
};

// The batches of one drawing, or of a page's lead.
using EncodedSceneBatches = std::shared_ptr<const std::vector<EncodedSceneBatch>>;

// A page's segmented scene in parts: its lead batch (its paper, or the empty batch of a page that
// draws nothing) and each drawing's batches. Shared by a kept page scene and the sets announced
// from it, never changed.
struct EncodedPageScene {
  EncodedSceneBatches lead;
  std::vector<EncodedSceneBatches> drawings;  // one part a drawing, in drawing order
};

// The batches of one segmented scene the app has not fetched yet, bound to the session epoch
// and catalog revision they were built at: built batches (previews), or the encoded batches of
// a page scene in order with the scene that holds them.
struct PendingSceneBatches {
  std::vector<desktop::DesktopSceneBatch> batches;
  std::vector<const EncodedSceneBatch*> encoded;
  std::shared_ptr<const EncodedPageScene> parts;
  uint64_t epoch = 0;
  uint64_t revision = 0;
};

// One announcement of a kept page, remembered after its set is gone: an app that still holds
// its batches names the token, and the next announcement lists which batches it may reuse.
struct AnnouncedPageScene {
  std::string token;
  std::vector<const EncodedSceneBatch*> batches;
  std::shared_ptr<const EncodedPageScene> parts;  // holds the batches
};

inline constexpr size_t kMaxAnnouncementsKept = 4;

// A page's segmented scene as last announced and the page it was built from, so that the next
// announcement of the page encodes only the drawings that changed, and its latest
// announcements, oldest first.
struct KeptPageScene {
  const desktop::DesktopDocument* document = nullptr;
  uint64_t epoch = 0;
  drawing::SharedPage page;
  std::shared_ptr<const EncodedPageScene> parts;
  uint64_t lastUse = 0;
  std::vector<AnnouncedPageScene> announced;
};

inline constexpr size_t kMaxKeptPageScenes = 4;

// Keyed by batch token; at most eight sets. Worker thread only.
class SceneBatchTable {
 public:
  // Stores the batches under a fresh token and answers the announcement map.
  vexa::EncodableValue announce(std::vector<desktop::DesktopSceneBatch>&& batches,
                                uint64_t epoch, uint64_t revision);
  // announce(buildSegmentedPageScene(document, pageIndex), epoch, revision now), with the same
  // batches, order and failures; the page's drawings that are unchanged since the page was
  // last announced at this epoch keep their encoded batches. Up to four pages are kept.
  // `heldToken` names an earlier announcement of the page whose batches the app holds; when
  // it is one of the page's last four at this epoch, the map gains "reuse": {"token" (that
  // token), "revision" (of this set), "ranges" (Int32 list, 3 per run: first index in this
  // set, first index in the held one, count)}, naming the batches equal to held ones, so
  // the app fetches only the others. Empty: no reuse.
  vexa::EncodableValue announcePage(desktop::DesktopDocument& document, uint64_t pageIndex,
                                    uint64_t epoch, const std::string& heldToken = {});
  // The batch as a scene map with its four batch keys; the set goes with its last batch.
  vexa::EncodableValue fetch(const std::string& token, const vexa::EncodableValue& index,
                             uint64_t epoch, uint64_t revision);
  void release(const std::string& token) { sets_.erase(token); }
  // Every set and every kept page scene.
  void clear() {
    sets_.clear();
    kept_.clear();
  }
  size_t size() const { return sets_.size(); }
  size_t keptPages() const { return kept_.size(); }

 private:
  vexa::EncodableValue store(PendingSceneBatches&& set);

  std::map<std::string, PendingSceneBatches> sets_;
  std::map<Uuid, KeptPageScene> kept_;  // by page identity
  uint64_t uses_ = 0;
};

}  // namespace quillary::vexa_windows
