/*
 * Lists the installed scalable fonts through fontconfig, groups them into families, and reads
 * metrics and variation axes straight from the font files. The constructor takes the whole
 * snapshot; lookups then work on it by family and font index, while faceData opens the file on
 * demand and passes its bytes to readFaceTables. That parser walks from the face's table directory
 * to single tables and bounds-checks each read against the file. firstMatchingFont picks a face
 * within one family, and its tie-breaking relies on the order of the family's fonts.
 */
#include "windows/system_font_collection.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

#include "desktop/error.h"
#include "desktop/file_descriptor.h"
#include "windows/font_face.h"
#include "windows/font_names.h"

namespace quillary::windows {
namespace {

constexpr uint32_t kSystemCollectionTag = 0x74746366;

struct FontFile {
  std::string path;
  uint32_t faceIndex = 0;
};

// fontconfig's width is a percentage; the classes are the OpenType stretch values 1..9.
uint8_t stretchClass(int width) {
  static constexpr int kWidths[] = {50, 62, 75, 87, 100, 112, 125, 150, 200};
  // The strict comparison below keeps the earlier, narrower class on a tie. A width of 80 is 5
  // from 75 and 7 from 87 and gives class 3; a width of 81 is 6 from both and also gives class 3.
  uint8_t best = 5;
  int bestDistance = 1 << 30;
  for (uint8_t i = 0; i < 9; ++i) {
    const int distance = std::abs(width - kWidths[i]);
    if (distance < bestDistance) bestDistance = distance, best = static_cast<uint8_t>(i + 1);
  }
  return best;
}

uint8_t styleOf(int slant) {
  if (slant == FC_SLANT_ITALIC) return 2;
  if (slant == FC_SLANT_OBLIQUE) return 1;
  return 0;
}

// A name list with its parallel language list ("en" entries are reported as "en-us").
LocalizedFontNames namesOf(FcPattern* pattern, const char* object, const char* languages) {
  LocalizedFontNames names;
  FcChar8* value = nullptr;
  // Value i pairs with language i. A missing language, or no language list at all as for
  // PostScript names, leaves the locale empty. The strings belong to the pattern, so they are
  // copied into names before the font set is destroyed.
  for (int i = 0; FcPatternGetString(pattern, object, i, &value) == FcResultMatch; ++i) {
    std::string locale;
    FcChar8* lang = nullptr;
    if (languages && FcPatternGetString(pattern, languages, i, &lang) == FcResultMatch) {
      locale = reinterpret_cast<const char*>(lang);
      if (locale == "en") locale = "en-us";
    }
    names.emplace_back(locale, utf16OfValidUtf8(reinterpret_cast<const char*>(value)));
  }
  return names;
}

// Picks the en-us name, else the first one listed, else an empty string. The result is the key
// that groups faces into a family.
std::u16string preferredName(const LocalizedFontNames& names) {
  for (const auto& [locale, name] : names) {
    if (locale == "en-us") return name;
  }
  return names.empty() ? std::u16string() : names.front().second;
}

// Maps each way a read can fail to its own message. A short read leaves the switch and reaches the
// final throw.
std::vector<uint8_t> readWholeFile(const std::string& path) {
  desktop::RegularFile file = desktop::readRegularFile(path, kPrivateFontMaxBytes);
  switch (file.status) {
    case desktop::RegularFileStatus::ok: return std::move(file.bytes);
    case desktop::RegularFileStatus::cannotOpen: throw Error("System font stream unavailable");
    case desktop::RegularFileStatus::notRegular: throw Error("System font length unavailable");
    case desktop::RegularFileStatus::badSize: throw Error("System font file exceeds limit");
    case desktop::RegularFileStatus::shortRead: break;
  }
  throw Error("System font bytes unavailable");
}

// families_ and files_ are parallel: the same family and font index names a font's description in
// one and its file in the other. Both are filled in the constructor and not changed afterwards, so
// indexes and the pointers from family() stay valid as long as the collection lives.
class FontconfigCollection final : public SystemFontCollection {
 public:
  explicit FontconfigCollection(FcConfig* config) {
    if (!FcInit()) throw Error("Windows font collection unavailable");
    FcPattern* any = FcPatternCreate();
    // The argument list is variadic and ends at a null pointer, so the terminator needs the cast
    // to a pointer type. A property read in the loop below must be named here, or the listed
    // patterns won't carry it.
    FcObjectSet* objects =
        FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FULLNAME, FC_FULLNAMELANG,
                         FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_WIDTH, FC_SLANT, FC_FILE, FC_INDEX,
                         FC_FONTFORMAT, static_cast<char*>(nullptr));
    FcFontSet* set = FcFontList(config, any, objects);
    // Both are released before the check, so the throw on a missing set leaks neither.
    FcObjectSetDestroy(objects);
    FcPatternDestroy(any);
    if (!set) throw Error("Windows font collection unavailable");

