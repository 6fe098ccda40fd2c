/*
 * Runs the readers that turn decoded command arguments into typed values, on input that lies at a
 * limit and must be read, and on input just past it, which must fail with an exact message. The
 * refusals sit in tables of label, input and message, and one loop per table passes each row
 * through failure(), which turns a thrown Error into its text. Accepted values are compared field
 * by field, and the structs that have an encoder are encoded and read again. Since messages are
 * compared word for word, a reader that swaps two of its checks can fail here even if it still
 * refuses the same input.
 */
#include <gtest/gtest.h>

#include <functional>

#include "desktop/error.h"
#include "vexa_windows/command_arguments.h"
#include "vexa_windows/command_values.h"

namespace quillary::vexa_windows {
namespace {

// Returns the text of the Error that read throws, or an empty string when it returns normally. A
// reader that accepts bad input therefore shows up as a mismatch between the expected message and
// "". Exceptions that are not an Error are not caught here and reach the test framework.
std::string failure(const std::function<void()>& read) {
  try {
    read();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// The digest shape the readers accept: 64 lower-case characters. The tables refuse 63 and 65
// characters as well as upper case.
const std::string kDigest(64, 'b');

TEST(CommandValues, OptionReaders) {
  // Both ends of the range are inclusive, and both integer widths are taken: -5 as int32 and 5 as
  // int64 are read against the limits -5 to 5.
  EXPECT_EQ(readIntegerOption(int32_t{-5}, -5, 5), -5);
  EXPECT_EQ(readIntegerOption(int64_t{5}, -5, 5), 5);
  // A null counts as an option that was not given. The boolean reader then returns the fallback,
  // here true, and the digest reader returns an empty optional.
  EXPECT_TRUE(readBoolOption(EncodableValue(), true));
  EXPECT_FALSE(readJournalDigest(EncodableValue()).has_value());
  EXPECT_EQ(*readJournalDigest(kDigest), kDigest);
  // The result is a position in the list of names, so the order of that list carries the meaning:
  // "center" stands third and gives 2.
  EXPECT_EQ(readOptionIndex("center", {"natural", "left", "center"}), 2u);

  struct Case {
    const char* what;
    std::function<void()> read;
    const char* message;
  };
  // No type is converted: 3.0 is refused as an integer although it is whole, and 1 is not taken
  // for true. The digest rows show two layers. 65 characters get the general text message, while
  // 63 characters and upper case get past that check and fail as a digest. An empty option name
  // likewise fails as text, not as an unknown name.
  const Case cases[] = {
      {"double as integer", [] { readIntegerOption(3.0, 0, 5); }, "Invalid integer command option"},
      {"null integer", [] { readIntegerOption(EncodableValue(), 0, 5); }, "Invalid integer command option"},
      {"integer above", [] { readIntegerOption(int32_t{6}, 0, 5); }, "Command integer exceeds limits"},
      {"bool as int", [] { readBoolOption(int32_t{1}, false); }, "Invalid boolean command option"},
      {"empty payload", [] { readBytePayload(std::vector<uint8_t>{}, 4); }, "Command byte payload exceeds limits"},
      {"long payload", [] { readBytePayload(std::vector<uint8_t>(5), 4); }, "Command byte payload exceeds limits"},
      {"upper-case digest", [] { readJournalDigest(std::string(64, 'A')); }, "Invalid journal digest"},
      {"short digest", [] { readJournalDigest(std::string(63, 'a')); }, "Invalid journal digest"},
      {"65-char digest", [] { readJournalDigest(std::string(65, 'a')); }, "Invalid command identity or text"},
      {"unknown option", [] { readOptionIndex("middle", {"natural"}); }, "Unknown text formatting option"},
      {"empty option", [] { readOptionIndex("", {"natural"}); }, "Invalid command identity or text"},
  };
  // The streamed label is what names the failing row, as the loop sets no other trace.
  for (const auto& c : cases) EXPECT_EQ(failure(c.read), c.message) << c.what;
}

TEST(CommandArguments, RangesBatchesAndPoints) {
  // The two numbers may come in different integer widths. 1048576 is still accepted, and the table
  // refuses 1048577.
  EXPECT_EQ(readNativeTextRange(EncodableList{int32_t{0}, int64_t{1048576}}), (NativeTextRange{0, 1048576}));
  // With true the point may lie far outside the page; with false the table refuses an x of 1.5. An
  // integer coordinate is read as a double.
  EXPECT_EQ(readDrawingPoint(EncodableList{-1000, 1000.0}, true), (DrawingPoint{-1000, 1000}));
  // 64 edits are the largest batch that passes. batch65 is the same list with one more copy, so
  // the count alone makes the difference.
  EncodableList batch64(64, EncodableMap{{"range", EncodableList{0, 0}}, {"text", "a"}});
  EXPECT_EQ(readTextInputBatch(batch64).size(), 64u);

  EncodableList batch65 = batch64;
  batch65.push_back(batch64.front());
  // Neither text is longer than 1 MiB. It is their sum, 1048576 + 1 bytes, that goes over the
  // limit of the batch.
  EncodableList bigTexts{EncodableMap{{"range", EncodableList{0, 0}}, {"text", std::string(1048576, 'x')}},
                         EncodableMap{{"range", EncodableList{0, 0}}, {"text", "y"}}};
  struct Case {
    const char* what;
    std::function<void()> read;
    const char* message;
  };
  // The rows with [&] refer to batch65 and bigTexts, so both have to be declared before the table
  // and live until the loop has run.
  const Case cases[] = {
      {"start above", [] { readNativeTextRange(EncodableList{1048577, 0}); }, "Command integer exceeds limits"},
      {"negative", [] { readNativeTextRange(EncodableList{-1, 0}); }, "Command integer exceeds limits"},
      {"three", [] { readNativeTextRange(EncodableList{0, 0, 0}); }, "Invalid native text range"},
      {"doubles", [] { readNativeTextRange(EncodableList{0.0, 1.0}); }, "Invalid integer command option"},
      {"65 edits", [&] { readTextInputBatch(batch65); }, "Invalid text input batch"},
      {"no edits", [] { readTextInputBatch(EncodableList{}); }, "Invalid text input batch"},
      {"edit not map", [] { readTextInputBatch(EncodableList{1}); }, "Expected command object"},
      {"texts over 1 MiB", [&] { readTextInputBatch(bigTexts); }, "Text input batch exceeds limit"},
      {"third key", [] {
         // An edit may hold nothing besides range and text. A third key is reported with the
         // message for an oversized batch, not with one of its own.
         readTextInputBatch(EncodableList{EncodableMap{{"range", EncodableList{0, 0}}, {"text", "a"}, {"z", 1}}});
       }, "Text input batch exceeds limit"},
      {"point outside page", [] { readDrawingPoint(EncodableList{1.5, 0}, false); }, "Command number exceeds limits"},
      {"point of one", [] { readDrawingPoint(EncodableList{0.5}, true); }, "Invalid drawing point"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.read), c.message) << c.what;
}

TEST(CommandArguments, ObjectReferencesAndScopes) {
  // 277 is the smallest byte count that passes, as the table refuses 276. Kind 3 is likewise the
  // last one accepted before 4.
  const EncodableValue ref = EncodableMap{{"sha256", kDigest}, {"kind", 3}, {"bytes", 277}};
  const auto read = readAnnotationObjectRef(ref);
  EXPECT_EQ(read.kind, 3);
  EXPECT_EQ(read.bytes, 277u);
  EXPECT_EQ(read.sha256, kDigest);

  // Encoding what was read has to give back an equal map, which ties the reader and the encoder to
  // the same three key names.
  const EncodableValue scope = EncodableMap{{"document", kDigest}, {"source", kDigest}, {"legacy", kDigest}};
  EXPECT_EQ(encodeAnnotationScope(readAnnotationScope(scope)), scope);

  struct Case {
    const char* what;
    EncodableValue value;
    // The table holds values and not calls, and this flag picks the reader: the scope reader when
    // true, the reference reader when false.
    bool isScope;
    const char* message;
  };
  // The number of keys is checked before the keys are looked up. Two scope keys fail as an invalid
  // scope, whereas three keys with one misnamed pass the count and fail on the hash that cannot be
  // found. A key that is present with null is reported like an absent one.
  const Case cases[] = {
      {"bytes 276", EncodableMap{{"sha256", kDigest}, {"kind", 1}, {"bytes", 276}}, false, "Command integer exceeds limits"},
      {"fourth key", EncodableMap{{"sha256", kDigest}, {"kind", 1}, {"bytes", 300}, {"x", 1}}, false, "Invalid annotation reference"},
      {"upper-case hash", EncodableMap{{"sha256", std::string(64, 'B')}, {"kind", 1}, {"bytes", 300}}, false, "Invalid journal digest"},
      {"null hash", EncodableMap{{"sha256", EncodableValue()}, {"kind", 1}, {"bytes", 300}}, false, "Missing annotation object hash"},
      {"kind 4", EncodableMap{{"sha256", kDigest}, {"kind", 4}, {"bytes", 300}}, false, "Command integer exceeds limits"},
      {"ref not map", EncodableList{}, false, "Expected command object"},
      {"two scope keys", EncodableMap{{"document", kDigest}, {"source", kDigest}}, true, "Invalid annotation scope"},
      {"null legacy", EncodableMap{{"document", kDigest}, {"source", kDigest}, {"legacy", EncodableValue()}}, true, "Missing annotation scope hash"},
      {"misnamed key", EncodableMap{{"document", kDigest}, {"source", kDigest}, {"legacyy", kDigest}}, true, "Missing annotation scope hash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] {
                if (c.isScope) readAnnotationScope(c.value); else readAnnotationObjectRef(c.value);
              }),
              c.message)
        << c.what;
  }
}

TEST(CommandArguments, PagePaperRoundTripsThroughItsEncoder) {
  // margin is an integer and the background mixes integers with a double. Number fields take both,
  // unlike integer options, which refuse a double.
  const EncodableValue map = EncodableMap{{"kind", 2}, {"spacing", 18.0}, {"margin", 0},
                                          {"lineWidth", 0.5}, {"background", EncodableList{1, 1, 1.0}},
                                          {"line", EncodableList{0.2, 0.3, 0.4}}};
  const auto paper = readPagePaper(map);
  EXPECT_EQ(paper.kind, 2);
  EXPECT_EQ(paper.margin, 0.0);
  // The papers are compared and not the maps, so it does not matter whether a number was spelled
  // as an integer or as a double.
  EXPECT_EQ(readPagePaper(encodePagePaper(paper)), paper);
  // The integer message belongs to kind, so kind has no default that an empty map could fall back
  // on.
  EXPECT_EQ(failure([] { readPagePaper(EncodableMap{}); }), "Invalid integer command option");
  EXPECT_EQ(failure([] {
              readPagePaper(EncodableMap{{"kind", 1}, {"spacing", 1.0}});
            }),
            "Command number exceeds limits");
  EXPECT_EQ(failure([] {
              readPagePaper(EncodableMap{{"kind", 1}, {"spacing", 10}, {"margin", 1}, {"lineWidth", 1},
                                         {"background", EncodableList{1, 1}}});
            }),
            "Invalid color");
}

TEST(CommandArguments, StickyPaperLimitsAndDerivedFields) {
  // Builds a complete map in which width, spacing and kind vary. The three color components differ
  // from each other, so a swapped pair would show in the derived line color below.
  auto sticky = [](double width, double spacing, int kind) {
    return EncodableValue(EncodableMap{{"width", width}, {"height", 300.0}, {"kind", kind},
                                       {"spacing", spacing}, {"color", EncodableList{0.5, 1.0, 0.25}}});
  };
  // The second argument selects the stricter limits: a width of 800 is refused with true and read
  // with false.
  EXPECT_EQ(failure([&] { readStickyPaper(sticky(800, 24, 1), true); }), "Command number exceeds limits");
  const auto wide = readStickyPaper(sticky(800, 24, 1), false);
  EXPECT_EQ(wide.width, 800);
  // The map has no lineWidth, margin, background or line; the reader derives them. The background
  // is the color itself and the line is each component times 0.76, so 0.5, 1.0 and 0.25 become
  // 0.38, 0.76 and 0.19. The expected values are written as products because the doubles are
  // compared exactly, without a tolerance.
  EXPECT_EQ(wide.paper.lineWidth, 0.65);
  EXPECT_EQ(wide.paper.margin, 8);
  EXPECT_EQ(wide.paper.background, (Rgb{0.5, 1.0, 0.25}));
  EXPECT_EQ(wide.paper.line, (Rgb{0.5 * 0.76, 1.0 * 0.76, 0.25 * 0.76}));
  // Kind 3 gets a much wider line than kind 1, 4 against 0.65 at a spacing of 24. At a spacing of
  // 3 it is 3, so the line does not become wider than the spacing.
  EXPECT_EQ(readStickyPaper(sticky(200, 3, 3), false).paper.lineWidth, 3);
  EXPECT_EQ(readStickyPaper(sticky(200, 24, 3), true).paper.lineWidth, 4);
  // The same map passed with false two checks earlier, so the stricter limits also raise the
  // lowest spacing.
  EXPECT_EQ(failure([&] { readStickyPaper(sticky(200, 3, 3), true); }), "Command number exceeds limits");

  // The encoder writes the keys the reader takes back.
  const auto note = readStickyPaper(sticky(200, 24, 2), true);
  EXPECT_EQ(readStickyPaper(encodeStickyPaper(note), true), note);
  const auto fallback = defaultStickyPaper();
  EXPECT_EQ(fallback.width, 200);
  EXPECT_EQ(fallback.paper.line, (Rgb{0.75, 0.8, 0.9}));
}

TEST(CommandArguments, TextStyleAndParagraphFormat) {
  // The link of 2048 characters is the longest that passes, as the table refuses 2049. An empty
  // fontFace is kept as a value of its own, whereas an empty fontFamily is refused.
  const auto style = readTextStyle(EncodableMap{{"bold", EncodableValue()}, {"italic", true},
                                                {"color", EncodableList{0.1, 0.2, 0.3}},
                                                {"link", std::string(2048, 'l')}, {"fontFace", ""}});
  EXPECT_EQ(style.bold, false);  // a present null sets false
  EXPECT_EQ(style.italic, true);
  // An absent key leaves its optional empty, which keeps "not mentioned" apart from "set to
  // false".
  EXPECT_FALSE(style.underline.has_value());
  // Three components are completed with a fourth of 1. Lists of two or five numbers are refused in
  // the table.
  EXPECT_EQ(*style.color, (std::array<double, 4>{0.1, 0.2, 0.3, 1}));
  EXPECT_EQ(style.fontFace, std::string());

  struct Case {
    const char* what;
    EncodableMap map;
    const char* message;
  };
  const Case cases[] = {
      {"two numbers", {{"color", EncodableList{0.1, 0.2}}}, "Invalid text color"},
      {"five numbers", {{"color", EncodableList{0, 0, 0, 0, 0}}}, "Invalid text color"},
      {"component 1.5", {{"color", EncodableList{1.5, 0, 0}}}, "Command number exceeds limits"},
      {"link 2049", {{"link", std::string(2049, 'l')}}, "Invalid text style string"},
      {"empty family", {{"fontFamily", ""}}, "Invalid command identity or text"},
      {"size 0.5", {{"fontSize", 0.5}}, "Command number exceeds limits"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure([&] { readTextStyle(c.map); }), c.message) << c.what;

  const auto format = readParagraphFormat(EncodableMap{{"alignment", "justified"}, {"lineHeightMultiple", 2}});
  // Alignment is held as an index, and "justified" is 4. Reordering the list of names in the
  // reader would change this number.
  EXPECT_EQ(format.alignment, 4u);
  EXPECT_EQ(format.lineHeightMultiple, 2.0);
  EXPECT_FALSE(format.direction.has_value());
  EXPECT_EQ(failure([] { readParagraphFormat(EncodableMap{{"direction", "up"}}); }), "Unknown text formatting option");
  EXPECT_EQ(failure([] { readParagraphFormat(EncodableMap{{"lineHeightMultiple", 0.5}}); }),
            "Command number exceeds limits");
}

TEST(CommandArguments, ParagraphRequests) {
  // Starts from a request that passes as it stands and lets a row replace or add single keys, so
  // that each refusal has one cause. Paragraph 2047 is the highest index accepted, and the width
  // of 100 is what the hit point and markerReserve are measured against.
  auto request = [](EncodableMap extra) {
    EncodableMap map{{"paragraph", 2047}, {"width", 100.0}, {"markerReserve", 0}, {"pixelScale", 1},
                     {"clipHeight", 500}, {"probeStart", 0}, {"probeEnd", 10}};
    for (auto& [k, v] : extra) map[k] = v;
    return EncodableValue(map);
  };
  // An x of 100 equals the width and still counts as a hit; the table refuses 101. The keys for
  // direction and painting are left out and read as false.
  const auto read = readParagraphRequest(request({{"hitPoint", EncodableList{100, 3}}}));
  EXPECT_EQ(read.paragraph, 2047u);
  EXPECT_FALSE(read.rightToLeft);
  EXPECT_FALSE(read.paint);
  // An ASSERT, because the next check dereferences the optional.
  ASSERT_TRUE(read.hitPoint.has_value());
  EXPECT_EQ(read.hitPoint->x, 100);

  struct Case {
    const char* what;
    EncodableMap extra;
    const char* message;
  };
  // Three rows fail on the relation of two fields and not on one value: a probe from 0 to 5000
  // spans more than 4096, one from 20 to 10 runs backwards, and a markerReserve of 100 leaves
  // nothing of the width of 100. They share one message, which differs from that for a single
  // number out of range.
  const Case cases[] = {
      {"paragraph 2048", {{"paragraph", 2048}}, "Command integer exceeds limits"},
      {"hit beyond width", {{"hitPoint", EncodableList{101, 3}}}, "Command number exceeds limits"},
      {"hit of one", {{"hitPoint", EncodableList{1}}}, "Invalid native paragraph hit point"},
      {"probe span over 4096", {{"probeEnd", 5000}}, "Invalid native paragraph projection request"},
      {"probe reversed", {{"probeStart", 20}}, "Invalid native paragraph projection request"},
      {"marker not below width", {{"markerReserve", 100}}, "Invalid native paragraph projection request"},
      {"zero width", {{"width", 0}}, "Command number exceeds limits"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { readParagraphRequest(request(c.extra)); }), c.message) << c.what;
  }
}

TEST(CommandArguments, SelectionStyleChanges) {
  // fill has three meanings that must stay apart: null removes it, an absent key leaves it
  // unchanged, and a list sets it to that color.
  const auto removal = readSelectionStyleRequest(EncodableMap{{"fill", EncodableValue()}, {"width", 0.25}});
  EXPECT_EQ(removal.fill, SelectionStyleChange::Fill::remove);
  EXPECT_EQ(removal.width, 0.25);
  const auto untouched = readSelectionStyleRequest(EncodableMap{{"token", "t"}});
  EXPECT_EQ(untouched.fill, SelectionStyleChange::Fill::unchanged);
  EXPECT_FALSE(untouched.color.has_value());
  const auto filled = readSelectionStyleRequest(EncodableMap{{"fill", EncodableList{0, 0.5, 1}}});
  EXPECT_EQ(filled.fill, SelectionStyleChange::Fill::set);
  EXPECT_EQ(filled.fillColor, (Rgb{0, 0.5, 1}));
  EXPECT_EQ(failure([] { readSelectionStyleRequest(EncodableMap{{"opacity", 0.01}}); }),
            "Command number exceeds limits");
  // For color a null has no such meaning. It is refused and not read as a removal.
  EXPECT_EQ(failure([] { readSelectionStyleRequest(EncodableMap{{"color", EncodableValue()}}); }), "Invalid color");
}

}  // namespace
}  // namespace quillary::vexa_windows
