/*
 * Turns a request for a family, face, bold and italic into one installed font with its names,
 * metrics, axes and standalone bytes. resolve answers from the cache or calls build, which picks a
 * family and font from the collection, then reads and checks the face data. A result is stored
 * after the checks have passed, so a refused request leaves the cache and its byte total as they
 * were. Entries are not evicted: once the count limit is reached, new requests fail and cached
 * ones still work.
 */
#include "windows/text_font_resolver.h"

#include <cmath>

#include "desktop/error.h"
#include "windows/font_face.h"
#include "windows/font_names.h"
#include "windows/font_settings.h"

namespace quillary::windows {
namespace {

// The entry for "en-us" when there is one, else the first; empty when there are none.
std::string chosenName(const LocalizedFontNames& names) {
  if (names.empty()) return {};
  for (const auto& [locale, name] : names) {
    if (locale == "en-us") return systemFontNameToUtf8(name);
  }
  return systemFontNameToUtf8(names.front().second);
}

// An overlong name met before a match ends the whole search with an error, even if a later name
// would have matched.
bool fontNameMatches(const SystemFont& font, const std::u16string& face) {
  for (const auto* names : {&font.postScriptNames, &font.fullNames}) {
    for (const auto& [locale, name] : *names) {
      if (name.size() > kSystemFontNameMaxUnits) throw Error("System font name exceeds limit");
      if (sameFontNameIgnoringCase(name, face)) return true;
    }
  }
  return false;
}

// The lowest byte is the first character: 0x74686777 gives the bytes 77, 67, 68, 74, which read
// wght.
std::string axisTagText(uint32_t tag) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<uint8_t>(tag >> (8 * i));
    if (byte < 32 || byte > 126) throw Error("Invalid system font axis tag");
    text[i] = static_cast<char>(byte);
  }
  return text;
}

}  // namespace

std::string TextFontResolver::defaultFallbackFamily() { return kFallbackFontFamily; }

TextFontResolver::TextFontResolver() : TextFontResolver(makeFontconfigCollection()) {}

TextFontResolver::TextFontResolver(std::unique_ptr<SystemFontCollection> collection,
                                   std::string fallbackFamily)
    : collection_(std::move(collection)), fallbackFamily_(std::move(fallbackFamily)) {
  if (!collection_) throw Error("Windows font collection unavailable");
  if (collection_->familyCount() > kSystemFontMaxFamilies) {
    throw Error("Windows font collection exceeds limit");
  }
}

std::shared_ptr<const ResolvedTextFont> TextFontResolver::resolve(const text::TextStyle& style) {
  return resolve(style.fontFamily, style.fontFace, style.bold, style.italic);
}

std::shared_ptr<const ResolvedTextFont> TextFontResolver::resolve(const std::string& family,
                                                                  const std::string& face,
                                                                  bool bold, bool italic) {
  // The key is the request as written, so two spellings of one family take two entries and count
  // their bytes twice.
  const Key key{family, face, bold, italic};
  if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
  if (cache_.size() >= kResolvedFontMaxCount) {
    throw Error("Private font resolution count exceeds limit");
  }
  auto result = build(key);
  // The total never exceeds the limit, so the subtraction cannot wrap. The size is known only
  // after build, and a result that does not fit is dropped.
  if (result->bytes.size() > kResolvedFontMaxBytes - totalBytes_) {
    throw Error("Private font resolution bytes exceed limit");
  }
  totalBytes_ += result->bytes.size();
  cache_.emplace(key, result);
  return result;
}

