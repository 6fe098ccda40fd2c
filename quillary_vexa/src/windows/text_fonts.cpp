/*
 * Turns the faces used in rich text into fonts loaded under private family names. prepareArchive
 * and prepareScene decode text and pass it to prepare, which calls resolve for each distinct face
 * key. resolve shares one request per key; the request asks the engine for the font, checks the
 * reply and hands the bytes to WindowsFontStore. The store verifies the digest, keeps within its
 * file and byte limits and loads a font once per digest, so different keys, and views using the
 * same store, can share a loaded font.
 */
#include "windows/text_fonts.h"

#include "utils/crypto.h"
#include "utils/exceptions.h"
#include "windows/private_font_file.h"
#include "windows/scene_values.h"

#include <QFontDatabase>
#include <QRegularExpression>

#include <cmath>
#include <set>

namespace quillary_vexa {

using vexa::EncodableList;
using vexa::EncodableMap;
using vexa::EncodableValue;

namespace {

using scene_values::field;
using scene_values::formatError;
using scene_values::integerOf;

// The limit counts UTF-16 units after conversion. An empty name passes here; askEngine tests the
// family for that itself.
QString nameOf(const EncodableMap& reply, const char* key) {
  const auto* text = field(reply, key) ? std::get_if<std::string>(field(reply, key)) : nullptr;
  if (!text) formatError("Invalid resolved font name");
  QString name = QString::fromStdString(*text);
  if (name.size() > 4096) formatError("Invalid resolved font name");
  return name;
}

// Both bounds are inclusive. The callers' ranges fit an int, so the narrowing loses nothing.
int metricOf(const EncodableMap& reply, const char* key, int64_t min, int64_t max) {
  const std::optional<int64_t> value = integerOf(field(reply, key));
  if (!value || *value < min || *value > max) formatError("Invalid resolved font metric");
  return int(*value);
}

bool isTag(const std::string& tag) {
  if (tag.size() != 4) return false;
  for (char c : tag) {
    // The cast makes bytes from 0x80 up compare as large numbers even where char is signed, so
    // only printable ASCII passes.
    if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7e) return false;
  }
  return true;
}

std::vector<std::pair<QString, double>> axesOf(const EncodableMap& reply) {
  const auto* list = field(reply, "axes") ? std::get_if<EncodableList>(field(reply, "axes")) : nullptr;
  if (!list || list->size() > 32) formatError("Invalid resolved font axes");
  std::vector<std::pair<QString, double>> axes;
  std::set<std::string> seen;
  for (const EncodableValue& entry : *list) {
    const auto* axis = std::get_if<EncodableMap>(&entry);
    if (!axis) formatError("Invalid resolved font axis");
    const auto* tag = field(*axis, "tag") ? std::get_if<std::string>(field(*axis, "tag")) : nullptr;
    const EncodableValue* value = field(*axis, "value");
    std::optional<double> number;
    if (value) {
      if (auto* d = std::get_if<double>(value)) number = *d;
      if (auto i = integerOf(value)) number = double(*i);
    }
    // The order of these tests matters: the tag is dereferenced only once it is known to exist,
    // and insert both records it and reports a repeat. A second "wght" axis in one reply is
    // refused.
    if (!tag || !isTag(*tag) || !seen.insert(*tag).second || !number || !std::isfinite(*number)) {
      formatError("Invalid resolved font axis");
    }
    axes.emplace_back(QString::fromStdString(*tag), *number);
  }
  return axes;
}

}  // namespace

// --- face keys

WindowsFaceKey WindowsFaceKey::of(const WindowsTextRun& run) {
  return {run.bold, run.face, run.fontFamily, run.italic};
}

// Compares bold, face, family and italic in turn, with false before true. Equal keys give false
// both ways, as std::map requires, and operator== looks at the same four fields.
bool WindowsFaceKey::operator<(const WindowsFaceKey& other) const {
  if (bold != other.bold) return !bold;
  if (face != other.face) return face < other.face;
  if (family != other.family) return family < other.family;
  return !italic && other.italic;
}

bool WindowsFaceKey::operator==(const WindowsFaceKey& other) const {
  return bold == other.bold && face == other.face && family == other.family &&
         italic == other.italic;
}

