/*
 * Checks how a reply envelope is read: which flag decides, which malformed bodies throw, when the
 * parsers run and what is written back. The bodies are inline JSON, and real models such as
 * BannerModel stand behind the parsers, so a model's own refusal is tested along with the
 * envelope's.
 */
#include "responses/result_api_model.h"
#include "models/banner_model.h"
#include "models/books.h"
#include "models/note_model.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

Json js(const char* text) { return parseJson(text); }

TEST(ResultApiModelTest, ErrorFlagRules) {
  struct Case {
    const char* body;
    bool error;
    const char* message;
  };
  const Case cases[] = {
      {R"({"success": true})", false, ""},
      {R"({"error": false, "success": false})", false, ""},  // "error" wins
      {R"({"error": true, "success": true, "message": "m"})", true, "m"},
      {R"({})", true, ""},  // missing "success" is false
      {R"({"success": false, "message": "x"})", true, "x"},
      {R"({"error": null, "success": true})", false, ""},  // null counts as missing
      {R"({"success": true, "message": null})", false, ""},
  };
  for (const auto& c : cases) {
    // No parser is given, so data and listData must stay empty even in the rows that succeed.
    const ResultApiModel result = ResultApiModel::fromJson(js(c.body));
    EXPECT_EQ(result.error, c.error) << c.body;
    EXPECT_EQ(result.message, QString::fromLatin1(c.message)) << c.body;
    EXPECT_FALSE(result.data) << c.body;
    EXPECT_FALSE(result.listData) << c.body;
    // The flag worked out alone must agree with the one from the full read.
    EXPECT_EQ(ResultApiModel::errorFlagOf(js(c.body)), c.error) << c.body;
  }
}

TEST(ResultApiModelTest, MalformedEnvelopesFailWithTypeError) {
  // Flags are not converted: the text "false" and the number 0 both throw. The message is checked
  // even though no parser is given, and the last two bodies are not objects at all.
  for (const char* body : {R"({"error": "false"})", R"({"error": 0})", R"({"success": "true"})",
                           R"({"success": true, "message": 5})", R"([])", R"("ok")"}) {
    EXPECT_THROW(ResultApiModel::fromJson(js(body)), TypeError) << body;
  }
  // Once a parser is given, a successful reply needs an object in "data"; missing, array and null
  // each throw. The first body here is accepted in ErrorFlagRules, where no parser asks for
  // "data".
  const auto parser = parseDataAs<NoteModel>();
  for (const char* body : {R"({"success": true})", R"({"success": true, "data": []})",
                           R"({"success": true, "data": null})"}) {
    EXPECT_THROW(ResultApiModel::fromJson(js(body), {.dataParser = parser}), TypeError) << body;
  }
  // A failure body's "data" never reaches a parser.
  EXPECT_NO_THROW(
      ResultApiModel::fromJson(js(R"({"success": false, "data": []})"), {.dataParser = parser}));
}

TEST(ResultApiModelTest, ParsersRunOnlyOnSuccess) {
  int runs = 0;
  const ResultApiModel::DataParser counting = [&runs](const Json& data) {
    ++runs;
    return std::make_shared<BannerModel>(BannerModel::fromJson(data));
  };
  // A count of zero shows that the parser was not even called, which an empty data pointer alone
  // would not prove.
  const ResultApiModel failed = ResultApiModel::fromJson(
      js(R"({"success": false, "message": "x", "data": {"id": 1}})"), {.dataParser = counting});
  EXPECT_TRUE(failed.error);
  EXPECT_EQ(runs, 0);

  const ResultApiModel ok = ResultApiModel::fromJson(
      js(R"({"success": true, "data": {"id": 1, "image": "b.png", "order": 2}})"),
      {.dataParser = counting});
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(ok.dataAs<BannerModel>());
  EXPECT_EQ(ok.dataAs<BannerModel>()->image, QStringLiteral("b.png"));
  // Asking for another type gives a null pointer here, whereas listDataAs throws.
  EXPECT_FALSE(ok.dataAs<Books>());
  EXPECT_EQ(writeJson(ok.toJson()),
            R"({"error":false,"data":{"id":1,"image":"b.png","order":2},"message":""})");
}

TEST(ResultApiModelTest, ListParserWinsAndIsNotWritten) {
  // This "data" holds a banner's own fields as well as a list of banners, so either parser could
  // read it. An empty result.data therefore shows that the list parser won, not that the other one
  // failed. The "order" values run 2, 1, so sorting by them would swap the elements.
  const Json body = js(R"({"success": true, "message": "ok", "data": {
      "id": 1, "image": "x", "order": 1,
      "banner": [{"id": 1, "image": "a", "order": 2}, {"id": 2, "image": "b", "order": 1}]}})");
  const ResultApiModel result =
      ResultApiModel::fromJson(body, {.dataParser = parseDataAs<BannerModel>(),
                                      .listDataParser = parseListAs<BannerModel>("banner")});
  EXPECT_FALSE(result.data);
  const auto banners = result.listDataAs<BannerModel>();
  ASSERT_TRUE(banners);
  ASSERT_EQ(banners->size(), 2);
  EXPECT_EQ(banners->at(0).image, QStringLiteral("a"));  // the server's order
  EXPECT_EQ(banners->at(1).id, 2);
  EXPECT_THROW(result.listDataAs<Books>(), TypeError);
  EXPECT_EQ(writeJson(result.toJson()), R"({"error":false,"data":null,"message":"ok"})");

  // In turn: no list, an object in place of the list, an element that is not an object, and a
  // banner with only an id. One bad element fails the whole read.
  for (const char* data :
       {R"({})", R"({"banner": {}})", R"({"banner": [1]})", R"({"banner": [{"id": 1}]})"}) {
    Json bad = body;
    bad["data"] = js(data);
    EXPECT_THROW(
        ResultApiModel::fromJson(bad, {.listDataParser = parseListAs<BannerModel>("banner")}),
        TypeError)
        << data;
  }
}

TEST(ResultApiModelTest, NullResultIsNetworkError) {
  const ResultApiModel result = ResultApiModel::handleNullResult();
  EXPECT_TRUE(result.error);
  EXPECT_EQ(result.message, QStringLiteral("Network error"));
  EXPECT_FALSE(result.data);
  EXPECT_FALSE(result.listData);
  // The body built for this case has an empty object as "data", but no parser reads it, so null is
  // written.
  EXPECT_EQ(writeJson(result.toJson()), R"({"error":true,"data":null,"message":"Network error"})");
}

}  // namespace
}  // namespace talvo
