/*
 * Exercises the command that edits one annotation page, each test working on a store of its own.
 * Bench creates the page in a new document, and changes go through the command, which keeps the
 * page's order, identity and sticky indexes in step with the mark, group and page keys held by its
 * transaction. To alter the document behind the command, a test takes the transaction out with
 * finish, changes it and opens the page again. Refusals are matched by their exact message, so
 * rewording an error breaks these tests. The refusal and failing-write tests also compare page and
 * working root before and after, to show that a failed change leaves no trace.
 */
#include "drawing/records/annotation_page_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drawing/records/annotation_keys.h"
#include "drawing/records/tests/record_fixtures.h"
#include "drawing/store/annotation_documents.h"
#include "drawing/store/annotation_index.h"

namespace quillary::drawing {
namespace {

using namespace testing;

const Uuid kPage = identityOf(100);
const Uuid kOtherPage = identityOf(101);
// Shares its seed with pen(60), which lets a test offer a pen as the replacement for this note and
// still pass the identity check.
const Uuid kNote = identityOf(60);

// The blob must go into the same object store as the page that will refer to it, because the
// command checks the metadata reference when it creates a page.
AnnotationObjectRef metadataBlob(const AnnotationObjects& objects, const Uuid& page = kPage) {
  CatalogPage entry;
  entry.identity = page;
  entry.size = kLetter;
  entry.backing = SourcePageRef{std::string(64, 'd'), 0};
  return putBlob(objects, pageMetadataBytes(entry));
}

// The seed decides the identity: pen(2) is the mark identityOf(2). Two pens of one seed are
// therefore duplicates when added and a valid pair when one replaces the other. A nil group means
// the mark belongs to no group.
Mark pen(uint8_t seed, const Uuid& group = Uuid{}) {
  Mark mark = wavePen(4, false, seed);
  mark.group = group;
  return mark;
}

Mark note(const Uuid& identity = kNote) { return storedStickyNote(identity); }

// Builds a pen that lies on a note, not a note itself. The parent has to be on the page already,
// with a lower order, or addMark refuses the mark.
Mark onNote(uint8_t seed, const Uuid& parent = kNote) {
  Mark mark = wavePen(4, false, seed);
  mark.stickyParent = parent;
  return mark;
}

// One store and one document with a command on kPage; the transaction moves between them.
struct Bench {
  // Declared first, so it is built before and destroyed after the documents and the command, which
  // are given pointers to its objects.
  std::unique_ptr<RecordStore> s = std::make_unique<RecordStore>();
  AnnotationDocuments documents{&s->objects};
  // Optional because it is filled in the constructor body and because reopen has to destroy one
  // command before building the next from the same transaction.
  std::optional<AnnotationPageCommand> command;

