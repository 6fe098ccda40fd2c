/*
 * Tests cropping and flipping of image marks, first as functions that take one mark and return a
 * changed copy, then as edits stored in a session. Both functions work on the mark's four corner
 * points, whose order tells which way round the picture lies, while the crop is kept as fractions
 * of the whole picture. The last test hands the results to the session, where they become history
 * entries.
 */
#include "drawing/session/image_edits.h"

#include <gtest/gtest.h>

#include "drawing/geometry/tests/error_matchers.h"
#include "drawing/session/tests/session_fixtures.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

// The size check has to be fatal, since the loop indexes both lists by the length of the first. It
// ends this helper, not the test that called it.
void expectNear(const std::vector<Point>& actual, const std::vector<Point>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-12) << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-12) << i;
  }
}

TEST(CroppedImage, KeepsTheContentWhereItWasOnThePage) {
  const Mark image = testing::storedImage();  // (0.2, 0.2)-(0.6, 0.5)
  const Mark same = croppedImage(image, {0, 0, 1, 1});
  EXPECT_EQ(same.points, image.points);

  // The image is 0.4 wide and 0.3 tall, so cutting a quarter off the left moves x from 0.2 to 0.3,
  // and keeping the top half ends y at 0.2 + 0.15 = 0.35.
  const Mark cropped = croppedImage(image, {0.25, 0, 1, 0.5});
  expectNear(cropped.points, {{0.3, 0.2}, {0.6, 0.2}, {0.6, 0.35}, {0.3, 0.35}});
  EXPECT_NEAR(cropped.bounds[0], 0.3, 1e-12);
  EXPECT_NEAR(cropped.bounds[3], 0.35, 1e-12);
  EXPECT_EQ(cropped.crop, (std::array<double, 4>{0.25, 0, 1, 0.5}));
  EXPECT_EQ(cropped.image, image.image);

  // Widening the crop again brings the original corners back.
  expectNear(croppedImage(cropped, {0, 0, 1, 1}).points, image.points);

  // A flipped image crops along its own axes.
  Mark flipped = image;
  std::swap(flipped.points[0], flipped.points[1]);
  std::swap(flipped.points[2], flipped.points[3]);
  // Corner 0 now sits at x = 0.6 and the first axis runs left, so a crop from 0.5 starts at 0.4
  // and ends at 0.2.
  expectNear(croppedImage(flipped, {0.5, 0, 1, 1}).points,
             {{0.4, 0.2}, {0.2, 0.2}, {0.2, 0.5}, {0.4, 0.5}});
}

TEST(CroppedImage, RefusesLockedImagesAndBadCrops) {
  Mark locked = testing::storedImage();
  locked.locked = true;
  Mark noAsset = testing::storedImage(nullptr);
  for (const Mark& bad : {locked, noAsset, testing::storedPen()}) {
    EXPECT_EQ(errorOf([&] {
                croppedImage(bad, {0, 0, 1, 1});
              }),
              "Select an unlocked image to crop");
  }
  const Mark image = testing::storedImage();
  EXPECT_EQ(errorOf([&] { croppedImage(image, {0, 0, 1.5, 1}); }), "Invalid image crop");
  EXPECT_EQ(errorOf([&] { croppedImage(image, {0.5, 0, 0.5, 1}); }), "Image crop is empty");
  Mark storedBadCrop = image;
  // The requested crop is valid here; the stored one has no height, so the full picture can't be
  // worked out from it.
  storedBadCrop.crop = {0, 0.4, 1, 0.4};
  EXPECT_EQ(errorOf([&] { croppedImage(storedBadCrop, {0, 0, 1, 1}); }), "Image crop is empty");
  // Uncropping an image whose visible part touches the page edge would push it off the page.
  Mark atEdge = image;
  // Half the picture fills 0.5 to 1, so the whole would reach 1.5.
  atEdge.points = {{0.5, 0.2}, {1, 0.2}, {1, 0.5}, {0.5, 0.5}};
  atEdge.crop = {0, 0, 0.5, 1};
  EXPECT_EQ(errorOf([&] { croppedImage(atEdge, {0, 0, 1, 1}); }), "Image corner outside page");
}

TEST(FlippedImage, SwapsCornersAndKeepsBoundsAndCrop) {
  Mark image = testing::storedImage();
  image.crop = {0.1, 0, 1, 1};
  const Mark horizontal = flippedImage(image, kFlipHorizontal);
  EXPECT_EQ(horizontal.points, (std::vector<Point>{image.points[1], image.points[0],
                                                   image.points[3], image.points[2]}));
  EXPECT_EQ(horizontal.bounds, image.bounds);
  EXPECT_EQ(horizontal.crop, image.crop);
  EXPECT_EQ(flippedImage(horizontal, kFlipHorizontal).points, image.points);
  // A vertical flip swaps corners 0 with 3 and 1 with 2, a horizontal one 0 with 1 and 2 with 3.
  const Mark vertical = flippedImage(image, kFlipVertical);
  EXPECT_EQ(vertical.points, (std::vector<Point>{image.points[3], image.points[2], image.points[1],
                                                 image.points[0]}));

  EXPECT_EQ(errorOf([&] { flippedImage(image, 2); }), "Invalid image flip axis");
  Mark locked = image;
  locked.locked = true;
  EXPECT_EQ(errorOf([&] { flippedImage(locked, kFlipVertical); }),
            "Select an unlocked image to flip");
}

TEST(ImageEdits, CroppedImagesAreStoredThroughEditDrawing) {
  DrawingSession session = testing::loadedSession({testing::storedImage()});
  const Mark& stored = session.drawings()[0];
  session.editDrawing(stored.identity, croppedImage(stored, {0, 0, 0.5, 0.5}));
  EXPECT_EQ(session.drawings()[0].crop, (std::array<double, 4>{0, 0, 0.5, 0.5}));
  const Mark flipped = flippedImage(session.drawings()[0], kFlipVertical);
  EXPECT_TRUE(session.applyEdits({{flipped.identity, flipped}}));
  EXPECT_EQ(session.drawings()[0].points, flipped.points);
  // The crop and the flip are one history entry apiece.
  EXPECT_EQ(session.historyCount(), 2u);
}

}  // namespace
}  // namespace quillary::drawing
