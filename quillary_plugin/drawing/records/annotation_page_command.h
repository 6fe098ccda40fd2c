#pragma once

#include <cstdint>
#include <optional>

#include "drawing/geometry/mark.h"
#include "drawing/records/annotation_page.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/annotation_index_batch.h"
#include "drawing/store/annotation_object.h"

// Changes the marks of one page inside a transaction: new mark, item and group objects per
// change, the page's indexes and the document's mark and group keys kept in step in memory, and
// the indexes and the new page object stored and put under its page key at the end. Every change is all or nothing: on failure the working page
// and the transaction are as before the call (objects already written stay, unnamed).
namespace quillary::drawing {

class AnnotationPageCommand {
 public:
  // The transaction is taken only when the call succeeds.
  static AnnotationPageCommand create(const AnnotationObjects* objects,
                                      AnnotationTransaction&& transaction, const Uuid& page,
                                      PageSize size, const AnnotationObjectRef& metadata);
  static AnnotationPageCommand open(const AnnotationObjects* objects,
                                    AnnotationTransaction&& transaction, const Uuid& page);

  void addMark(const Mark& mark);
  // Removes the mark and, first, every mark written on it; false when it is not on the page.
  bool removeMark(const Uuid& mark);
  void replaceMark(const Uuid& mark, const Mark& replacement);
  void clear();
  void setMetadata(const AnnotationObjectRef& metadata);
  std::optional<AnnotationPageItem> findMark(const Uuid& mark) const;

  // Writes the page once and puts it under its page key; later changes are refused.
  void prepare();
  AnnotationTransaction finish();

  // The working page; its indexes' changed nodes are stored first.
  AnnotationPageState page() const;
  const AnnotationTransaction& transaction() const;
  bool prepared() const { return prepared_; }

 private:
  // The page's indexes with the command's changes, stored only when the page is.
  struct PageIndexes {
    AnnotationIndexBatch order;
    AnnotationIndexBatch identity;
    AnnotationIndexBatch sticky;
  };

  AnnotationPageCommand(const AnnotationObjects* objects, AnnotationTransaction&& transaction,
                        AnnotationPageState page);

  AnnotationTransaction& working();
  void requireChangeable() const;
  bool eraseMark(const Uuid& mark);
  void checkStickyParent(const Mark& mark, uint64_t orderLimit) const;
  void updateAnnotationGroup(const Uuid& group, bool add);

  const AnnotationObjects* objects_;
  std::optional<AnnotationTransaction> transaction_;
  AnnotationPageState page_;  // its indexes are those the command began with
  PageIndexes indexes_;
  bool prepared_ = false;
};

}  // namespace quillary::drawing
