// The crop of a placed image: the engine's reply checked rule by rule, handle drags in the
// image's own axes, the thinnest crop and resets.

#include "text_test_support.h"

#include "windows/image_crop.h"

#include <functional>

namespace quillary_vexa::testing_support {
namespace {

using vexa::EncodableList;
using vexa::EncodableMap;

// Makes a list of two doubles, the form in which a corner travels in the reply. Rows that need
// another form, such as integers or a typed vector, build the value by hand instead.
V pointValue(double x, double y) { return V(EncodableList{V(x), V(y)}); }

// Keeps the corners in the order given, because a corner's place in the list decides its role:
// top-left, top-right, bottom-right, bottom-left. It takes a list of any length, so a row can send
// three.
V cornersValue(const std::vector<QPointF>& corners) {
  EncodableList list;
  for (QPointF corner : corners) list.push_back(pointValue(corner.x(), corner.y()));
  return V(list);
}

// An upright frame from (0.2, 0.1) to (0.6, 0.5).
EncodableMap cropReply(std::vector<QPointF> corners = {{0.2, 0.1}, {0.6, 0.1}, {0.6, 0.5}, {0.2, 0.5}}) {
  // Token and ids are lower-case hex letters at full length, 64 for the token and 32 for each id,
  // so a row that changes one field can fail for that field alone.
  return EncodableMap{{V("page"), V(int32_t(2))},
                      {V("corners"), cornersValue(corners)},
                      {V("token"), V(std::string(64, 'c'))},
                      {V("pageId"), V(std::string(32, 'a'))},
                      {V("targetId"), V(std::string(32, 'b'))}};
}

// Mapped corners come from floating-point sums, where 0.2 + 0.4 is not exactly 0.6, so they are
// compared to within 1e-12 on each axis.
void expectNear(QPointF actual, QPointF expected, const char* what) {
  EXPECT_NEAR(actual.x(), expected.x(), 1e-12) << what;
  EXPECT_NEAR(actual.y(), expected.y(), 1e-12) << what;
}

TEST(ImageCropTest, ReplyFieldsAreCheckedInTurn) {
  const std::string page = "FormatException: Invalid crop page";
  const std::string corners = "FormatException: Invalid crop corners";
  const std::string point = "FormatException: Invalid crop point";
  const std::string transform = "FormatException: Invalid crop transform";
  const std::string identity = "FormatException: Invalid crop identity";
  struct Row {
    const char* name;
    std::function<void(EncodableMap&)> change;
    std::string expected;
  };
  // Limits are tried from both sides: page 10000 passes and 10001 fails. With the other three
  // corners fixed, a parallelogram puts bottom-right at (0.6, 0.5); an offset of 5e-8 passes and
  // 2e-7 fails. The flat frame does meet the parallelogram rule, (1, 0) + (1, 0) − (0, 0) = (2,
  // 0), but encloses no area.
  const std::vector<Row> rows = {
      {"as sent", [](EncodableMap&) {}, "ok"},
      {"page 0", [](EncodableMap& m) { m[V("page")] = V(int32_t(0)); }, page},
      {"page 10001", [](EncodableMap& m) { m[V("page")] = V(int64_t(10001)); }, page},
      {"page 10000 as int64", [](EncodableMap& m) { m[V("page")] = V(int64_t(10000)); }, "ok"},
      {"page as a double", [](EncodableMap& m) { m[V("page")] = V(2.0); }, page},
      {"three corners", [](EncodableMap& m) { m[V("corners")] = cornersValue({{0, 0}, {1, 0}, {1, 1}}); }, corners},
      {"corners not a list", [](EncodableMap& m) { m[V("corners")] = V("x"); }, corners},
      {"a corner of three numbers",
       [](EncodableMap& m) {
         // The list still has four entries, so the fault is reported for the point and not for the
         // corners.
         m[V("corners")] = V(EncodableList{V(std::vector<double>{0, 0, 0}), pointValue(1, 0), pointValue(1, 1), pointValue(0, 1)});
       },
       point},
      {"a corner of text",
       [](EncodableMap& m) {
         m[V("corners")] = V(EncodableList{V(EncodableList{V("0"), V(0.0)}), pointValue(1, 0), pointValue(1, 1), pointValue(0, 1)});
       },
       point},
      {"a coordinate of 1000.5", [](EncodableMap& m) { m[V("corners")] = cornersValue({{0, 0}, {1000.5, 0}, {1000.5, 1}, {0, 1}}); }, point},
      {"a coordinate of -1000", [](EncodableMap& m) { m[V("corners")] = cornersValue({{-1000, 0}, {1, 0}, {1, 1}, {-1000, 1}}); }, "ok"},
      {"integer corners",
       [](EncodableMap& m) {
         // Integer coordinates are accepted beside double ones, while the page above is refused as
         // a double.
         m[V("corners")] = V(EncodableList{V(EncodableList{V(int32_t(0)), V(int32_t(0))}), pointValue(1, 0), pointValue(1, 1), pointValue(0, 1)});
       },
       "ok"},
      {"the fourth corner off by 2e-7", [](EncodableMap& m) { m[V("corners")] = cornersValue({{0.2, 0.1}, {0.6, 0.1}, {0.6 + 2e-7, 0.5}, {0.2, 0.5}}); }, transform},
      {"the fourth corner off by 5e-8", [](EncodableMap& m) { m[V("corners")] = cornersValue({{0.2, 0.1}, {0.6, 0.1}, {0.6 + 5e-8, 0.5}, {0.2, 0.5}}); }, "ok"},
      {"a flat frame", [](EncodableMap& m) { m[V("corners")] = cornersValue({{0, 0}, {1, 0}, {2, 0}, {1, 0}}); }, transform},
      {"an upper-case token", [](EncodableMap& m) { m[V("token")] = V(std::string(64, 'C')); }, identity},
      {"a short token", [](EncodableMap& m) { m[V("token")] = V(std::string(63, 'c')); }, identity},
      {"a page id of 33", [](EncodableMap& m) { m[V("pageId")] = V(std::string(33, 'a')); }, identity},
      {"no target id", [](EncodableMap& m) { m.erase(V("targetId")); }, identity},
  };
  for (const Row& row : rows) {
    // A fresh map for each row keeps one row's change out of the next.
    EncodableMap map = cropReply();
    row.change(map);
    EXPECT_EQ(outcome([&] { WindowsImageCrop::decode(V(map)); }), row.expected) << row.name;
  }
  // A reply that is no map at all gets the page message, the same as a bad first field.
  EXPECT_EQ(outcome([] { WindowsImageCrop::decode(V(EncodableList{})); }), page);

  const WindowsImageCrop crop = WindowsImageCrop::decode(V(cropReply()));
  EXPECT_EQ(crop.page(), 2);
  EXPECT_EQ(crop.token(), QString(64, QChar('c')));
  EXPECT_EQ(crop.targetId(), QString(32, QChar('b')));
  EXPECT_EQ(crop.rect(), QRectF(0, 0, 1, 1));
  EXPECT_EQ(crop.revision(), 0);
  // The rect is in fractions of the image, so with the full rect (0, 0, 1, 1) the handles lie on
  // the frame's corners.
  expectNear(crop.handles()[2], QPointF(0.6, 0.5), "uncropped bottom-right handle");
}

// The frame is 0.4 wide and high, so a page point (x, y) is ((x − 0.2) / 0.4, (y − 0.1) / 0.4) in
// the image. The expected numbers below follow from that.
TEST(ImageCropTest, DragsStopAtTheThinnestCrop) {
  const WindowsImageCrop crop = WindowsImageCrop::decode(V(cropReply()));
  // Handle 0 past the right edge: left stops 0.02 short of right, top follows the point.
  const WindowsImageCrop pastRight = crop.drag(0, QPointF(0.9, 0.3));
  // (0.9, 0.3) maps to (1.75, 0.5): 1.75 is held at 1 − 0.02 = 0.98, and 0.5 goes through
  // unchanged.
  EXPECT_NEAR(pastRight.rect().left(), 0.98, 1e-12);
  EXPECT_NEAR(pastRight.rect().top(), 0.5, 1e-12);
  EXPECT_NEAR(pastRight.rect().right(), 1, 1e-12);
  // Handle 2 far up and left: right and bottom stop 0.02 past left and top.
  const WindowsImageCrop inset = crop.drag(0, QPointF(0.3, 0.2)).drag(2, QPointF(-5, -5));
  // (0.3, 0.2) maps to (0.25, 0.25), so the second drag can bring right and bottom no nearer than
  // 0.25 + 0.02 = 0.27.
  EXPECT_NEAR(inset.rect().left(), 0.25, 1e-12);
  EXPECT_NEAR(inset.rect().right(), 0.27, 1e-12);
  EXPECT_NEAR(inset.rect().bottom(), 0.27, 1e-12);
  // A drag never leaves the frame.
  const WindowsImageCrop outside = crop.drag(1, QPointF(3, -3));
  // (3, −3) maps to (7, −7.75), which clamps to right 1 and top 0.
  EXPECT_EQ(outside.rect(), QRectF(0, 0, 1, 1));

  EXPECT_EQ(outcome([&] { crop.drag(4, QPointF(0.3, 0.3)); }), "FormatException: Invalid crop drag");
  EXPECT_EQ(outcome([&] { crop.drag(-1, QPointF(0.3, 0.3)); }), "FormatException: Invalid crop drag");
  EXPECT_EQ(outcome([&] { crop.drag(0, QPointF(std::nan(""), 0.3)); }), "FormatException: Invalid crop drag");
  // Drags return new crops, so after all the calls above the first crop still covers the whole
  // image.
  EXPECT_EQ(crop.rect(), QRectF(0, 0, 1, 1));

  const std::string bounds = "FormatException: Invalid crop bounds";
  struct Row {
    QRectF rect;
    std::string expected;
  };
  // The least side is 0.02: 0.5199 − 0.5 = 0.0199 fails in either direction. withRect refuses a
  // rect outside 0 to 1, where a drag would clamp it.
  const std::vector<Row> rows = {
      {QRectF(QPointF(0.5, 0.2), QPointF(0.5199, 0.8)), bounds},
      {QRectF(QPointF(0.5, 0.2), QPointF(0.52, 0.8)), "ok"},
      {QRectF(QPointF(0.1, 0.5), QPointF(0.9, 0.5199)), bounds},
      {QRectF(QPointF(-0.01, 0), QPointF(1, 1)), bounds},
      {QRectF(QPointF(0, 0), QPointF(1, 1.01)), bounds},
      {QRectF(QPointF(0, 0), QPointF(std::numeric_limits<double>::infinity(), 1)), bounds},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(outcome([&] { crop.withRect(row.rect); }), row.expected) << row.rect.width();
  }
}

TEST(ImageCropTest, ARotatedFrameCropsAlongItsOwnAxes) {
  // Turned a quarter: the image's x axis runs down the page, its y axis to the left.
  const WindowsImageCrop crop =
      WindowsImageCrop::decode(V(cropReply({{0.6, 0.1}, {0.6, 0.5}, {0.2, 0.5}, {0.2, 0.1}})));
  // The top-right handle sits at the image's right end, low on the page; pulling it up the
  // page shortens the image's width, not its height.
  const WindowsImageCrop dragged = crop.drag(1, QPointF(0.6, 0.3));
  // Here (u, v) in the image lies at (0.6 − 0.4v, 0.1 + 0.4u) on the page, so the point (0.6, 0.3)
  // gives u = 0.5 and v = 0.
  EXPECT_NEAR(dragged.rect().right(), 0.5, 1e-12);
  EXPECT_NEAR(dragged.rect().top(), 0, 1e-12);
  EXPECT_NEAR(dragged.rect().bottom(), 1, 1e-12);
  expectNear(dragged.handles()[1], QPointF(0.6, 0.3), "moved handle");
  expectNear(dragged.handles()[2], QPointF(0.2, 0.3), "opposite corner of the moved edge");
  // Left and bottom did not move, so (0, 1) still lands on the reply's fourth corner.
  expectNear(dragged.mapped(QPointF(0, 1)), QPointF(0.2, 0.1), "frame corner");
}

// The revision counts resets, not changes: drag and withRect pass on the revision of the crop they
// start from, and reset adds one.
TEST(ImageCropTest, ResetStartsANewRevision) {
  const WindowsImageCrop crop = WindowsImageCrop::decode(V(cropReply()));
  const WindowsImageCrop twice = crop.drag(0, QPointF(0.3, 0.2)).drag(2, QPointF(0.5, 0.4));
  EXPECT_EQ(twice.revision(), 0);
  const WindowsImageCrop reset = twice.reset();
  EXPECT_EQ(reset.rect(), QRectF(0, 0, 1, 1));
  EXPECT_EQ(reset.revision(), 1);
  // The token belongs to the engine's reply, so a reset keeps it.
  EXPECT_EQ(reset.token(), twice.token());
  // A drag worked out from the older crop still carries revision 0, so the view can tell.
  EXPECT_EQ(twice.drag(1, QPointF(0.55, 0.15)).revision(), 0);
  EXPECT_EQ(reset.withRect(QRectF(0.1, 0.1, 0.5, 0.5)).revision(), 1);
}

}  // namespace
}  // namespace quillary_vexa::testing_support