std::shared_ptr<const ResolvedTextFont> TextFontResolver::build(const Key& key) const {
  const auto& [family, face, bold, italic] = key;
  // Converted first, even when a face match leaves it unused, so a malformed family name is
  // refused either way.
  const std::u16string familyName = requestedFontNameToUtf16(family);
  uint16_t weight = 400;
  uint8_t stretch = 5;
  std::optional<size_t> familyIndex;
  bool faceMatch = false;

  if (!face.empty()) {
    const std::u16string faceName = requestedFontNameToUtf16(face);
    uint64_t examined = 0;
    for (size_t f = 0; f < collection_->familyCount() && !familyIndex; ++f) {
      const SystemFontFamily* candidate = collection_->family(f);
      if (!candidate) throw Error("System font family unavailable");
      for (const SystemFont& font : candidate->fonts) {
        if (++examined > kSystemFontMaxExamined) {
          throw Error("System font enumeration exceeds limit");
        }
        // The first match in collection order wins and also fixes the family, overriding the
        // requested one.
        if (fontNameMatches(font, faceName)) {
          familyIndex = f;
          faceMatch = true;
          stretch = font.stretch;
          // A face of 600 or more does not raise the weight: naming a 700 face without bold still
          // searches at 400.
          if (font.weight < 600) weight = font.weight;
          break;
        }
      }
    }
  }

  bool familyExists = true;
  if (!familyIndex) {
    // System is compared exactly and stands for the fallback family, so finding that family here
    // leaves familyExists true.
    const std::u16string lookup =
        family == "System" ? utf16OfValidUtf8(fallbackFamily_) : familyName;
    familyIndex = collection_->findFamily(lookup);
    if (!familyIndex) {
      familyExists = false;
      familyIndex = collection_->findFamily(utf16OfValidUtf8(fallbackFamily_));
      if (!familyIndex) throw Error("Windows fallback font unavailable");
    }
  }
  const SystemFontFamily* chosenFamily = collection_->family(*familyIndex);
  if (!chosenFamily) throw Error("Resolved font family unavailable");
  if (chosenFamily->fonts.empty()) throw Error("Matching system font unavailable");
  // The request steers this search, but the font found may be lighter or upright, so missingBold
  // and missingItalic are worked out from the font itself.
  const size_t fontIndex =
      firstMatchingFont(*chosenFamily, bold ? 700 : weight, stretch, italic ? 2 : 0);
  const SystemFont& font = chosenFamily->fonts[fontIndex];

  auto result = std::make_shared<ResolvedTextFont>();
  result->requestedFamily = family;
  result->requestedFace = face;
  result->family = chosenName(chosenFamily->names);
  result->postScriptName = chosenName(font.postScriptNames);
  result->fullName = chosenName(font.fullNames);
  // With a face named, its match alone decides: an installed family with an unknown face still
  // counts as a fallback.
  result->fallback = face.empty() ? !familyExists : !faceMatch;
  result->weight = font.weight;
  result->stretch = font.stretch;
  result->style = font.style;
  result->missingBold = bold && font.weight < 700;
  result->missingItalic = italic && font.style == 0;

  SystemFontFaceData data = collection_->faceData(*familyIndex, fontIndex);
  // The sum is taken in int, so large values cannot wrap and a negative line gap counts: 800 + 200
  // - 1000 is 0 and is refused.
  if (data.unitsPerEm == 0 ||
      int{data.ascent} + int{data.descent} + int{data.lineGap} < 1) {
    throw Error("Invalid system font metrics");
  }
  result->unitsPerEm = data.unitsPerEm;
  result->ascent = data.ascent;
  result->descent = data.descent;
  result->lineGap = data.lineGap;
  result->hasVariations = data.hasVariations;
  if (data.axes.size() > kSystemFontMaxAxes) throw Error("System font axis count exceeds limit");
  for (const auto& [tag, value] : data.axes) {
    if (!std::isfinite(value)) throw Error("Invalid system font axis value");
    result->axes.push_back({axisTagText(tag), value});
  }
  // The calls to front below need a file to be there, so this check has to come first.
  if (data.files.size() != 1) throw Error("Multi-file font faces are unsupported");
  if (data.files.front().empty() || data.files.front().size() > kPrivateFontMaxBytes) {
    throw Error("System font file exceeds limit");
  }
  result->bytes = extractFontFace(data.files.front(), data.faceIndex);
  return result;
}

}  // namespace quillary::windows
