// Writes seed payloads (session files without their trailer) for the session file fuzz target:
// a few small sessions that touch every record feature; with a second folder, the same
// drawings as clipboard payloads (their session's trailer cut too) for the clipboard target.
// Usage: session_file_seeds <session dir> [<clipboard dir>]
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/image_asset.h"
#include "drawing/formats/drawing_clipboard.h"
#include "drawing/formats/session_file.h"
#include "drawing/geometry/polygon.h"
#include "drawing/session/text_highlights.h"
#include "text/rich_text.h"

namespace {

using namespace quillary::drawing;

// Starts every mark as a straight path; a caller that passes cubic points must change pathKind
// afterwards.
Mark stroke(uint32_t kind, std::vector<quillary::Point> points) {
  Mark mark;
  mark.kind = kind;
  mark.pathKind = kStraightPath;
  mark.points = std::move(points);
  return mark;
}

Mark placed(uint32_t kind) {
  Mark mark = stroke(kind, {{0.2, 0.2}, {0.6, 0.2}, {0.6, 0.5}, {0.2, 0.5}});
  mark.style.red = mark.style.green = mark.style.blue = 0;
  mark.style.width = 1;
  return mark;
}

// Empty while no second folder is given. main sets it before the first write, so that no clipboard
// seed is missed.
std::string clipboardDir;

void writeBytes(const std::string& path, std::vector<uint8_t> file) {
  // Cuts the 64 hex digits of the SHA-256 trailer, which the fuzz targets compute and append
  // themselves. The input must be at least that long.
  file.resize(file.size() - 64);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

void write(const std::string& path, std::vector<Mark> drawings) {
  // The clipboard writer refuses an empty list, so the empty seed exists only as a session. This
  // step comes first because the drawings are moved away below.
  if (!clipboardDir.empty() && !drawings.empty()) {
    // The name keeps its slash: "out/strokes" gives "/strokes", which can be appended to the other
    // folder directly. Each path must therefore contain a slash.
    const std::string name = path.substr(path.rfind('/'));
    writeBytes(clipboardDir + name, encodeDrawingClipboard(drawings, {612, 792}));
  }
  SessionContents contents;
  contents.source = std::string(64, '0');
  contents.pages = {{612, 792}};
  contents.drawings = std::move(drawings);
  writeBytes(path, encodeDrawingSession(contents));
}

}  // namespace

// Both folders must already exist, because opening an output stream creates the file but not its
// folder.
int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const std::string dir = argv[1];
  if (argc == 3) clipboardDir = argv[2];
  write(dir + "/empty", {});
  Mark pen = stroke(kPenKind, {{0.1, 0.1}, {0.2, 0.3}, {0.4, 0.2}});
  // One width for each of the three points.
  pen.widthProfile = {0.5, 0.7, 1};
  Mark comment = stroke(kCommentKind, {{0.1, 0.1}, {0.3, 0.2}});
  comment.style = commentStyle();
  comment.noteText = "note";
  comment.sourceAnchor = PdfTextAnchor{3, 5, std::string(64, 'a')};
  comment.legacyMetadata = {{"title", "T"}};
  Mark tape = stroke(kTapeKind, {{0.1, 0.7}, {0.5, 0.75}});
  tape.tapePattern = 5;
  Mark line = stroke(kLineKind, {{0.1, 0.1}, {0.5, 0.4}});
  line.style.buttCaps = 1;
  write(dir + "/strokes", {pen, comment, tape, line});

  Mark image = placed(kImageKind);
  // A single pixel: four bytes, the last one for full opacity.
  const std::vector<uint8_t> rgba{1, 2, 3, 255};
  image.image = quillary::ImageAsset::encode(1, 1, rgba, 0);
  Mark box = placed(kTextBoxKind);
  box.richText = std::make_shared<const quillary::text::RichText>();
  Mark note = placed(kStickyNoteKind);
  // The note needs an identity other than nil, because the polygon below names it as its sticky
  // parent.
  note.identity[0] = 1;
  note.identity[15] = 1;
  note.isStickyNote = true;
  note.stickyPaper.kind = 1;
  note.stickyPaper.spacing = 20;
  note.stickyPaper.margin = 2;
  note.stickyPaper.lineWidth = 1;
  note.stickyPaper.background = {1, 1, 0.8};
  note.stickyPaperSize = {200, 150};
  Mark polygon =
      stroke(kPolygonKind,
             polygonPathPoints(std::vector<quillary::Point>{{0.1, 0.1}, {0.6, 0.1}, {0.3, 0.5}}));
  // Replaces the straight kind set by stroke, to match the points that polygonPathPoints made from
  // the three corners.
  polygon.pathKind = kCubicPath;
  polygon.hasFill = true;
  polygon.fillColor = {0.1, 0.2, 0.3};
  polygon.stickyParent = note.identity;
  Mark pencil = stroke(kPencilKind, {{0.3, 0.3}, {0.35, 0.4}});
  pencil.hasPencil = true;
  pencil.pencilSettings = {1, 77, 1, 0.5, 0.5, 0.5};
  pencil.pencilFrame = {{0, 0}, {1, 0}, {0, 1}};
  // The note and the polygon on it go into the same seed, so the parent reference can be resolved.
  // As a clipboard payload this seed leads to the branch of pasting that keeps the renewed
  // identities, while the strokes seed, which has no note, leads to the one that clears them.
  write(dir + "/placed", {image, box, note, polygon, pencil});
  return 0;
}