    struct Entry {
      SystemFont font;
      FontFile file;
    };
    std::map<std::u16string, std::pair<LocalizedFontNames, std::vector<Entry>>> byFamily;
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      FcChar8* format = nullptr;
      FcChar8* file = nullptr;
      if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
          FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) {
        continue;
      }
      const std::string kind = reinterpret_cast<const char*>(format);
      if (kind != "TrueType" && kind != "CFF") continue;  // no Type 1 or bitmap fonts
      // Faces the toolkit registered from memory in this process (the app's own fonts and the
      // copies text is measured with) have no file behind them and are no installed fonts:
      // listing them would make a family resolve differently, or fail, after they appear.
      if (file[0] != '/') continue;
      LocalizedFontNames families = namesOf(p, FC_FAMILY, FC_FAMILYLANG);
      if (families.empty()) continue;
      Entry entry;
      entry.font.fullNames = namesOf(p, FC_FULLNAME, FC_FULLNAMELANG);
      entry.font.postScriptNames = namesOf(p, FC_POSTSCRIPT_NAME, nullptr);
      // These defaults stand for a property the pattern doesn't supply in a usable form, since the
      // results of the four reads below are ignored.
      double weight = FC_WEIGHT_REGULAR;
      int width = FC_WIDTH_NORMAL;
      int slant = FC_SLANT_ROMAN;
      int index = 0;
      FcPatternGetDouble(p, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(p, FC_WIDTH, 0, &width);
      FcPatternGetInteger(p, FC_SLANT, 0, &slant);
      FcPatternGetInteger(p, FC_INDEX, 0, &index);
      // Clamped before the cast, because a value outside the OpenType scale, such as a negative
      // one, would not survive the conversion to uint16_t.
      entry.font.weight =
          static_cast<uint16_t>(std::clamp(FcWeightToOpenTypeDouble(weight), 1.0, 999.0));
      entry.font.stretch = stretchClass(width);
      entry.font.style = styleOf(slant);
      // The low 16 bits of fontconfig's index are the face within the file; the high bits select a
      // named instance of a variable font and are dropped. 0x00020001 becomes face 1.
      entry.file = {reinterpret_cast<const char*>(file), static_cast<uint32_t>(index) & 0xFFFF};
      // Faces join a family when their preferred names are identical, case included. The first
      // face seen supplies the family's full list of names; later ones add just their entry.
      auto& slot = byFamily[preferredName(families)];
      if (slot.first.empty()) slot.first = std::move(families);
      slot.second.push_back(std::move(entry));
    }
    FcFontSetDestroy(set);