// --- the store

void windowsLoadPrivateFont(const QString& family, const QByteArray& bytes) {
  // The font is given the requested family name before loading, so text can select exactly this
  // font by that name.
  const std::optional<QByteArray> renamed = windowsRenameFontFamily(bytes, family);
  const int id = renamed ? QFontDatabase::addApplicationFontFromData(*renamed) : -1;
  if (id < 0) formatError("Private font could not be loaded");
  // Qt accepted the data but doesn't list the expected family, so lookups by name would miss it;
  // the font is removed again before the error.
  if (!QFontDatabase::applicationFontFamilies(id).contains(family)) {
    QFontDatabase::removeApplicationFont(id);
    formatError("Private font could not be loaded");
  }
}

WindowsFontStore::WindowsFontStore(Loader loader)
    : loader_(loader ? std::move(loader) : Loader(windowsLoadPrivateFont)) {}

WindowsFontStore& WindowsFontStore::shared() {
  static auto* store = new WindowsFontStore();  // lives for the process, never emptied
  return *store;
}

// Returns the family name for the bytes, loading them on first use. Size and digest format are
// tested before the hash is spent, and the digest is computed here instead of being taken from the
// caller.
QCoro::Task<QString> WindowsFontStore::registerFont(QString digest, QByteArray bytes) {
  static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
  if (bytes.isEmpty() || bytes.size() > kMaxBytes || !hex.match(digest).hasMatch()) {
    formatError("Invalid private font payload");
  }
  QCoro::Task<QString> hashing = talvo::hexSha256InBackground(bytes);
  const QString actual = co_await std::move(hashing);
  if (actual != digest) formatError("Private font digest mismatch");
  // Looked up after the wait, so two calls with the same digest that were hashing together see
  // each other's entries: the second finds the registration and returns its name.
  const auto size = sizes_.find(digest);
  if (size != sizes_.end() && size->second != bytes.size()) {
    formatError("Private font identity changed");
  }
  if (auto done = registrations_.find(digest); done != registrations_.end()) {
    co_return done->second;
  }
  // A digest is charged once. If its load failed earlier, its size is already counted and another
  // try skips this block, even when the limits are reached.
  if (size == sizes_.end()) {
    if (int(sizes_.size()) >= kMaxFiles || registeredBytes_ + bytes.size() > kMaxBytes) {
      throw talvo::StateError(QStringLiteral("Private font registration budget exceeded"));
    }
    sizes_.emplace(digest, bytes.size());
    registeredBytes_ += bytes.size();
  }
  // The name follows from the digest alone: 16 characters of prefix plus 64 hex digits.
  const QString family = QStringLiteral("QuillaryPrivate_") + digest;
  // The toolkit loads synchronously, so no registration is ever in flight across a wait;
  // a failed load leaves the size charged and nothing registered.
  loader_(family, bytes);
  registrations_.emplace(digest, family);
  co_return family;
}

// --- the fonts of one view

struct WindowsTextFonts::State {
  struct Request {
    // Tells a request from a later one for the same key, so a late failure can't erase its
    // successor.
    uint64_t id;
    talvo::SharedTask<WindowsResolvedTextFont> task;
  };
  QuillaryNativeCommand nativeCommand;
  WindowsFontStore* store;
  std::map<WindowsFaceKey, Request> requests;
  uint64_t nextId = 1;
};

