// Writes replies for the manifest target as the reader server sends them for book 42 of
// member 7: a plain and an object manifest, a snapshot and a root, heads, a created note.
// Usage: manifest_seeds <dir>
#include <fstream>
#include <string>

#include <QByteArray>

#include "reader_errors/quillary_errors.h"
#include "platform/quillary/quillary_documents.h"
#include "utils/crypto.h"
#include "utils/json.h"

namespace {

using namespace talvo;

// Stand for digests in the replies: 64 characters is the length of a SHA-256 in hex, and two
// distinct values let fields differ on purpose.
const std::string kHash(64, 'a');
const std::string kOther(64, 'b');

// The mode goes first because the fuzz target reads byte 0 as its selector and the rest as the
// reply. Modes 0 to 3 leave bit 2 clear, so all these seeds run as a book; mode 2, for example,
// reaches the object capabilities reader.
void write(const std::string& path, char mode, const Json& data) {
  const std::string body = writeJson(Json{{"data", data}});
  std::ofstream out(path, std::ios::binary);
  out.put(mode);
  out << body;
}

}  // namespace

// The folder must already exist, since opening an output stream creates files but not folders.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  const std::string xfdf = "<xfdf/>";
  // The base that later manifests copy and extend. legacy_sha256 is computed from the same text as
  // legacy_xfdf, so the two agree.
  Json plain{{"member_id", "7"},
             {"document_id", "book:42"},
             {"source_sha256", kHash},
             {"source_bytes", 1000},
             {"revision", 0},
             {"legacy_xfdf", xfdf},
             {"legacy_sha256", hexSha256(QByteArray::fromStdString(xfdf)).toStdString()}};
  write(dir + "/manifest_plain", 0, plain);
  Json objects = plain;
  objects["format"] = "quillary-objects-v1";
  objects["namespace"] = {
      {"document", quillaryDocumentNamespace(QuillaryDocumentKind::book, 7, 42).toStdString()},
      {"source", kHash},
      {"legacy", plain["legacy_sha256"]}};
  write(dir + "/manifest_objects", 0, objects);
  Json snapshot = plain;
  snapshot["revision"] = 3;
  snapshot["snapshot_base64"] = "AAEC";
  snapshot["snapshot_source_sha256"] = kHash;
  snapshot["snapshot_legacy_sha256"] = kOther;
  // The length is given explicitly because the first byte is zero and would otherwise end the
  // string.
  snapshot["snapshot_sha256"] = hexSha256(QByteArray("\x00\x01\x02", 3)).toStdString();
  write(dir + "/manifest_snapshot", 0, snapshot);
  // Starts from the object manifest, so it keeps format and namespace. Unlike the snapshot seed,
  // its snapshot_legacy_sha256 equals the manifest's own legacy digest.
  Json rooted = objects;
  rooted["revision"] = 3;
  rooted["object_root"] = {{"kind", 3}, {"bytes", 300}, {"sha256", kOther}};
  rooted["snapshot_source_sha256"] = kHash;
  rooted["snapshot_legacy_sha256"] = plain["legacy_sha256"];
  rooted["snapshot_sha256"] = kOther;
  write(dir + "/manifest_root", 0, rooted);
  write(dir + "/head", 1,
        Json{{"member_id", "7"},
             {"document_id", "book:42"},
             {"revision", 3},
             {"snapshot_sha256", kOther}});
  Json capabilities = objects;
  // The head carries its own revision, 3, while the surrounding object keeps revision 0; the null
  // root covers a head without an object root.
  capabilities["head"] = Json{{"revision", 3}, {"hash", kOther}, {"root", nullptr}};
  write(dir + "/capabilities", 2, capabilities);
  write(dir + "/created_note", 3, Json{{"id", 9}, {"member_id", "7"}});
  return 0;
}
