// The real program against a fake backend that answers one route family with each hostile
// reply in turn (harness_driver.cpp has the table): the screen shows its error state every
// time, the program keeps running, a redirect to another origin is never followed, the
// student's notes on the server stay as they were, and the screen shows its content again once
// the server behaves. English and Arabic run side by side.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/tests/bundle_run.h"
#include "fake_backend/fake_backend.h"

namespace talvo::testing {
namespace {

using namespace std::chrono_literals;

class HostileServerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HostileServerTest, EachHostileReplyShowsTheErrorStateAndTheAppRecovers) {
  const std::string road = GetParam();
  struct Language {
    std::string suffix;
    std::unique_ptr<BundleRun> run;
    std::unique_ptr<fake_backend::FakeBackend> backend;
  };
  Language languages[] = {{"en", nullptr, nullptr}, {"ar", nullptr, nullptr}};
  fake_backend::Json notesBefore;
  for (Language& language : languages) {
    language.run = std::make_unique<BundleRun>(TALVO_HARNESS_TEST_APP);
    ASSERT_TRUE(language.run->ok()) << "the program is not built";
    language.backend = std::make_unique<fake_backend::FakeBackend>();
    language.backend->start();
    if (road == "hostile_reader_objects") language.backend->moveReaderToObjects("book", 1, 1);
    notesBefore = language.backend->readerState("book", 1, 1);
    if (language.suffix == "ar") language.run->storePreferences(R"({"language":"ar"})");
    language.run->start(road, language.suffix, *language.backend);
  }
  for (Language& language : languages) {
    SCOPED_TRACE(language.suffix);
    EXPECT_EQ(language.run->result(300s), "OK");
    language.run->keepScreenshots();
    EXPECT_TRUE(language.run->running()) << language.run->ending();
    for (const auto& request : language.backend->requestLog()) {
      EXPECT_EQ(request.query.find("redirected=1"), std::string::npos) << request.path;
    }
    // Nothing the student keeps on the server was written over on the way: the book and its
    // notes are the same, and a reader that opened in the end may only have added a revision.
    const fake_backend::Json notesAfter = language.backend->readerState("book", 1, 1);
    EXPECT_EQ(notesAfter["source_sha256"], notesBefore["source_sha256"]);
    EXPECT_EQ(notesAfter["legacy_sha256"], notesBefore["legacy_sha256"]);
    EXPECT_GE(notesAfter["revision"].get<int64_t>(), notesBefore["revision"].get<int64_t>());
    // The notes staged while the upload failed reached the server in the end.
    if (road == "hostile_reader_upload" || road == "hostile_reader_objects") {
      EXPECT_GT(notesAfter["revision"].get<int64_t>(), notesBefore["revision"].get<int64_t>());
    }
    language.run->stop();
    language.backend->stop();
  }
}

INSTANTIATE_TEST_SUITE_P(Families, HostileServerTest,
                         ::testing::Values("hostile_signin", "hostile_inbox", "hostile_subject",
                                           "hostile_reader", "hostile_home", "hostile_library",
                                           "hostile_quizzes", "hostile_notebooks",
                                           "hostile_profile", "hostile_reader_source",
                                           "hostile_reader_upload", "hostile_reader_objects",
                                           "hostile_cart", "hostile_profile_save"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace talvo::testing
