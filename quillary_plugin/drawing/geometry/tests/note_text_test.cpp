/*
 * Checks the rules for a note's rectangle and its text by comparing the exact error message of a
 * call, with "<no error>" standing for acceptance. The rectangle cases are single calls; the text
 * cases run through one table. Many inputs break more than one rule, so the expected message also
 * fixes the order in which the rules apply.
 */
#include "drawing/geometry/note_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "drawing/geometry/tests/error_matchers.h"

namespace quillary::drawing {
namespace {

using testing::errorOf;

TEST(NoteRectangle, OnPageWithExtent) {
  EXPECT_EQ(errorOf([] { noteRectangle(0, 0, 1, 1); }), "<no error>");
  // Equal left and right edges leave no width, so an empty rectangle is refused just like the
  // inverted one below.
  EXPECT_EQ(errorOf([] { noteRectangle(0.5, 0.2, 0.5, 0.4); }), "Invalid note rectangle");
  EXPECT_EQ(errorOf([] { noteRectangle(0.1, 0.6, 0.5, 0.4); }), "Invalid note rectangle");
  EXPECT_EQ(errorOf([] { noteRectangle(-0.1, 0, 0.5, 0.5); }), "Note rectangle outside page");
  // Outside the page is reported before the inverted order.
  EXPECT_EQ(errorOf([] { noteRectangle(0.9, 0, 0.5, 1.5); }), "Note rectangle outside page");
  // NaN fails every ordinary comparison, so the page check has to be written so that NaN counts as
  // outside.
  EXPECT_EQ(errorOf([] { noteRectangle(0, NAN, 0.5, 0.5); }), "Note rectangle outside page");
}

TEST(NoteText, MessagesInTextOrder) {
  // The literal is split after the dash because a hex escape takes in all hex digits that follow:
  // \x93 joined to 8192 would be read as one oversized escape.
  const std::string lengthMessage =
      "Note text must contain 1\xE2\x80\x93"
      "8192 UTF-8 bytes";
  struct Case {
    const char* name;
    // A std::string carries its own length, so the NUL row can hold three bytes with a zero in the
    // middle.
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"8192 bytes", std::string(8192, 'a'), "<no error>"},
      {"8193 bytes", std::string(8193, 'a'), lengthMessage},
      {"empty", "", lengthMessage},
      {"overlong zero", "\xC0\x80", "Invalid UTF-8 note text"},
      {"lead F5", "a\xF5\x80\x80\x80", "Invalid UTF-8 note text"},
      {"lone continuation", "\x80", "Invalid UTF-8 note text"},
      {"overlong three-byte", "\xE0\x80\x80", "Invalid Unicode note text"},
      {"surrogate", "\xED\xA0\x80", "Invalid Unicode note text"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "Invalid Unicode note text"},
      {"truncated at end", "ab\xE2\x82", "Truncated UTF-8 note text"},
      {"bad continuation", "\xE2\x28\xA1", "Invalid UTF-8 continuation"},
      {"tab between letters", "a\tb", "<no error>"},
      {"only whitespace", " \t\r\n ", "Note text cannot be blank"},
      {"NEL U+0085", "ok \xC2\x85", "Note text contains unsupported control characters"},
      {"DEL", "a\x7F", "Note text contains unsupported control characters"},
      {"NUL", std::string("a\0b", 3), "Note text contains unsupported control characters"},
      {"no-break space", "\xC2\xA0", "<no error>"},
      {"four-byte emoji", "\xF0\x9F\x98\x80", "<no error>"},
      // The first offending character decides: a control character before bad UTF-8.
      {"control before bad byte", "\x01\xFF", "Note text contains unsupported control characters"},
      {"bad byte before control", "\xFF\x01", "Invalid UTF-8 note text"},
      // Blankness is judged last.
      {"blank then bad byte", "  \xFF", "Invalid UTF-8 note text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { validateNoteText(c.text); }), c.message) << c.name;
  }
}

}  // namespace
}  // namespace quillary::drawing
