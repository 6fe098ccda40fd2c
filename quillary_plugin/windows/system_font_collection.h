#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

typedef struct _FcConfig FcConfig;

// The installed fonts the text font resolver chooses from: a snapshot taken once, families
// and faces in a stable order. The real collection reads fontconfig; tests may give their own.
namespace quillary::windows {

// One name per locale ("en-us", "ar", ...), in the collection's order.
using LocalizedFontNames = std::vector<std::pair<std::string, std::u16string>>;

struct SystemFont {
  LocalizedFontNames postScriptNames;
  LocalizedFontNames fullNames;
  uint16_t weight = 400;  // OpenType scale 1..999
  uint8_t stretch = 5;    // classes 1..9, 5 normal
  uint8_t style = 0;      // 0 normal, 1 oblique, 2 italic
};

struct SystemFontFamily {
  LocalizedFontNames names;
  std::vector<SystemFont> fonts;
};

// What a face's file says about it; `files` holds every file the face is made of.
struct SystemFontFaceData {
  uint16_t unitsPerEm = 0;
  uint16_t ascent = 0;
  uint16_t descent = 0;
  int16_t lineGap = 0;
  bool hasVariations = false;
  std::vector<std::pair<uint32_t, float>> axes;  // tag (first byte lowest), default value
  std::vector<std::vector<uint8_t>> files;
  uint32_t faceIndex = 0;  // within its file
};

class SystemFontCollection {
 public:
  virtual ~SystemFontCollection() = default;
  virtual size_t familyCount() const = 0;
  // Null when the family cannot be had.
  virtual const SystemFontFamily* family(size_t index) const = 0;
  // An exact, case-insensitive match on any of a family's names; never a substitute.
  virtual std::optional<size_t> findFamily(const std::u16string& name) const = 0;
  // Reads the face's file; throws quillary::Error with the resolver's messages.
  virtual SystemFontFaceData faceData(size_t family, size_t font) const = 0;
};

// The fonts fontconfig lists under `config` (the process's own when null) at this moment:
// TrueType and OpenType files and collections only, never the faces the toolkit registered
// from memory.
std::unique_ptr<SystemFontCollection> makeFontconfigCollection(FcConfig* config = nullptr);

// "First matching font" of a family: nearest stretch, then the style, then the weight.
size_t firstMatchingFont(const SystemFontFamily& family, uint16_t weight, uint8_t stretch,
                         uint8_t style);

// Reads the face metrics and variation defaults from a font file's own tables.
void readFaceTables(std::span<const uint8_t> file, uint32_t faceIndex, SystemFontFaceData& out);

}  // namespace quillary::windows
