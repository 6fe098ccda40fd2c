/*
 * Stores a byte stream as numbered chunk objects and reads ranges of it back. The writer gathers
 * bytes in a buffer, stores each full buffer as a leaf and enters it in an index; finish stores
 * the rest and then a descriptor with the total length. The reader checks that descriptor, then
 * derives from the total which chunks must exist and how long each must be. Writes come first and
 * finish last, since a write after finish throws.
 */
#include "drawing/store/annotation_blob.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "desktop/byte_cursor.h"
#include "desktop/error.h"

namespace quillary::drawing {
namespace {

constexpr std::string_view kMagic = "QLRYBLOB";
// 8 bytes of magic and the 8-byte total length.
constexpr size_t kDescriptorBytes = 16;

}  // namespace

AnnotationBlobWriter::AnnotationBlobWriter(const AnnotationObjects* objects)
    : objects_(objects), index_(objects) {
  buffer_.reserve(kAnnotationBlobChunkBytes);
}

// The chunk is stored before the index entry that names it. The number and the buffer change last,
// so a put that throws leaves both as they were.
void AnnotationBlobWriter::writeChunk() {
  const AnnotationObjectRef chunk = objects_->put(kAnnotationLeafObject, buffer_, {});
  chunks_ = index_.put(chunks_, {annotationOrderKey(nextChunk_), chunk});
  ++nextChunk_;
  buffer_.clear();
}

// Takes all the bytes or, on a throw, puts the writer back to its state before the call; chunk
// objects already stored are not removed.
void AnnotationBlobWriter::write(std::span<const uint8_t> bytes) {
  if (finishing_) throw Error("Annotation blob is already finishing");
  // Compares by subtraction, as adding first could wrap.
  if (bytes.size() > UINT64_MAX - total_) throw Error("Annotation blob length overflow");
  const std::optional<AnnotationObjectRef> chunks = chunks_;
  const uint64_t total = total_;
  const uint64_t nextChunk = nextChunk_;
  const size_t buffered = buffer_.size();
  // The buffered bytes are copied only once this call is about to write a chunk.
  std::optional<std::vector<uint8_t>> savedBuffer;
  try {
    while (!bytes.empty()) {
      // A full buffer is stored only when more bytes follow. 300000 bytes into a new writer store
      // two chunks and leave 37856 buffered; exactly 131072 store none until finish.
      if (buffer_.size() == kAnnotationBlobChunkBytes) {
        if (!savedBuffer) savedBuffer.emplace(buffer_.begin(), buffer_.begin() + buffered);
        writeChunk();
      }
      const size_t take = std::min<size_t>(kAnnotationBlobChunkBytes - buffer_.size(), bytes.size());
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + take);
      total_ += take;
      bytes = bytes.subspan(take);
    }
  } catch (...) {
    chunks_ = chunks;
    total_ = total;
    nextChunk_ = nextChunk;
    if (savedBuffer) {
      buffer_.assign(savedBuffer->begin(), savedBuffer->end());
    } else {
      // No chunk was stored, so this call only appended and cutting the tail restores the buffer.
      buffer_.resize(buffered);
    }
    throw;
  }
}

AnnotationObjectRef AnnotationBlobWriter::finish() {
  if (descriptor_) return *descriptor_;
  // Set before the first step that can throw, so writes stay refused after a failure. finish can
  // be called again: a last chunk already stored has emptied the buffer and is not stored twice.
  finishing_ = true;
  if (!buffer_.empty()) writeChunk();
  std::vector<uint8_t> payload;
  desktop::ByteWriter out(payload);
  out.text(kMagic);
  out.u64(total_);
  std::vector<AnnotationObjectRef> children;
  if (chunks_) children.push_back(*chunks_);
  descriptor_ = objects_->put(kAnnotationInnerObject, payload, children);
  return *descriptor_;
}

AnnotationBlobReader::AnnotationBlobReader(const AnnotationObjects* objects,
                                           const AnnotationObjectRef& descriptor)
    : objects_(objects), index_(objects) {
  const AnnotationObject object = objects_->read(descriptor);
  if (object.kind != kAnnotationInnerObject || object.payload.size() != kDescriptorBytes ||
      std::memcmp(object.payload.data(), kMagic.data(), kMagic.size()) != 0 ||
      object.children.size() > 1) {
    throw Error("Invalid annotation blob descriptor");
  }
  desktop::ByteReader in(object.payload, "Invalid annotation blob descriptor");
  in.skip(kMagic.size());
  total_ = in.u64();
  // An empty blob has no index, and a blob with bytes must have one.
  if ((total_ == 0) != object.children.empty() ||
      (total_ > 0 && object.children[0].kind != kAnnotationInnerObject)) {
    throw Error("Invalid annotation blob index");
  }
  if (total_ == 0) return;
  chunks_ = object.children[0];
  // Shifting by 17 divides by the chunk size of 131072. A total of 300000 gives last chunk 2; a
  // total of 131072 gives 0, thanks to the minus one.
  const AnnotationIndexKey last = annotationOrderKey((total_ - 1) >> 17);
  const std::vector<AnnotationIndexEntry> tail = index_.scan(chunks_, last, false);
  if (tail.size() != 1 || tail[0].key != last) {
    throw Error("Annotation blob index length mismatch");
  }
  // Kept so that reading the last chunk (the only one of most blobs) descends no index again.
  lastChunk_ = tail[0].ref;
}

std::vector<uint8_t> AnnotationBlobReader::read(uint64_t offset, uint64_t length) const {
  // offset is checked against the total first, so the subtraction cannot wrap. An empty blob
  // admits only length 0, which skips the loop and its total_ - 1.
  if (length > kAnnotationBlobChunkBytes || offset > total_ || length > total_ - offset) {
    throw Error("Invalid annotation blob range");
  }
  std::vector<uint8_t> result;
  result.reserve(length);
  // A range may cross one chunk border: offset 131000 with length 200 takes 72 bytes from chunk 0
  // and 128 from chunk 1.
  while (length > 0) {
    const uint64_t c = offset >> 17;
    const std::optional<AnnotationObjectRef> chunk =
        c == (total_ - 1) >> 17 ? lastChunk_ : index_.find(chunks_, annotationOrderKey(c));
    if (!chunk || chunk->kind != kAnnotationLeafObject) {
      throw Error("Missing annotation blob chunk");
    }
    const AnnotationObject object = objects_->read(*chunk);
    const uint64_t start = c * kAnnotationBlobChunkBytes;
    // Each chunk but the last must be full and the last must hold the remainder; this keeps the
    // copy below inside the payload.
    if (object.payload.size() != std::min(total_ - start, kAnnotationBlobChunkBytes)) {
      throw Error("Invalid annotation blob chunk length");
    }
    const uint64_t within = offset - start;
    const uint64_t take = std::min<uint64_t>(object.payload.size() - within, length);
    result.insert(result.end(), object.payload.begin() + static_cast<std::ptrdiff_t>(within),
                  object.payload.begin() + static_cast<std::ptrdiff_t>(within + take));
    offset += take;
    length -= take;
  }
  return result;
}

// Steps by whole chunks, so each read touches one chunk. The visitor's span ends with its call;
// bytes needed later must be copied.
void AnnotationBlobReader::visit(const Visitor& visitor) const {
  if (!visitor) throw Error("Missing annotation blob visitor");
  for (uint64_t offset = 0; offset < total_; offset += kAnnotationBlobChunkBytes) {
    const std::vector<uint8_t> piece =
        read(offset, std::min(total_ - offset, kAnnotationBlobChunkBytes));
    visitor(piece);
  }
}

}  // namespace quillary::drawing
