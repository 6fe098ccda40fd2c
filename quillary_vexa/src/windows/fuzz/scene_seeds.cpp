// Writes seeds for the scene and app rich-text targets: scene replies built like the tests'
// (paths, clips, dashes, transforms, an image, a text box whose archive the engine's writer
// made), framed by the app side's serializer, and the archives themselves.
// Usage: scene_seeds <scene dir> <rich text dir>
#include <fstream>
#include <string>
#include <vector>

#include "text/rich_text.h"
#include "text/rich_text_archive.h"
#include "vexa/byte_streams.h"
#include "vexa/standard_codec.h"
#include "windows/tests/scene_test_support.h"

namespace {

using namespace quillary_vexa::testing_support;

// Binary mode keeps a 0x0A byte in a seed from being widened to a carriage return and line feed on
// Windows.
void write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The reply is serialized into memory first, so the file receives one finished byte sequence.
void writeScene(const std::string& path, const SceneReply& reply) {
  std::vector<uint8_t> bytes;
  vexa::ByteStreamWriter writer(&bytes);
  vexa::AppCodecSerializer::GetInstance().WriteValue(reply.value(), &writer);
  write(path, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // The program name counts as an argument, so 3 means exactly two directories; with another count
  // nothing is written and the exit status is 2.
  if (argc != 3) return 2;
  const std::string scenes = argv[1];
  const std::string texts = argv[2];
  using Item = SceneReply::Item;
  // Three items share this path: two in the paths reply and one in the boxes reply.
  const std::vector<double> line{0, 10, 10, 1, 60, 10};

  SceneReply empty;
  writeScene(scenes + "/empty", empty);
  SceneReply paths;
  paths.transforms.emplace();
  paths.add(Item{line});
  paths.add(Item{{4, 10, 10, 0, 20}});
  paths.add(Item{line,
                 {0, 0, 0, 1, 50, 0, 1, 50, 50, 3},
                 {0, 0, 0, 1, 1, 0, 0, 0},
                 {0, 1, 1, 1, 1, 0},
                 {1, 0, 0, 1, 0.5, 0}});
  paths.add(Item{{0, 0, 10, 1, 20, 10, 0, 0, 30, 1, 20, 30},
                 {},
                 {0, 0, 0, 1, 1, -3, 4, 6},
                 {1, 0, 0, 0, 0, 0}});
  writeScene(scenes + "/paths", paths);

  quillary::text::TextParagraph paragraph;
  quillary::text::TextRun run;
  // UTF-8 written as escapes: seven characters in nine bytes, since é and the Arabic letter take
  // two bytes each. A hex escape ends at the first character that is no hex digit, here the "l"
  // after a9.
  run.text = "h\xc3\xa9llo \xd9\x85";
  run.style.fontFamily = "DejaVu Sans";
  run.style.fontSize = 12;
  paragraph.runs = {run};
  const quillary::text::RichText rich = quillary::text::RichText::validate({paragraph, paragraph});
  // These bytes are used twice: as a rich-text seed of their own and inside the text box of the
  // boxes reply, so both targets start from the same well-formed archive.
  const std::vector<uint8_t> archive = quillary::text::encodeRichTextArchive(rich);
  write(texts + "/two_paragraphs", archive);
  write(texts + "/empty", quillary::text::encodeRichTextArchive(quillary::text::RichText{}));

  SceneReply boxes;
  boxes.quarterTurns = 1;
  boxes.add(Item{line});
  boxes.addImage(imageKey('a'), 0, QRectF(10, 10, 30, 20), 0.5);
  // The length is passed explicitly because an archive may hold zero bytes, which would end a
  // plain C string early.
  boxes.textBoxes.push_back(
      textBox(QByteArray(reinterpret_cast<const char*>(archive.data()), qsizetype(archive.size())),
              QRectF(0, 0, 80, 40), 1, 1, {""}, std::string(32, 'f')));
  writeScene(scenes + "/boxes", boxes);
  return 0;
}
