#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace talvo {
using Json = nlohmann::ordered_json;
}

namespace quillary_vexa {

// The engine's annotation checkpoint: its bytes and the revision they stand for.
struct QuillaryCheckpoint {
  QByteArray bytes;
  int64_t revision = 0;
};

// The address of one annotation object: kind (1 raw data, 2 records and index nodes, 3 root
// documents), record length and the SHA-256 of the record.
struct QuillaryObjectRef {
  int kind = 0;
  int64_t bytes = 0;
  QString sha256;

  // Throws talvo::FormatException "Invalid annotation object reference" unless kind is 1..3
  // (3 for a root), bytes 277..262,144 and sha256 64 lower-case hex digits.
  void validate(bool root = false) const;
  // {"kind", "bytes", "sha256"}
  talvo::Json toJson() const;

  bool operator==(const QuillaryObjectRef&) const = default;
};

}  // namespace quillary_vexa
