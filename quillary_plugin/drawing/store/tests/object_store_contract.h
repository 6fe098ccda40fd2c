/*
 * Runs one parameterised suite against any object store, built anew for each test by the factory
 * given as the parameter. The tests go only through the store interface and check that objects are
 * written once, that the root moves only from the expected value, and that of several racing swaps
 * just one succeeds. Objects are made by the real encoder, so their references match their bytes.
 */
#pragma once

// What every AnnotationObjectStore must do. A store's test binary includes this header once
// and instantiates the suite with a factory:
//   INSTANTIATE_TEST_SUITE_P(Mine, ObjectStoreContract, ::testing::Values(&makeMine));
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/error.h"
#include "drawing/store/annotation_object.h"

namespace quillary::drawing::testing {

using ObjectStoreFactory = std::unique_ptr<AnnotationObjectStore> (*)();

class ObjectStoreContract : public ::testing::TestWithParam<ObjectStoreFactory> {
 protected:
  void SetUp() override { store = GetParam()(); }

  // Objects of one kind differ only in their ten payload bytes, so a different fill is enough to
  // get a different object.
  EncodedAnnotationObject object(uint8_t kind, uint8_t fill) {
    AnnotationObject o{kind, {std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c')},
                       {}, std::vector<uint8_t>(10, fill)};
    return encodeAnnotationObject(o);
  }

  std::unique_ptr<AnnotationObjectStore> store;
};

TEST_P(ObjectStoreContract, ObjectsAreWrittenOnceAndReadBackWhole) {
  const EncodedAnnotationObject a = object(1, 1);
  EXPECT_FALSE(store->contains(a.ref));
  EXPECT_THROW(store->read(a.ref), ::quillary::Error);
  store->write(a.ref, a.bytes);
  store->write(a.ref, a.bytes);  // same bytes again is no error
  EXPECT_TRUE(store->contains(a.ref));
  EXPECT_EQ(store->read(a.ref), a.bytes);
  std::vector<uint8_t> other = a.bytes;
  // Flips one bit and keeps the length, so the store must compare contents to notice. The
  // remainder keeps the index in range: with 120 bytes, 300 % 120 is 60.
  other[300 % other.size()] ^= 1;
  EXPECT_THROW(store->write(a.ref, other), ::quillary::Error);
  EXPECT_EQ(store->read(a.ref), a.bytes);
}

TEST_P(ObjectStoreContract, RootMovesOnlyFromTheExpectedRoot) {
  const EncodedAnnotationObject r1 = object(3, 1);
  const EncodedAnnotationObject r2 = object(3, 2);
  store->write(r1.ref, r1.bytes);
  store->write(r2.ref, r2.bytes);
  EXPECT_EQ(store->root(), std::nullopt);
  // The root is still empty here, so naming an existing object as the expected root must fail too.
  EXPECT_FALSE(store->compareAndSetRoot(r2.ref, r1.ref));
  EXPECT_TRUE(store->compareAndSetRoot(std::nullopt, r1.ref));
  EXPECT_EQ(store->root(), r1.ref);
  EXPECT_FALSE(store->compareAndSetRoot(std::nullopt, r2.ref));
  EXPECT_TRUE(store->compareAndSetRoot(r1.ref, r2.ref));
  EXPECT_EQ(store->root(), r2.ref);
}

TEST_P(ObjectStoreContract, ConcurrentSwapsFromOneRootHaveOneWinner) {
  const EncodedAnnotationObject base = object(3, 0);
  store->write(base.ref, base.bytes);
  ASSERT_TRUE(store->compareAndSetRoot(std::nullopt, base.ref));
  std::vector<EncodedAnnotationObject> next;
  for (uint8_t i = 1; i <= 4; ++i) {
    next.push_back(object(3, i));
    store->write(next.back().ref, next.back().bytes);
  }
  std::atomic<int> wins{0};
  std::vector<std::thread> threads;
  // The threads hold references into `next`, so it must be complete before the first one starts
  // and must outlive the joins.
  for (const EncodedAnnotationObject& n : next) {
    threads.emplace_back([this, &n, &base, &wins] {
      if (store->compareAndSetRoot(base.ref, n.ref)) ++wins;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wins.load(), 1);
  EXPECT_NE(store->root(), base.ref);
}

}  // namespace quillary::drawing::testing