namespace {

QCoro::Task<WindowsResolvedTextFont> askEngine(WindowsFontStore* store,
                                               QuillaryNativeCommand nativeCommand,
                                               WindowsFaceKey key) {
  EncodableMap argument;
  argument[EncodableValue("fontFamily")] = EncodableValue(key.family.toStdString());
  // The face is sent only when the run names one; otherwise the key is left out of the map.
  if (!key.face.isEmpty()) argument[EncodableValue("fontFace")] = EncodableValue(key.face.toStdString());
  argument[EncodableValue("bold")] = EncodableValue(key.bold);
  argument[EncodableValue("italic")] = EncodableValue(key.italic);
  std::string method = "desktopTextFont";
  QCoro::Task<EncodableValue> sending = nativeCommand(std::move(method), EncodableValue(std::move(argument)));
  const EncodableValue replyValue = co_await std::move(sending);
  const auto* reply = std::get_if<EncodableMap>(&replyValue);
  if (!reply) formatError("Invalid private font response");
  const QString family = nameOf(*reply, "family");
  // Called for the check alone; both results are dropped, but a missing or overlong name still
  // refuses the reply.
  nameOf(*reply, "postScriptName");
  nameOf(*reply, "fullName");
  if (family.isEmpty()) formatError("Resolved font family unavailable");
  // Each trait has to be present as a bool, though its value isn't used here.
  for (const char* trait : {"fallback", "missingBold", "missingItalic", "simulatedBold", "simulatedItalic"}) {
    if (!field(*reply, trait) || !std::holds_alternative<bool>(*field(*reply, trait))) {
      formatError("Invalid resolved font trait");
    }
  }
  WindowsResolvedTextFont font;
  font.unitsPerEm = metricOf(*reply, "unitsPerEm", 1, 65535);
  font.ascent = metricOf(*reply, "ascent", 0, 65535);
  font.descent = metricOf(*reply, "descent", 0, 65535);
  font.lineGap = metricOf(*reply, "lineGap", -32768, 32767);
  // The line gap may be negative, so the sum needs its own test: 800 + 200 - 1000 gives 0 and is
  // refused, while 800 + 200 - 100 gives 900 and passes.
  if (font.ascent + font.descent + font.lineGap < 1) formatError("Invalid resolved natural font height");
  const auto* bytes = field(*reply, "bytes") ? std::get_if<std::vector<uint8_t>>(field(*reply, "bytes")) : nullptr;
  const auto* digest = field(*reply, "digest") ? std::get_if<std::string>(field(*reply, "digest")) : nullptr;
  if (!bytes || !digest) formatError("Missing private font bytes");
  font.variations = axesOf(*reply);
  // Copies the bytes, so the store's data doesn't depend on the reply.
  QByteArray data(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
  QCoro::Task<QString> registering = store->registerFont(QString::fromStdString(*digest), std::move(data));
  // The private name from the store replaces the family the engine reported, which was only
  // checked.
  font.family = co_await std::move(registering);
  co_return font;
}

// Runs the request and forgets it when it fails, so the next resolve asks again.
QCoro::Task<WindowsResolvedTextFont> runRequest(std::weak_ptr<WindowsTextFonts::State> weak,
                                                WindowsFaceKey key, uint64_t id) {
  // The lock succeeds because resolve starts the request while it holds the state.
  auto state = weak.lock();
  WindowsFontStore* store = state->store;
  QuillaryNativeCommand command = state->nativeCommand;
  // Released before the wait. The state holds the request's task, so a strong pointer kept here
  // would keep the state alive until the engine answers.
  state.reset();
  try {
    QCoro::Task<WindowsResolvedTextFont> asking = askEngine(store, std::move(command), key);
    co_return co_await std::move(asking);
  } catch (...) {
    if (auto alive = weak.lock()) {
      auto found = alive->requests.find(key);
      if (found != alive->requests.end() && found->second.id == id) alive->requests.erase(found);
    }
    throw;
  }
}

// The co_return is never reached, but it makes this function a coroutine. The exception therefore
// ends up in the task and appears when the caller awaits it, not inside resolve.
QCoro::Task<WindowsResolvedTextFont> refusedRequest() {
  throw talvo::StateError(QStringLiteral("Private font request count exceeds limit"));
  co_return WindowsResolvedTextFont{};
}

}  // namespace

WindowsTextFonts::WindowsTextFonts(QuillaryNativeCommand nativeCommand, WindowsFontStore& store)
    : state_(std::make_shared<State>(State{std::move(nativeCommand), &store, {}, 1})) {}

WindowsTextFonts::~WindowsTextFonts() = default;

int WindowsTextFonts::requestCount() const { return int(state_->requests.size()); }

talvo::SharedTask<WindowsResolvedTextFont> WindowsTextFonts::resolve(const WindowsFaceKey& key) {
  if (auto found = state_->requests.find(key); found != state_->requests.end()) {
    return found->second.task;
  }
  // Successful requests stay in the map and serve as the cache, so this limits the distinct faces
  // of one view, not just those in flight.
  if (int(state_->requests.size()) >= kMaxRequests) {
    return talvo::SharedTask<WindowsResolvedTextFont>(refusedRequest());
  }
  const uint64_t id = state_->nextId++;
  // Stored before the request can wait, so a face key has one request at a time.
  auto& slot = state_->requests[key];
  slot.id = id;
  slot.task = talvo::SharedTask<WindowsResolvedTextFont>(runRequest(state_, key, id));
  talvo::SharedTask<WindowsResolvedTextFont> task = slot.task;
  if (task.hasError()) {
    auto found = state_->requests.find(key);
    if (found != state_->requests.end() && found->second.id == id) state_->requests.erase(found);
  }
  return task;
}

QCoro::Task<WindowsResolvedFontsPtr> WindowsTextFonts::prepare(std::vector<WindowsRichText> texts) {
  auto fonts = std::make_shared<WindowsResolvedFonts>();
  for (const WindowsRichText& text : texts) {
    for (const WindowsTextParagraph& paragraph : text.paragraphs()) {
      for (const WindowsTextRun& run : paragraph.runs) {
        const WindowsFaceKey key = WindowsFaceKey::of(run);
        // Runs that share a face are resolved once per call. Faces are awaited one after another,
        // and the first failure ends the whole preparation.
        if (fonts->count(key)) continue;
        talvo::SharedTask<WindowsResolvedTextFont> resolving = resolve(key);
        WindowsResolvedTextFont font = co_await resolving;
        fonts->emplace(key, std::move(font));
      }
    }
  }
  co_return WindowsResolvedFontsPtr(std::move(fonts));
}

QCoro::Task<WindowsResolvedFontsPtr> WindowsTextFonts::prepareArchive(EncodableValue archive) {
  const auto* bytes = std::get_if<std::vector<uint8_t>>(&archive);
  if (!bytes) formatError("Invalid desktop font archive");
  std::vector<WindowsRichText> texts;
  texts.push_back(WindowsRichText::decode(
      QByteArrayView(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()))));
  QCoro::Task<WindowsResolvedFontsPtr> preparing = prepare(std::move(texts));
  co_return co_await std::move(preparing);
}

