#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace quillary_vexa {

// One run of a paragraph, as the engine's rich-text archive holds it.
struct WindowsTextRun {
  QString text;
  QString fontFamily;  // as read; never blank
  QString face;        // empty: the family's regular face
  double size = 0;
  std::array<double, 4> color{0, 0, 0, 1};  // red, green, blue, alpha
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
};

// 0 none, 1 bullet, 2 numbered, 3 checklist.
struct WindowsTextList {
  int kind = 0;
  bool checked = false;
};

struct WindowsTextParagraph {
  int alignment = 0;  // 0 start, 1 left, 2 center, 3 right, 4 justify
  int direction = 0;  // 0 automatic, 1 left-to-right, 2 right-to-left
  int level = 0;
  WindowsTextList list;
  double startIndent = 0;
  double firstLineIndent = 0;
  double lineSpacing = 0;
  double spaceBefore = 0;
  double spaceAfter = 0;
  double lineHeightMultiple = 1;
  std::vector<WindowsTextRun> runs;

  // The run texts concatenated.
  QString text() const;
};

// The app's strict reading of an "SXRT" archive: every field is checked against what the
// text-box layout can handle; a faulty archive yields nothing. Immutable and cheap to copy.
class WindowsRichText {
 public:
  // Throws talvo::FormatException with the archive's fixed messages.
  static WindowsRichText decode(QByteArrayView bytes);

  const std::vector<WindowsTextParagraph>& paragraphs() const { return *paragraphs_; }
  // Paragraph texts joined by one line feed.
  QString plainText() const;

 private:
  explicit WindowsRichText(std::shared_ptr<const std::vector<WindowsTextParagraph>> paragraphs)
      : paragraphs_(std::move(paragraphs)) {}
  std::shared_ptr<const std::vector<WindowsTextParagraph>> paragraphs_;
};

}  // namespace quillary_vexa