  Bench() {
    // Beginning from no root gives an empty document. The command takes the transaction over, so
    // from here on it is reached through the command.
    command.emplace(AnnotationPageCommand::create(&s->objects, documents.begin(std::nullopt),
                                                  kPage, kLetter, metadataBlob(s->objects)));
  }
  AnnotationPageCommand& operator*() { return *command; }
  AnnotationPageCommand* operator->() { return &*command; }
  // Looks in the document's keys, not in the page's indexes, so a test can check that both sides
  // were updated.
  std::optional<AnnotationObjectRef> documentKey(const AnnotationIndexKey& key) const {
    return command->transaction().find(key);
  }
  // The count follows 8 bytes of record mark and 16 bytes of page identity, hence offset 24. A
  // group without a record gives 0, so tests that care whether the record was erased ask
  // documentKey instead.
  uint64_t groupCount(const Uuid& group) const {
    const std::optional<AnnotationObjectRef> ref = documentKey(annotationGroupKey(group));
    if (!ref) return 0;
    const AnnotationObject record = s->objects.read(*ref);
    return readLittleEndian(std::span(record.payload).subspan(24, 8));
  }
  // Finishes the command and opens a new one on the page with the transaction changed first.
  void reopen(const std::function<void(AnnotationTransaction&)>& change = {}) {
    // The change has to come between finish and open: open reads the page record from the
    // transaction, so only a record replaced before it becomes the new command's page.
    AnnotationTransaction transaction = command->finish();
    command.reset();
    if (change) change(transaction);
    command.emplace(AnnotationPageCommand::open(&s->objects, std::move(transaction), kPage));
  }
};

// Reads the orders from the keys of the page's order index, so it shows what the index lists and
// not what the item records say.
std::vector<uint64_t> ordersOf(Bench& b) {
  std::vector<uint64_t> out;
  const AnnotationIndex index(&b.s->objects);
  for (const AnnotationIndexEntry& e : index.scan(b->page().orderIndex, {}, false)) {
    uint64_t order = 0;
    // The order fills bytes 24 to 31 with the highest byte first, which makes key order equal
    // numeric order. Last bytes of 1 and 2 after zeros give 1 * 256 + 2 = 258.
    for (size_t i = 24; i < 32; ++i) order = (order << 8) | e.key[i];
    out.push_back(order);
  }
  return out;
}

// An order is not given out twice while the page lives on: after three adds and one removal the
// page holds 2 marks, yet the next pen gets order 3. Only clear starts the numbering again at 0.
TEST(AnnotationPageCommandTest, OrdersSurviveRemovalAndRestartAfterClear) {
  Bench b;
  for (uint8_t k = 1; k <= 3; ++k) b->addMark(pen(k));
  EXPECT_TRUE(b->removeMark(identityOf(2)));
  // Removing an absent mark reports false, whereas replacing an absent one is an error.
  EXPECT_FALSE(b->removeMark(identityOf(2)));
  EXPECT_EQ(b->page().itemCount, 2u);
  EXPECT_EQ(b->page().nextOrder, 3u);
  // The document key must go along with the page's entry, since addMark refuses an identity that
  // still has one.
  EXPECT_EQ(b.documentKey(annotationMarkKey(identityOf(2))), std::nullopt);
  b->addMark(pen(4));
  EXPECT_EQ(b->findMark(identityOf(4))->order, 3u);

  b->clear();
  EXPECT_EQ(b->page().itemCount, 0u);
  EXPECT_EQ(b->page().nextOrder, 0u);
  // An empty page has no index roots at all; a page record with a count of 0 and an index would be
  // refused when written.
  EXPECT_FALSE(b->page().orderIndex || b->page().identityIndex || b->page().stickyIndex);
  EXPECT_EQ(b.documentKey(annotationMarkKey(identityOf(1))), std::nullopt);
  b->addMark(pen(5));
  EXPECT_EQ(b->findMark(identityOf(5))->order, 0u);
}

// The next order is stored in the page record and cannot be worked out from the marks. Five pens
// take orders 0 to 4, all are removed, and the reopened page must still continue with 5.
TEST(AnnotationPageCommandTest, APageWithRemovedMarksGivesTheNextOrder) {
  Bench b;
  for (uint8_t k = 1; k <= 5; ++k) b->addMark(pen(k));
  for (uint8_t k = 1; k <= 5; ++k) b->removeMark(identityOf(k));
  b.reopen();
  EXPECT_EQ(b->page().itemCount, 0u);
  EXPECT_EQ(b->page().nextOrder, 5u);
  b->addMark(pen(6));
  EXPECT_EQ(b->findMark(identityOf(6))->order, 5u);
}

TEST(AnnotationPageCommandTest, KeepsStickyContentBelowItsNote) {
  Bench b;
  // No note is on the page yet. The refused add must not use up an order either, as the orders
  // checked further down count from 0 with the note.
  EXPECT_EQ(errorOf([&] { b->addMark(onNote(1)); }),
            "Sticky annotation parent is missing or follows its child");
  b->addMark(note());
  b->addMark(onNote(1));
  b->addMark(onNote(2));
  b->addMark(pen(3));
  EXPECT_EQ(b->page().itemCount, 4u);

  // Content moved onto a note that comes after it.
  b->addMark(note(identityOf(61)));
  // Pen 3 has order 3 and note 61 has order 4. A replacement keeps the mark's order, so the pen
  // would end up below its own parent.
  Mark moved = pen(3);
  moved.stickyParent = identityOf(61);
  EXPECT_EQ(errorOf([&] { b->replaceMark(identityOf(3), moved); }),
            "Sticky annotation parent is missing or follows its child");
  // Restyling keeps the order; moving content to an earlier note is fine.
  Mark restyled = onNote(2, identityOf(61));
  restyled.style.width = 5;
  EXPECT_EQ(errorOf([&] { b->replaceMark(identityOf(2), restyled); }),
            "Sticky annotation parent is missing or follows its child");
  restyled.stickyParent = kNote;
  b->replaceMark(identityOf(2), restyled);
  EXPECT_EQ(b->findMark(identityOf(2))->order, 2u);

  // The pen has the note's identity, so the call gets past the identity check and fails because
  // marks 1 and 2 still lie on the note. Replacing it with another note, even of a different paper
  // size, is allowed.
  EXPECT_EQ(errorOf([&] { b->replaceMark(kNote, pen(60)); }), "Sticky paper still owns annotations");
  Mark otherPaper = note();
  otherPaper.stickyPaperSize = {300, 200};
  b->replaceMark(kNote, otherPaper);

  // Removing a note takes its content with it: of five marks, the note and marks 1 and 2 go, from
  // the page and from the document keys alike.
  EXPECT_TRUE(b->removeMark(kNote));
  EXPECT_EQ(b->page().itemCount, 2u);  // pen 3 and the second note
  for (const Uuid& gone : {kNote, identityOf(1), identityOf(2)}) {
    EXPECT_EQ(b->findMark(gone), std::nullopt);
    EXPECT_EQ(b.documentKey(annotationMarkKey(gone)), std::nullopt);
  }
  // With its last entry gone the sticky index is absent, not an empty index.
  EXPECT_EQ(b->page().stickyIndex, std::nullopt);
  // The marks that stay keep their orders; the gap at 0 to 2 is not closed up.
  EXPECT_EQ(ordersOf(b), (std::vector<uint64_t>{3, 4}));
}

// A group has one document record, holding the page it belongs to and its number of members.
// Adding, removing and replacing marks all have to move that number.
TEST(AnnotationPageCommandTest, CountsGroupMembersOnOnePage) {
  const Uuid group = identityOf(70);
  Bench b;
  b->addMark(pen(1, group));
  b->addMark(pen(2, group));
  EXPECT_EQ(b.groupCount(group), 2u);
  b->removeMark(identityOf(1));
  EXPECT_EQ(b.groupCount(group), 1u);
  // The replacement has no group, so the last member leaves and the record is erased. Storing a 0
  // would not do, because a record with count 0 is refused when a mark joins.
  b->replaceMark(identityOf(2), pen(2));
  EXPECT_EQ(b.documentKey(annotationGroupKey(group)), std::nullopt);
  b->replaceMark(identityOf(2), pen(2, group));
  EXPECT_EQ(b.groupCount(group), 1u);

  // The same group recorded for another page.
  AnnotationTransaction transaction = b->finish();
  // The second page works on the same transaction, so it sees the group record that names kPage
  // and must refuse the mark before its own page changes.
  auto other = AnnotationPageCommand::create(&b.s->objects, std::move(transaction), kOtherPage,
                                             kLetter, metadataBlob(b.s->objects, kOtherPage));
  EXPECT_EQ(errorOf([&] { other.addMark(pen(3, group)); }),
            "Annotation group belongs to another page or is invalid");
  EXPECT_EQ(other.page().itemCount, 0u);
}

TEST(AnnotationPageCommandTest, PreparesOnceAndRefusesLaterChanges) {
  Bench b;
  b->addMark(pen(1));
  b->prepare();
  // Asking for the working document stores its index's changes, so it is asked first.
  const AnnotationCheckpoint working = b->transaction().working();
  // Taken after working() so that the writes made by that call are not counted; the second prepare
  // must then add none.
  const size_t writes = b.s->store.writes();
  b->prepare();
  EXPECT_EQ(b.s->store.writes(), writes);
  EXPECT_EQ(b->transaction().working(), working);
  // Each change would be acceptable on an unprepared command: mark 1 exists and mark 2 does not.
  // The refusal can therefore come only from the prepared state. The same list is run again after
  // finish.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"add", [&] { b->addMark(pen(2)); }},
      {"remove", [&] { b->removeMark(identityOf(1)); }},
      {"replace", [&] { b->replaceMark(identityOf(1), pen(1)); }},
      {"clear", [&] { b->clear(); }},
      {"metadata", [&] { b->setMetadata(b->page().metadata); }},
  };
  for (const auto& [name, change] : changes) {
    EXPECT_EQ(errorOf(change), "Annotation page command is already prepared") << name;
  }
  AnnotationTransaction transaction = b->finish();
  for (const auto& [name, change] : changes) {
    EXPECT_EQ(errorOf(change), "Annotation page command is already prepared") << name;
  }
  // The view reads the prepared document through the store, so agreement with the command's page
  // shows that what was prepared is complete.
  const AnnotationPageView view(&b.s->objects, &b.documents, transaction.prepare(), kPage);
  EXPECT_EQ(view.page(), b->page());
  EXPECT_EQ(view.findMark(identityOf(1))->order, 0u);
}

// A record under a document key, written by hand.
AnnotationObjectRef groupRecord(const AnnotationObjects& objects, const Uuid& page, uint64_t count) {
  // Written without the command so that it can hold counts the command would not store. The mark,
  // the identity and the count make 8 + 16 + 8 = 32 bytes.
  std::vector<uint8_t> payload;
  desktop::ByteWriter out(payload);
  out.text("QLRYGRP1");
  out.identity(page);
  out.u64(count);
  return objects.put(kAnnotationInnerObject, payload, {});
}

TEST(AnnotationPageCommandTest, RefusesEachBrokenChange) {
  const Uuid group = identityOf(70);
  // The setup may damage the document on purpose. The change must then fail with the message, and
  // the state it has to preserve is the one the setup left.
  struct Case {
    const char* name;
    std::function<void(Bench&)> setup;
    std::function<void(Bench&)> change;
    const char* message;
  };
  const auto none = [](Bench&) {};
  const std::vector<Case> cases = {
      {"nil mark", none,
       [](Bench& b) {
         Mark nameless = pen(1);
         nameless.identity = Uuid{};
         b->addMark(nameless);
       },
       "Invalid annotation mark identity"},
      {"find nil", none, [](Bench& b) { b->findMark(Uuid{}); }, "Invalid annotation mark identity"},
      {"duplicate on the page", [](Bench& b) { b->addMark(pen(1)); },
       [](Bench& b) { b->addMark(pen(1)); }, "Duplicate annotation mark identity"},
      {"duplicate on another page",
       [](Bench& b) {
         // This page does not hold mark 1, but the document has a key for it. The key's presence
         // alone is enough to refuse the identity, whatever it refers to.
         b.reopen([&](AnnotationTransaction& t) {
           t.put({annotationMarkKey(identityOf(1)), metadataBlob(b.s->objects)});
         });
       },
       [](Bench& b) { b->addMark(pen(1)); }, "Duplicate annotation mark identity"},
      {"own sticky parent", none, [](Bench& b) { b->addMark(onNote(1, identityOf(1))); },
       "Invalid sticky content ownership"},
      {"parent that is no note", [](Bench& b) { b->addMark(pen(1)); },
       [](Bench& b) { b->addMark(onNote(2, identityOf(1))); }, "Sticky annotation parent is unavailable"},
      {"replacement of another identity", [](Bench& b) { b->addMark(pen(1)); },
       [](Bench& b) { b->replaceMark(identityOf(1), pen(2)); },
       "Annotation replacement identity changed"},
      {"replacing what is not there", none, [](Bench& b) { b->replaceMark(identityOf(1), pen(1)); },
       "Annotation mark does not exist"},
      {"group count 0",
       [group](Bench& b) {
         b.reopen([&](AnnotationTransaction& t) {
           t.put({annotationGroupKey(group), groupRecord(b.s->objects, kPage, 0)});
         });
       },
       [group](Bench& b) { b->addMark(pen(1, group)); }, "Invalid annotation group membership count"},
      {"group count at its limit",
       [group](Bench& b) {
         // One more member would wrap the count round to 0.
         b.reopen([&](AnnotationTransaction& t) {
           t.put({annotationGroupKey(group), groupRecord(b.s->objects, kPage, UINT64_MAX)});
         });
       },
       [group](Bench& b) { b->addMark(pen(1, group)); }, "Annotation group count overflow"},
      {"group record that is no group",
       [group](Bench& b) {
         b.reopen([&](AnnotationTransaction& t) {
           t.put({annotationGroupKey(group), metadataBlob(b.s->objects)});
         });
       },
       [group](Bench& b) { b->addMark(pen(1, group)); },
       "Annotation group belongs to another page or is invalid"},
      {"group record gone",
       [group](Bench& b) {
         // The page still says that mark 1 is in the group, so its removal looks for a count to
         // lower and finds none.
         b->addMark(pen(1, group));
         b.reopen([&](AnnotationTransaction& t) { t.erase(annotationGroupKey(group)); });
       },
       [](Bench& b) { b->removeMark(identityOf(1)); }, "Missing annotation group membership"},
      {"document lost the mark key",
       [](Bench& b) {
         // Here the page lists the mark and the document does not. Removal checks both sides
         // before it changes either.
         b->addMark(pen(1));
         b.reopen([](AnnotationTransaction& t) { t.erase(annotationMarkKey(identityOf(1))); });
       },
       [](Bench& b) { b->removeMark(identityOf(1)); },
       "Annotation document identity ownership mismatch"},
      {"order at its limit",
       [](Bench& b) {
         AnnotationPageState full = b->page();
         // No items with a huge next order is a valid page, so writing and opening it succeed. The
         // refusal is left to addMark, which could not raise the next order without wrapping.
         full.nextOrder = UINT64_MAX;
         b.reopen([&](AnnotationTransaction& t) {
           t.put({annotationPageKey(kPage), writeAnnotationPage(b.s->objects, full)});
         });
       },
       [](Bench& b) { b->addMark(pen(1)); }, "Annotation page order representation overflow"},
      {"sticky entry naming another mark's record",
       [](Bench& b) {
         b->addMark(note());
         b->addMark(pen(1));
         b->addMark(onNote(2));
         AnnotationPageState broken = b->page();
         const AnnotationIndex index(&b.s->objects);
         // The entry claims pen 1 for the note but refers to the page's metadata, so it disagrees
         // with the record under which the page knows that pen.
         broken.stickyIndex = index.put(
             broken.stickyIndex, {annotationStickyKey(kNote, identityOf(1)), broken.metadata});
         b.reopen([&](AnnotationTransaction& t) {
           t.put({annotationPageKey(kPage), writeAnnotationPage(b.s->objects, broken)});
         });
       },
       [](Bench& b) { b->removeMark(kNote); }, "Sticky child index is inconsistent"},
      {"sticky entry of a mark on no note",
       [](Bench& b) {
         b->addMark(note());
         b->addMark(pen(1));
         AnnotationPageState broken = b->page();
         const AnnotationIndex index(&b.s->objects);
         // This time the entry refers to the pen's true record. The fault shows only in the mark
         // itself, which names no sticky parent.
         const AnnotationObjectRef penMark = b->findMark(identityOf(1))->mark;
         broken.stickyIndex = index.put(broken.stickyIndex,
                                        {annotationStickyKey(kNote, identityOf(1)), penMark});
         b.reopen([&](AnnotationTransaction& t) {
           t.put({annotationPageKey(kPage), writeAnnotationPage(b.s->objects, broken)});
         });
       },
       [](Bench& b) { b->removeMark(kNote); }, "Sticky child ownership mismatch"},
  };
  for (const Case& c : cases) {
    Bench b;
    c.setup(b);
    // Both values are taken after the setup, so its damage is part of what must stay unchanged.
    const AnnotationPageState page = b->page();
    const AnnotationCheckpoint working = b->transaction().working();
    EXPECT_EQ(errorOf([&] { c.change(b); }), c.message) << c.name;
    EXPECT_EQ(b->page(), page) << c.name;
    EXPECT_EQ(b->transaction().working(), working) << c.name;
  }
}

TEST(AnnotationPageCommandTest, CreateAndOpenRefuseBadPages) {
  RecordStore s;
  const AnnotationDocuments documents(&s.objects);
  const AnnotationObjectRef metadata = metadataBlob(s.objects);
  AnnotationTransaction transaction = documents.begin(std::nullopt);
  // std::move is only a cast, so one transaction can be offered to each call in turn. That works
  // as long as a refused call does not take it over.
  const std::vector<std::pair<std::function<void()>, const char*>> cases = {
      {[&] { AnnotationPageCommand::create(&s.objects, std::move(transaction), Uuid{}, kLetter, metadata); },
       "Invalid annotation page identity"},
      {[&] { AnnotationPageCommand::open(&s.objects, std::move(transaction), Uuid{}); },
       "Invalid annotation page identity"},
      {[&] { AnnotationPageCommand::open(&s.objects, std::move(transaction), kPage); },
       "Annotation page does not exist"},
      {[&] { AnnotationPageCommand::create(&s.objects, std::move(transaction), kPage, {0, 792}, metadata); },
       "Invalid annotation page state"},
      {[&] {
         // Three bytes under the inner kind are an existing object but no blob, so create has to
         // look at what the metadata refers to.
         AnnotationPageCommand::create(&s.objects, std::move(transaction), kPage, kLetter,
                                       s.objects.put(kAnnotationInnerObject, std::vector<uint8_t>(3), {}));
       },
       "Invalid annotation blob descriptor"},
  };
  for (const auto& [call, message] : cases) EXPECT_EQ(errorOf(call), message);
  // The refused calls left the transaction with the caller.
  auto command = AnnotationPageCommand::create(&s.objects, std::move(transaction), kPage, kLetter,
                                               metadata);
  // The finished transaction now carries the page key, which is what makes the second create fail
  // and the open after it succeed.
  transaction = command.finish();
  EXPECT_EQ(errorOf([&] {
              AnnotationPageCommand::create(&s.objects, std::move(transaction), kPage, kLetter,
                                            metadata);
            }),
            "Annotation page already exists");
  EXPECT_EQ(AnnotationPageCommand::open(&s.objects, std::move(transaction), kPage).page().identity,
            kPage);
}

// Each change, and then the storing of its indexes, is run once per object write they make,
// with that write failing. A failure in the change leaves the command's page and its
// transaction's working root as before; a failure in the storing leaves the change to be stored
// again, as a clean run would.
TEST(AnnotationPageCommandTest, EveryChangeIsAllOrNothingUnderAFailingWrite) {
  const Uuid group = identityOf(70);
  // Enough group members that removing and clearing, which write no index node until the
  // indexes are stored, still write several group records.
  const auto setup = [group](Bench& b) {
    b->addMark(note());
    b->addMark(onNote(1));
    b->addMark(pen(2, group));
    // Mark 3 lies on the note and is in the group, so removing the note has to lower the group's
    // count as well.
    Mark grouped = onNote(3);
    grouped.group = group;
    b->addMark(grouped);
    b->addMark(pen(4, group));
    b->addMark(pen(6, group));
    b->addMark(pen(8, group));
  };
  struct Change {
    const char* name;
    std::function<void(Bench&)> run;
  };
  const std::vector<Change> changes = {
      {"add", [group](Bench& b) { b->addMark(pen(5, group)); }},
      {"add sticky content", [](Bench& b) { b->addMark(onNote(5)); }},
      {"remove with sticky content", [](Bench& b) { b->removeMark(kNote); }},
      {"remove a group member", [](Bench& b) { b->removeMark(identityOf(2)); }},
      {"replace", [](Bench& b) { b->replaceMark(identityOf(4), wavePen(7, true, 4)); }},
      {"replace sticky content",
       [](Bench& b) {
         Mark wider = onNote(3);
         wider.style.width = 4;
         b->replaceMark(identityOf(3), wider);
       }},
      {"clear", [](Bench& b) { b->clear(); }},
  };
  for (const Change& change : changes) {
    // A run without failures gives the page and root that each interrupted run must reach in the
    // end. Comparing them across separate stores relies on equal content giving equal references.
    Bench clean;
    setup(clean);
    change.run(clean);
    const AnnotationPageState changedPage = clean->page();
    const AnnotationCheckpoint changedWorking = clean->transaction().working();
    size_t failures = 0;
    // The loop has no fixed end: once k is larger than the number of writes, the run succeeds and
    // the loop breaks.
    for (size_t k = 1;; ++k) {
      Bench b;
      setup(b);
      const AnnotationPageState page = b->page();
      // Asked for before the failure is armed, because working() stores the indexes left pending
      // by the setup, and those writes must not be counted.
      const AnnotationCheckpoint working = b->transaction().working();
      bool changed = false;
      b.s->store.failWrite(k);
      const std::string error = errorOf([&] {
        change.run(b);
        // Separates a failure inside the change from one in the two calls below, which are made
        // for the index writes they cause.
        changed = true;
        b->page();
        b->transaction().working();
      });
      // Disarmed before the checks, since page() and working() may write again.
      b.s->store.failWrite(0);
      if (error == "<no error>") break;
      ASSERT_EQ(error, "Injected object write failure") << change.name << " write " << k;
      ++failures;
      // Only a change that failed itself is run again. One that had succeeded is already in the
      // command, and repeating an add, for instance, would be refused as a duplicate.
      if (!changed) {
        EXPECT_EQ(b->page(), page) << change.name << " write " << k;
        EXPECT_EQ(b->transaction().working(), working) << change.name << " write " << k;
        // The command still works after the failure.
        ASSERT_EQ(errorOf([&] { change.run(b); }), "<no error>") << change.name << " write " << k;
      }
      EXPECT_EQ(b->page(), changedPage) << change.name << " write " << k;
      EXPECT_EQ(b->transaction().working(), changedWorking) << change.name << " write " << k;
    }
    // Guards against a test that passes without meeting a failure: each change has to be
    // interrupted at four or more writes.
    EXPECT_GT(failures, 3u) << change.name;
  }
}

}  // namespace
}  // namespace quillary::drawing