QCoro::Task<WindowsResolvedFontsPtr> WindowsTextFonts::prepareScene(EncodableValue scene) {
  const auto* map = std::get_if<EncodableMap>(&scene);
  if (!map) formatError("Invalid desktop font scene");
  const EncodableValue* boxes = field(*map, "textBoxes");
  // A scene without text boxes is valid and needs no fonts; a value that is present but not a list
  // is refused below.
  if (!boxes) co_return std::make_shared<const WindowsResolvedFonts>();
  const auto* list = std::get_if<EncodableList>(boxes);
  if (!list || list->size() > 2000) formatError("Invalid desktop font text placements");
  std::vector<WindowsRichText> texts;
  int64_t total = 0;
  for (const EncodableValue& entry : *list) {
    const auto* box = std::get_if<EncodableMap>(&entry);
    const EncodableValue* archive = box ? field(*box, "archive") : nullptr;
    const auto* bytes = archive ? std::get_if<std::vector<uint8_t>>(archive) : nullptr;
    if (!bytes) formatError("Invalid desktop font scene archive");
    total += int64_t(bytes->size());
    // The limit covers all boxes together and is inclusive: archives of 10000000 and 6777216 bytes
    // add up to exactly 16777216 and pass, and one more byte fails.
    if (total > 16777216) formatError("Invalid desktop font scene archive");
  }
  // The first pass has checked each entry's type and the total size before anything is decoded, so
  // this one can unpack without testing again.
  for (const EncodableValue& entry : *list) {
    const auto& bytes = std::get<std::vector<uint8_t>>(*field(std::get<EncodableMap>(entry), "archive"));
    texts.push_back(WindowsRichText::decode(
        QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))));
  }
  QCoro::Task<WindowsResolvedFontsPtr> preparing = prepare(std::move(texts));
  co_return co_await std::move(preparing);
}

}  // namespace quillary_vexa