    for (auto& [key, value] : byFamily) {
      auto& entries = value.second;
      // Path and face index come last so that faces alike in stretch, style and weight still get a
      // fixed order, whatever order fontconfig listed them in. The families themselves come out
      // ordered by the map's key.
      std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.font.stretch, a.font.style, a.font.weight, a.file.path,
                        a.file.faceIndex) < std::tie(b.font.stretch, b.font.style,
                                                     b.font.weight, b.file.path,
                                                     b.file.faceIndex);
      });
      SystemFontFamily family;
      family.names = std::move(value.first);
      std::vector<FontFile> files;
      // One loop fills both lists, which keeps the font and file indexes in step.
      for (Entry& e : entries) {
        family.fonts.push_back(std::move(e.font));
        files.push_back(std::move(e.file));
      }
      families_.push_back(std::move(family));
      files_.push_back(std::move(files));
    }
  }

  size_t familyCount() const override { return families_.size(); }

  const SystemFontFamily* family(size_t index) const override {
    return index < families_.size() ? &families_[index] : nullptr;
  }

  std::optional<size_t> findFamily(const std::u16string& name) const override {
    // With a name shared by several families, the one with the lowest index wins.
    for (size_t i = 0; i < families_.size(); ++i) {
      for (const auto& [locale, familyName] : families_[i].names) {
        if (sameFontNameIgnoringCase(familyName, name)) return i;
      }
    }
    return std::nullopt;
  }

  // The file is read anew on each call, so one removed or replaced since the snapshot can make
  // this throw or give different data. Tables that are missing or malformed don't throw; their
  // fields keep the defaults.
  SystemFontFaceData faceData(size_t family, size_t font) const override {
    if (family >= files_.size() || font >= files_[family].size()) {
      throw Error("System font face unavailable");
    }
    const FontFile& file = files_[family][font];
    SystemFontFaceData data;
    data.files.push_back(readWholeFile(file.path));
    data.faceIndex = file.faceIndex;
    readFaceTables(data.files.front(), file.faceIndex, data);
    return data;
  }

 private:
  std::vector<SystemFontFamily> families_;
  std::vector<std::vector<FontFile>> files_;
};

// The table directory of the face; empty when the file does not hold one there.
std::optional<size_t> faceDirectory(std::span<const uint8_t> file, uint32_t faceIndex) {
  if (file.size() < 12) return std::nullopt;
  if (fontU32(file, 0) != kSystemCollectionTag) {
    // A file that is not a collection holds a single face, whose directory starts at byte 0.
    return faceIndex == 0 ? std::optional<size_t>(0) : std::nullopt;
  }
  const uint32_t fonts = fontU32(file, 8);
  // Face offsets are 4 bytes each after a 12-byte header, so face 1 needs bytes 16 to 19. The sum
  // is done in size_t so that a huge index can't wrap in 32 bits. The offset returned is still
  // unchecked; findTable does that.
  if (faceIndex >= fonts || 12 + 4 * size_t{faceIndex} + 4 > file.size()) return std::nullopt;
  return fontU32(file, 12 + 4 * size_t{faceIndex});
}

std::optional<std::span<const uint8_t>> findTable(std::span<const uint8_t> file, size_t directory,
                                                  uint32_t tag) {
  if (directory + 12 > file.size()) return std::nullopt;
  const uint16_t count = fontU16(file, directory + 4);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = directory + 12 + 16 * i;
    if (at + 16 > file.size()) return std::nullopt;
    if (fontU32(file, at) != tag) continue;
    // Offsets count from the start of the file, not of the face, which is how faces in a
    // collection can share tables. The 64-bit sum of two 32-bit values can't wrap past the check.
    const uint64_t offset = fontU32(file, at + 8);
    const uint64_t length = fontU32(file, at + 12);
    if (offset + length > file.size()) return std::nullopt;
    return file.subspan(offset, length);
  }
  return std::nullopt;
}

}  // namespace

