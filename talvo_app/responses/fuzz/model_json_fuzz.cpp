// libFuzzer target over every model's reader of server JSON, alone and inside the reply
// envelope. Byte 0 picks the model (and, from its high bit, the envelope around it); the rest
// is the JSON text. A reader must refuse what it cannot take with a talvo::Exception, never
// with anything else, and a model it read must write its JSON again.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "models/account_models.h"
#include "models/banner_model.h"
#include "models/books.h"
#include "models/module_model.h"
#include "models/note_model.h"
#include "models/notification_models.h"
#include "models/order_models.h"
#include "models/payment_methods.h"
#include "models/practice_summary_models.h"
#include "models/quiz_models.h"
#include "models/user_model.h"
#include "responses/result_api_model.h"
#include "utils/exceptions.h"
#include "utils/json.h"

namespace {

using namespace talvo;

// What the envelope carries for a model that is not a BaseResult of its own.
struct Carried : BaseResult {
  Json toJson() const override { return nullptr; }
};

template <typename T>
std::shared_ptr<BaseResult> model(const Json& json) {
  auto read = std::make_shared<T>(T::fromJson(json));
  (void)read->toJson();
  return read;
}

template <typename T>
std::shared_ptr<BaseResult> plain(const Json& json) {
  (void)T::fromJson(json);
  return nullptr;
}

using Reader = std::function<std::shared_ptr<BaseResult>(const Json&)>;

const std::vector<Reader>& readers() {
  static const std::vector<Reader> all{
      plain<Status>,
      model<FacilityModel>,
      model<AcademicYearModel>,
      model<BannerModel>,
      model<Books>,
      [](const Json& json) { return std::make_shared<Books>(Books::fromLocalJson(json)); },
      plain<Subjects>,
      model<ModuleModel>,
      model<NoteModel>,
      plain<Data>,
      plain<Notification>,
      plain<NotificationResponse>,
      plain<Book>,
      plain<OrderItems>,
      model<OrderModel>,
      plain<PaymentMethodsData>,
      plain<PaymentMethods>,
      plain<QuizSummaryModel>,
      plain<FlashcardDeckSummaryModel>,
      plain<FlashcardModel>,
      model<QuizCategoryModel>,
      model<QuizCategoryDetailModel>,
      plain<QuizQuestionModel>,
      model<QuizAttemptModel>,
      model<QuizReportModel>,
      model<UserModel>};
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Reader& reader = readers()[(data[0] & 0x7f) % readers().size()];
  const bool enveloped = data[0] & 0x80;
  Json json;
  try {
    json = parseJson(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  } catch (const FormatException&) {
    return 0;
  }
  try {
    if (enveloped) {
      ResultParsers parsers;
      parsers.dataParser = [&](const Json& body) {
        std::shared_ptr<BaseResult> read = reader(body);
        return read ? read : std::make_shared<Carried>();
      };
      (void)ResultApiModel::fromJson(json, parsers).toJson();
    } else {
      (void)reader(json);
    }
  } catch (const Exception&) {
  }
  return 0;
}
