/*
 * Tests the image container and the rules for placing an image on a page. Helpers build pixels,
 * headers and zlib streams by hand, so that the encoder is checked against an independent layout
 * and the parser can be fed containers with one chosen defect. Each refusal is matched by its
 * message, which also reveals which check came first. Crop and placement validation are tested
 * with values just inside and just outside their limits.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "desktop/error.h"
#include "desktop/image_asset.h"
#include "desktop/tests/error_text.h"

namespace quillary {
namespace {

using Bytes = std::vector<uint8_t>;

std::string errorOf(const std::function<void()>& action) {
  return ::quillary::test_support::errorOf(action, "(no error)");
}

// Four bytes per pixel. Widening width first keeps the product out of 32-bit arithmetic, and the i
// / 13 term breaks the 256-byte cycle that i * 7 alone would have.
Bytes pixelsOf(uint32_t width, uint32_t height) {
  Bytes pixels(size_t{width} * height * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 13);
  return pixels;
}

// Builds the 16 bytes both versions share: five letters, two zero bytes, the version, then width
// and height in little-endian order. For version 2 the caller appends the four-byte blend mode.
Bytes header(uint8_t version, uint32_t width, uint32_t height) {
  Bytes bytes = {'Q', 'L', 'I', 'M', 'G', 0, 0, version};
  for (uint32_t value : {width, height}) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return bytes;
}

Bytes zlibOf(const Bytes& data) {
  // compressBound gives the worst-case size for the buffer. compress2 then overwrites size with
  // the length really used, and the buffer is cut to it.
  uLongf size = compressBound(data.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 6), Z_OK);
  out.resize(size);
  return out;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ImageAsset, EncodesAndParsesBothVersions) {
  const Bytes pixels = pixelsOf(7, 3);
  for (uint32_t blend : {0u, 1u}) {
    SCOPED_TRACE(blend);
    auto encoded = ImageAsset::encode(7, 3, pixels, blend);
    const Bytes& container = encoded->container();
    // Blend mode 0 is written as version 1 with 16 header bytes, and blend mode 1 as version 2
    // with 4 more bytes for the mode.
    const size_t headerBytes = blend == 1 ? 20 : 16;
    Bytes expectedHeader = header(blend == 1 ? 2 : 1, 7, 3);
    if (blend == 1) expectedHeader.insert(expectedHeader.end(), {1, 0, 0, 0});
    // Stops the test before the slice and the subtraction below could run past a container that is
    // too short.
    ASSERT_GT(container.size(), headerBytes);
    EXPECT_EQ(Bytes(container.begin(), container.begin() + headerBytes), expectedHeader);
    // The stream is plain zlib of the RGBA rows.
    Bytes inflated(pixels.size());
    uLongf inflatedSize = inflated.size();
    // uncompress takes the buffer's capacity in inflatedSize and fails if the stream would need
    // more room.
    ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, container.data() + headerBytes,
                         container.size() - headerBytes),
              Z_OK);
    EXPECT_EQ(inflated, pixels);

    auto parsed = ImageAsset::parse(container);
    EXPECT_EQ(parsed->width(), 7u);
    EXPECT_EQ(parsed->height(), 3u);
    EXPECT_EQ(parsed->blendMode(), blend);
    EXPECT_EQ(parsed->container(), container);
    EXPECT_EQ(ImageAsset::inflatePixels(*parsed), pixels);
  }
}

TEST(ImageAsset, AcceptsLargestPixelCount) {
  // 16384 * 1024 * 4 = 67108864 bytes is the largest accepted image, and a side of 16384 is
  // allowed with a width of 1 too.
  EXPECT_EQ(imagePixelByteCount(16384, 1024), 67108864u);
  EXPECT_EQ(imagePixelByteCount(1, 16384), 65536u);
  const Bytes pixels(67108864, 0x5a);
  auto asset = ImageAsset::encode(16384, 1024, pixels, 0);
  EXPECT_EQ(ImageAsset::parse(asset->container())->width(), 16384u);
}

TEST(ImageAsset, RefusesBeforeAllocatingClaimedSize) {
  // A valid stream for a single pixel, so in the rows that use it the header alone causes the
  // refusal.
  const Bytes stream = zlibOf(Bytes(4, 0));
  Bytes v2Blend0 = header(2, 1, 1);
  v2Blend0.insert(v2Blend0.end(), {0, 0, 0, 0});
  Bytes v2Blend2 = header(2, 1, 1);
  v2Blend2.insert(v2Blend2.end(), {2, 0, 0, 0});
  Bytes v2HeaderOnly = header(2, 1, 1);
  v2HeaderOnly.insert(v2HeaderOnly.end(), {1, 0, 0, 0});
  Bytes badPad = concat(header(1, 1, 1), stream);
  // Byte 6 is the second of the two zero bytes after the letters.
  badPad[6] = 1;
  Bytes badMagic = concat(header(1, 1, 1), stream);
  // Byte 4 is the last letter of the magic, changed here from upper to lower case.
  badMagic[4] = 'g';
  // The oversized row has 16 + 68157440 - 15 = 68157441 bytes, one more than 65 MiB. A version 2
  // container that ends after its 20 header bytes gets the blend message even though its mode is
  // 1. With both sides at the 32-bit maximum, the byte count would not fit in 64 bits, so the
  // sides have to be refused before a product is relied on.
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"header only", header(1, 1, 1), "Invalid image asset header"},
      {"bad magic", badMagic, "Invalid image asset header"},
      {"non-zero pad", badPad, "Invalid image asset header"},
      {"version 0", concat(header(0, 1, 1), stream), "Invalid image asset header"},
      {"version 3", concat(header(3, 1, 1), stream), "Invalid image asset header"},
      {"above 65 MiB", concat(header(1, 1, 1), Bytes(68157440 - 15, 0)),
       "Invalid image asset header"},
      {"v2 blend 0", concat(v2Blend0, stream), "Unsupported image blend mode"},
      {"v2 blend 2", concat(v2Blend2, stream), "Unsupported image blend mode"},
      {"v2 without stream", v2HeaderOnly, "Unsupported image blend mode"},
      {"width 0", concat(header(1, 0, 1), stream), "Image exceeds supported pixel dimensions"},
      {"width 16385", concat(header(1, 16385, 1), stream),
       "Image exceeds supported pixel dimensions"},
      {"height 1025 at width 16384", concat(header(1, 16384, 1025), stream),
       "Image exceeds supported pixel dimensions"},
      {"u32 max sides", concat(header(1, 0xffffffff, 0xffffffff), stream),
       "Image exceeds supported pixel dimensions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A pixel buffer allocated before the checks would surface as bad_alloc or as a
    // stream error instead of the expected message.
    EXPECT_EQ(errorOf([&] { ImageAsset::parse(c.bytes); }), c.message);
  }
}

TEST(ImageAsset, RefusesStreamsThatDoNotHoldExactlyThePixels) {
  const Bytes pixels = pixelsOf(4, 2);  // 32 bytes
  Bytes shortPixels(pixels.begin(), pixels.end() - 1);
  Bytes longPixels = pixels;
  longPixels.push_back(9);
  Bytes damaged = zlibOf(pixels);
  damaged[damaged.size() - 1] ^= 0x01;  // Adler-32 checksum
  const Bytes good = zlibOf(pixels);
  // The first two streams are intact zlib but inflate to 31 and 33 bytes instead of 32. The
  // trailing-byte row has the right pixels and a valid end, so it is caught only by checking that
  // the whole input was consumed.
  struct Case {
    const char* name;
    Bytes stream;
  } cases[] = {
      {"one byte short", zlibOf(shortPixels)},
      {"one byte long", zlibOf(longPixels)},
      {"trailing byte", concat(good, {0})},
      {"truncated", Bytes(good.begin(), good.end() - 2)},
      {"checksum", damaged},
      {"not zlib", Bytes(20, 0xab)},
      {"single byte", Bytes{0x78}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { ImageAsset::parse(concat(header(1, 4, 2), c.stream)); }),
              "Corrupt image pixel stream");
  }
  // The undamaged stream under the same header is accepted, so the refusals above come from the
  // streams.
  EXPECT_EQ(ImageAsset::parse(concat(header(1, 4, 2), good))->width(), 4u);
}

TEST(ImageAsset, EncodeRefusesBadArguments) {
  const Bytes pixels = pixelsOf(2, 2);
  EXPECT_EQ(errorOf([&] { ImageAsset::encode(2, 2, pixels, 2); }), "Unsupported image blend mode");
  EXPECT_EQ(errorOf([&] { ImageAsset::encode(0, 2, {}, 0); }),
            "Image exceeds supported pixel dimensions");
  // The 16-byte buffer does not match these sides either; the expected message shows that
  // dimensions are judged before the buffer size.
  EXPECT_EQ(errorOf([&] { ImageAsset::encode(16384, 1025, pixels, 0); }),
            "Image exceeds supported pixel dimensions");
  // 2 * 2 * 4 = 16 bytes are required, so one fewer, one more and none are tried.
  for (size_t size : {size_t{15}, size_t{17}, size_t{0}}) {
    const Bytes wrong(size, 1);
    EXPECT_EQ(errorOf([&] { ImageAsset::encode(2, 2, wrong, 0); }),
              "Image pixel buffer size mismatch");
  }
}

TEST(ImageAsset, ValidatesCrop) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // An extent of about 1e-6 is still accepted, while 5e-7 counts as empty, and so do equal or
  // reversed edges. Coordinates outside 0 to 1 and values that are not finite get the other
  // message.
  struct Case {
    ImageCrop crop;
    const char* message;
  } cases[] = {
      {{0, 0, 1, 1}, "(no error)"},
      {{0.2, 0.2, 0.200001, 0.9}, "(no error)"},
      {{0.2, 0.2, 0.2000005, 0.9}, "Image crop is empty"},
      {{0.1, 0.5, 0.9, 0.5}, "Image crop is empty"},
      {{0.9, 0.1, 0.1, 0.9}, "Image crop is empty"},
      {{-0.01, 0, 1, 1}, "Invalid image crop"},
      {{0, 0, 1.01, 1}, "Invalid image crop"},
      {{0, nan, 1, 1}, "Invalid image crop"},
      {{0, 0, 1, inf}, "Invalid image crop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.crop.left << " " << c.crop.top << " " << c.crop.right
                                    << " " << c.crop.bottom);
    EXPECT_EQ(errorOf([&] { validateImageCrop(c.crop); }), c.message);
  }
}

TEST(ImageAsset, ValidatesPlacement) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  using Frame = std::array<ImageCorner, 4>;
  // In a parallelogram the fourth corner equals first + third - second. Here x is 0.1 + 0.5 - 0.5
  // = 0.1 and y is 0.1 + 0.4 - 0.1 = 0.4.
  const Frame square = {{{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.4}, {0.1, 0.4}}};
  // A rotated parallelogram whose fourth corner is exact in binary.
  const Frame sheared = {{{0.25, 0.25}, {0.75, 0.5}, {0.625, 0.875}, {0.125, 0.625}}};
  Frame offByTiny = square;
  // Moves the third corner by twice the tolerance of 1e-9; the next frame moves it by half of that
  // and is accepted.
  offByTiny[2].x += 2e-9;
  Frame withinTiny = square;
  withinTiny[2].x += 5e-10;
  Frame outside = square;
  outside[3].y = 1.0000001;
  Frame notFinite = square;
  notFinite[1].x = nan;
  // The first two corners coincide, so one side has no length although the corner sum still holds.
  const Frame collapsed = {{{0.1, 0.1}, {0.1, 0.1}, {0.1, 0.4}, {0.1, 0.4}}};
  // All corners lie on one line. The sides have length and the corner sum holds, so what is left
  // to refuse is the zero area.
  const Frame flat = {{{0.1, 0.1}, {0.5, 0.1}, {0.9, 0.1}, {0.5, 0.1}}};
  // The opacity rows bracket the accepted range: 0.05 and 1.0 pass, while 0.04 and 1.01 fail.
  // Their frame is the valid square, so the message can come only from the opacity.
  struct Case {
    const char* name;
    Frame frame;
    double opacity;
    const char* message;
  } cases[] = {
      {"square", square, 1.0, "(no error)"},
      {"sheared", sheared, 0.05, "(no error)"},
      {"within 1e-9", withinTiny, 0.5, "(no error)"},
      {"opacity 0.04", square, 0.04, "Invalid image opacity"},
      {"opacity above 1", square, 1.01, "Invalid image opacity"},
      {"opacity NaN", square, nan, "Invalid image opacity"},
      {"corner off page", outside, 1.0, "Image corner outside page"},
      {"corner NaN", notFinite, 1.0, "Image corner outside page"},
      {"not a parallelogram", offByTiny, 1.0, "Invalid affine image placement"},
      {"zero-length axis", collapsed, 1.0, "Invalid affine image placement"},
      {"degenerate", flat, 1.0, "Invalid affine image placement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { validateImagePlacement(c.frame, c.opacity); }), c.message);
  }
}

}  // namespace
}  // namespace quillary