// Each table is handled on its own: one that is absent or too short leaves its fields in out as
// they were, and the rest are still read.
void readFaceTables(std::span<const uint8_t> file, uint32_t faceIndex, SystemFontFaceData& out) {
  const auto directory = faceDirectory(file, faceIndex);
  if (!directory) return;
  if (const auto head = findTable(file, *directory, 0x68656164); head && head->size() >= 20) {
    out.unitsPerEm = fontU16(*head, 18);
  }
  if (const auto hhea = findTable(file, *directory, 0x68686561); hhea && hhea->size() >= 10) {
    const auto ascender = static_cast<int16_t>(fontU16(*hhea, 4));
    const auto descender = static_cast<int16_t>(fontU16(*hhea, 6));
    out.ascent = static_cast<uint16_t>(std::max<int>(ascender, 0));
    // The file stores the descent as a negative number below the baseline: -480 gives 480, while a
    // positive value gives 0.
    out.descent = static_cast<uint16_t>(std::max<int>(-descender, 0));
    out.lineGap = static_cast<int16_t>(fontU16(*hhea, 8));
  }
  if (const auto fvar = findTable(file, *directory, 0x66766172); fvar && fvar->size() >= 16) {
    out.hasVariations = true;
    const size_t axesOffset = fontU16(*fvar, 4);
    const size_t axisCount = fontU16(*fvar, 8);
    const size_t axisSize = fontU16(*fvar, 10);
    // Records are stepped by the size the table declares, so longer ones work too. A size under 20
    // gives no axes, and a record cut off by the table's end stops the loop; hasVariations stays
    // true either way.
    for (size_t i = 0; i < axisCount && axisSize >= 20; ++i) {
      const size_t at = axesOffset + i * axisSize;
      if (at + 20 > fvar->size()) break;
      // For the tag wght this turns 0x77676874 into 0x74686777.
      const uint32_t bigEndianTag = fontU32(*fvar, at);
      // The tag's first character is its lowest byte, as the resolver reads axis tags.
      const uint32_t tag = (bigEndianTag >> 24) | ((bigEndianTag >> 8) & 0xFF00) |
                           ((bigEndianTag << 8) & 0xFF0000) | (bigEndianTag << 24);
      // The default is signed 16.16 fixed point: 0x01900000 gives 400.
      const auto fixed = static_cast<int32_t>(fontU32(*fvar, at + 8));
      out.axes.emplace_back(tag, static_cast<float>(fixed / 65536.0));
    }
  }
}

size_t firstMatchingFont(const SystemFontFamily& family, uint16_t weight, uint8_t stretch,
                         uint8_t style) {
  // Style preference: the wanted style, then the other slanted one, then upright (or, for
  // upright, oblique before italic).
  const auto styleRank = [style](uint8_t s) {
    if (s == style) return 0;
    if (style == 0) return s == 1 ? 1 : 2;
    return s == 0 ? 2 : 1;
  };
  const auto weightRank = [weight](uint16_t w) {
    const int distance = std::abs(int{w} - int{weight});
    // Ties go heavier for a bold request, lighter otherwise.
    const bool wrongSide = weight >= 500 ? w < weight : w > weight;
    // Doubling the distance leaves room for the tie bit without letting it outweigh a real
    // difference. For a request of 400, weights 300 and 500 rank 200 and 201, so 300 wins; for
    // 600, weights 500 and 700 rank 201 and 200, so 700 wins.
    return distance * 2 + (wrongSide ? 1 : 0);
  };
  // Keys compare stretch first, then style, then weight, and an equal key keeps the earlier font.
  // An empty family also yields 0, so the caller has to check that there is a font at that index.
  size_t best = 0;
  for (size_t i = 1; i < family.fonts.size(); ++i) {
    const SystemFont& a = family.fonts[i];
    const SystemFont& b = family.fonts[best];
    const auto key = [&](const SystemFont& f) {
      return std::make_tuple(std::abs(int{f.stretch} - int{stretch}), styleRank(f.style),
                             weightRank(f.weight));
    };
    if (key(a) < key(b)) best = i;
  }
  return best;
}

std::unique_ptr<SystemFontCollection> makeFontconfigCollection(FcConfig* config) {
  return std::make_unique<FontconfigCollection>(config);
}

}  // namespace quillary::windows
