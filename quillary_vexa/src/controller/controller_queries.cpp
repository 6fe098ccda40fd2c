// The controller's operations whose replies are results or data rather than states.

#include "controller/codec_values.h"
#include "controller/controller.h"
#include "controller/controller_objects.h"
#include "controller/xfdf_ink_migration.h"
#include "model/color_values.h"
#include "utils/exceptions.h"

#include <cmath>

namespace quillary_vexa {
namespace {

// Counted with codeUnits: 256 passes, 257 is refused. It bounds the queries taken by search and
// annotations and the phrase selectedPdfTextForSearch hands back, so such a phrase fits into a
// search.
constexpr qsizetype kMaxQuery = 256;
// Sent to the engine as the limit and checked again on the reply, so an answer of 501 entries is
// refused.
constexpr int64_t kNotesLimit = 500;

QString queriesDisposedMessage() { return QStringLiteral("Quillary controller is disposed"); }

// The pointer and size constructor copies the data, so the result stays valid after the reply that
// held the vector is gone.
QByteArray queriesBytesOf(const std::vector<uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Builds the error without throwing it, so that a method that is not a coroutine can pass it to
// failedTask. The count is made signed before the subtraction: a count of 0 gives "outside 0..-1"
// instead of wrapping to a huge number.
std::exception_ptr rangeError(int64_t index, std::size_t count) {
  return std::make_exception_ptr(talvo::RangeError(
      QStringLiteral("Index %1 is outside 0..%2").arg(index).arg(static_cast<qint64>(count) - 1),
      QStringLiteral("index")));
}

// The sign is tested before the cast to unsigned. A count of 3 accepts 0, 1 and 2; a count of 0
// accepts nothing.
bool validIndex(int64_t index, std::size_t count) {
  return index >= 0 && static_cast<uint64_t>(index) < count;
}

}  // namespace

QCoro::Task<void> QuillaryController::clearSearch() { return command("clearSearch"); }

// A coroutine, so its throws reach the caller through the task. A disposed controller and an empty
// or too long query are refused before anything is sent.
QCoro::Task<QuillarySearchResults> QuillaryController::search(QString query) {
  throwIfDisposed();
  if (query.isEmpty() || codeUnits(query) > kMaxQuery) {
    throw talvo::ArgumentError(QStringLiteral("Invalid search query: %1").arg(query),
                               QStringLiteral("query"));
  }
  // The copy lives in the coroutine frame, so the check after the wait does not go through the
  // controller, which may be gone by then.
  const auto session = session_;
  const std::string method = "search";
  const vexa::EncodableValue text = codecString(query);
  vexa::EncodableValue reply = co_await request(method, text);
  // The controller can be disposed while the request is under way; its reply is then dropped
  // without being decoded.
  if (session->disposed) throw talvo::StateError(queriesDisposedMessage());
  co_return QuillarySearchResults::fromReply(reply);
}

// Not a coroutine: it answers either a failed task or the task of command. The index is checked
// against the results passed in, and their token goes along so that the index is tied to that
// result set.
QCoro::Task<void> QuillaryController::showSearchResult(QuillarySearchResults results, int64_t index) {
  if (!validIndex(index, results.matches.size())) {
    return failedTask(rangeError(index, results.matches.size()));
  }
  return command("showSearchResult", vexa::EncodableValue(codecMap(
                                         {{"token", codecString(results.token)},
                                          {"index", vexa::EncodableValue(index)}})));
}

// Tells whether notes fetched at this epoch and revision still match the live state. annotations
// asks before sending and again after the reply, so a page removal or an edit in between is
// noticed.
bool QuillaryController::notesCurrent(int64_t epoch, int64_t revision) const {
  const QuillaryState& state = value();
  return !session_->disposed && state.isOpen && state.supportsAnnotationIndex &&
         !state.accessSuspended && state.pageRemovalEpoch == epoch && state.revision == revision;
}

QCoro::Task<QuillaryAnnotationResults> QuillaryController::annotations(
    std::optional<QuillaryAnnotationKind> kind, QString query) {
  // An empty query is allowed here, unlike in search; only length and an embedded NUL are refused.
  if (codeUnits(query) > kMaxQuery || query.contains(QChar(u'\0'))) {
    throw talvo::ArgumentError(QStringLiteral("Invalid notes query"), QStringLiteral("query"));
  }
  const auto session = session_;
  // Captured before the wait as the baseline for the later comparison. In the check just below
  // they are compared with themselves, so that call really tests only disposal, open state, index
  // support and suspended access.
  const int64_t epoch = value().pageRemovalEpoch;
  const int64_t revision = value().revision;
  if (!notesCurrent(epoch, revision)) throw talvo::StateError(QStringLiteral("Notes are unavailable"));
  auto argument = codecMap({{"query", codecString(query)}, {"limit", vexa::EncodableValue(kNotesLimit)}});
  // Without a kind the key is left out altogether rather than sent as null.
  if (kind) argument[vexa::EncodableValue("kind")] = vexa::EncodableValue(quillaryName(*kind));
  const std::string method = "annotationQuery";
  const vexa::EncodableValue request_argument(std::move(argument));
  vexa::EncodableValue reply = co_await request(method, request_argument);
  const talvo::StateError changed(QStringLiteral("Notes changed"));
  // Goes through the saved session because this object may no longer exist. The back pointer is
  // tested for null before it is used.
  if (!session->controller || !session->controller->notesCurrent(epoch, revision)) throw changed;
  // The epoch is the one captured here, not one read from the reply; showAnnotation later compares
  // it with the live state.
  QuillaryAnnotationResults results = QuillaryAnnotationResults::fromMap(reply, epoch);
  // The reply names its own revision, which must equal the captured one: a query made at revision
  // 7 and answered for revision 8 is refused, even if the local state still says 7.
  if (results.revision != revision || results.entries.size() > static_cast<std::size_t>(kNotesLimit)) {
    throw changed;
  }
  co_return results;
}

QCoro::Task<void> QuillaryController::showAnnotation(QuillaryAnnotationResults results, int64_t index) {
  if (!validIndex(index, results.entries.size())) {
    return failedTask(rangeError(index, results.entries.size()));
  }
  const QuillaryState& state = value();
  // Only the page removal epoch is compared, not the revision. Results of revision 7 can therefore
  // still be shown at revision 8, as long as the epoch is the same.
  if (session_->disposed || !state.isOpen || !state.supportsAnnotationIndex || state.accessSuspended ||
      state.pageRemovalEpoch != results.pageRemovalEpoch) {
    return failedTask(std::make_exception_ptr(talvo::StateError(QStringLiteral("Notes are unavailable"))));
  }
  return command("showAnnotation", vexa::EncodableValue(codecMap(
                                       {{"token", codecString(results.token)},
                                        {"index", vexa::EncodableValue(index)}})));
}

QCoro::Task<void> QuillaryController::editAnnotation(QuillaryAnnotationResults results, int64_t index) {
  if (!validIndex(index, results.entries.size())) {
    return failedTask(rangeError(index, results.entries.size()));
  }
  return failedTask(
      std::make_exception_ptr(talvo::StateError(QStringLiteral("Note editing is unavailable"))));
}

QCoro::Task<void> QuillaryController::clearAnnotationQuery() { return command("clearAnnotationQuery"); }

namespace {

std::exception_ptr pdfTextUnavailable() {
  return std::make_exception_ptr(
      talvo::UnsupportedError(QStringLiteral("PDF text selection is unavailable in this adapter")));
}

}  // namespace

QCoro::Task<void> QuillaryController::configurePdfTextPolicy(bool enabled, bool allowCopy,
                                                             bool allowComments) {
  // Support is read from the latest state on each call; without it the task fails and nothing
  // reaches the engine.
  if (!value().supportsPdfTextSelection) return failedTask(pdfTextUnavailable());
  return command("pdfTextPolicy", vexa::EncodableValue(codecMap(
                                      {{"enabled", vexa::EncodableValue(enabled)},
                                       {"allowCopy", vexa::EncodableValue(allowCopy)},
                                       {"allowComments", vexa::EncodableValue(allowComments)}})));
}

QCoro::Task<void> QuillaryController::selectPdfText(bool enabled) {
  if (!value().supportsPdfTextSelection) return failedTask(pdfTextUnavailable());
  return command("pdfTextSelection", vexa::EncodableValue(codecMap(
                                         {{"enabled", vexa::EncodableValue(enabled)},
                                          {"allowCopy", vexa::EncodableValue(true)}})));
}

QCoro::Task<void> QuillaryController::pdfTextAction(QuillaryTextSelectionAction action, QString token) {
  if (!value().supportsPdfTextSelection) return failedTask(pdfTextUnavailable());
  // The empty test comes first because an empty token would otherwise match a state whose own
  // token is empty.
  if (token.isEmpty() || token != value().pdfTextSelection.token) {
    return failedTask(
        std::make_exception_ptr(talvo::StateError(QStringLiteral("PDF text selection changed"))));
  }
  auto argument = codecMap({{"action", vexa::EncodableValue(quillaryName(action))},
                            {"token", codecString(token)}});
  // Only a highlight carries a color and an opacity; other actions send just their name and the
  // token.
  if (action == QuillaryTextSelectionAction::highlight) {
    argument[vexa::EncodableValue("color")] = vexa::EncodableValue(vexa::EncodableList{1.0, 1.0, 0.0});
    argument[vexa::EncodableValue("opacity")] = vexa::EncodableValue(0.45);
  }
  return command("pdfTextAction", vexa::EncodableValue(std::move(argument)));
}

// With forSearch the selection must allow searching and the state must support text selection.
// Without it the selection must allow comments, and support is left to addPdfTextComment, which
// tests it first to give a separate error.
bool QuillaryController::pdfTokenCurrent(const QString& token, bool forSearch) const {
  const QuillaryState& state = value();
  const auto& selection = state.pdfTextSelection;
  return !session_->disposed && state.isOpen && !state.accessSuspended &&
         (!forSearch || state.supportsPdfTextSelection) && selection.active &&
         (forSearch ? selection.canSearch : selection.canComment) && selection.isSettled() &&
         !token.isEmpty() && token == selection.token;
}

// The checks run in the order support, token, text, so a stale token is reported even when the
// text is bad too.
QCoro::Task<void> QuillaryController::addPdfTextComment(QString text, QString token) {
  if (!value().supportsPdfTextSelection) {
    return failedTask(std::make_exception_ptr(
        talvo::UnsupportedError(QStringLiteral("PDF source comments are unavailable"))));
  }
  if (!pdfTokenCurrent(token, false)) {
    return failedTask(
        std::make_exception_ptr(talvo::StateError(QStringLiteral("PDF comment target changed"))));
  }
  // Trimming serves only to detect blank text; the comment is sent with its outer spaces intact. A
  // length of 4096 passes, 4097 does not.
  if (text.trimmed().isEmpty() || codeUnits(text) > 4096 || text.contains(QChar(u'\0'))) {
    // The rejected value is the length: the comment itself stays out of error texts.
    return failedTask(std::make_exception_ptr(talvo::ArgumentError(
        QStringLiteral("Invalid comment text (length %1)").arg(codeUnits(text)), QStringLiteral("text"))));
  }
  return command("pdfTextComment", vexa::EncodableValue(codecMap(
                                       {{"token", codecString(token)}, {"text", codecString(text)}})));
}

// The token is checked before the request and again after it, so text from a selection that
// changed during the wait is never returned.
QCoro::Task<QString> QuillaryController::selectedPdfTextForSearch(QString token) {
  const talvo::StateError changed(QStringLiteral("Selected PDF text changed"));
  if (!pdfTokenCurrent(token, true)) throw changed;
  const auto session = session_;
  const std::string method = "selectedPdfText";
  vexa::EncodableValue argument(codecMap({{"token", codecString(token)}}));
  vexa::EncodableValue reply = co_await invokeNative(channel_, method, argument);
  if (!session->controller || !session->controller->pdfTokenCurrent(token, true)) throw changed;
  // A reply that is not a string becomes an empty phrase and so meets the same refusal as an
  // empty, too long or NUL-bearing one.
  const auto* text = std::get_if<std::string>(&reply);
  const QString phrase = text ? QString::fromStdString(*text) : QString();
  if (phrase.isEmpty() || codeUnits(phrase) > kMaxQuery || phrase.contains(QChar(u'\0'))) throw changed;
  co_return phrase;
}

// Data straight from the channel.

QCoro::Task<QuillaryCheckpoint> QuillaryController::checkpoint() {
  const std::string method = "checkpoint";
  const vexa::EncodableValue none;
  vexa::EncodableValue reply = co_await direct(method, none);
  const talvo::StateError invalid(QStringLiteral("Invalid annotation checkpoint"));
  const auto* map = std::get_if<vexa::EncodableMap>(&reply);
  if (!map) throw invalid;
  const auto* bytes = entryOf(*map, "bytes");
  const auto* revision = entryOf(*map, "revision");
  // A null pointer here covers both a missing key and a value of another type. An empty byte
  // vector is accepted, as only the presence and type are checked.
  const auto* byteList = bytes ? std::get_if<std::vector<uint8_t>>(bytes) : nullptr;
  const auto number = revision ? codecInteger(*revision) : std::nullopt;
  if (!byteList || !number) throw invalid;
  co_return QuillaryCheckpoint{queriesBytesOf(*byteList), *number};
}

QCoro::Task<std::vector<int64_t>> QuillaryController::pageBookmarks() {
  const std::string method = "bookmarks";
  const vexa::EncodableValue none;
  vexa::EncodableValue reply = co_await direct(method, none, false);
  std::vector<int64_t> pages;
  // A null reply means no bookmarks and is not an error.
  if (reply.IsNull()) co_return pages;
  // A list of integers can arrive as a typed 32-bit vector, a typed 64-bit vector or a generic
  // list, so each form is tried in turn; 32-bit values are widened.
  if (const auto* typed = std::get_if<std::vector<int32_t>>(&reply)) {
    pages.assign(typed->begin(), typed->end());
    co_return pages;
  }
  if (const auto* typed = std::get_if<std::vector<int64_t>>(&reply)) co_return *typed;
  const auto* list = std::get_if<vexa::EncodableList>(&reply);
  if (!list) throw talvo::TypeError(QStringLiteral("Invalid bookmark list"));
  for (const auto& element : *list) {
    const auto page = codecInteger(element);
    // One element that is not an integer fails the whole call, so callers never get a partial
    // list.
    if (!page) throw talvo::TypeError(QStringLiteral("Invalid bookmark list"));
    pages.push_back(*page);
  }
  co_return pages;
}

QCoro::Task<std::pair<double, double>> QuillaryController::pageSize(int64_t page) {
  const std::string method = "pageSize";
  const vexa::EncodableValue pageNumber(page);
  vexa::EncodableValue reply = co_await direct(method, pageNumber);
  std::vector<double> numbers;
  if (const auto* typed = std::get_if<std::vector<double>>(&reply)) numbers = *typed;
  if (const auto* list = std::get_if<vexa::EncodableList>(&reply)) {
    for (const auto& element : *list) {
      const auto number = codecNumber(element);
      if (!number) break;
      numbers.push_back(*number);
    }
    // Needed because the loop stops at the first element that is not a number. A reply of [612,
    // 792, null] would otherwise leave two good numbers and pass as a size; here 2 differs from 3,
    // the numbers are cleared and the check below refuses them.
    if (numbers.size() != list->size()) numbers.clear();
  }
  // The finite tests are needed besides the sign tests: NaN <= 0 is false, so NaN would slip
  // through without them.
  if (numbers.size() != 2 || !std::isfinite(numbers[0]) || !std::isfinite(numbers[1]) ||
      numbers[0] <= 0 || numbers[1] <= 0) {
    throw talvo::StateError(QStringLiteral("Invalid page size"));
  }
  co_return std::pair<double, double>(numbers[0], numbers[1]);
}

QCoro::Task<QByteArray> QuillaryController::prepareLegacyInk(QuillaryXfdfInkMigration migration,
                                                             QByteArray sourceBytes) {
  const std::string method = "prepareLegacyInk";
  vexa::EncodableValue argument(migration.toPlatformArguments(sourceBytes));
  vexa::EncodableValue reply = co_await direct(method, std::move(argument));
  const auto* bytes = std::get_if<std::vector<uint8_t>>(&reply);
  // An empty archive counts as a missing one, so a successful result holds at least one byte.
  if (!bytes || bytes->empty()) throw talvo::StateError(QStringLiteral("Missing migration archive"));
  co_return queriesBytesOf(*bytes);
}

QCoro::Task<std::vector<QuillaryLegacyPage>> QuillaryController::legacyPageGeometry(QByteArray sourceBytes) {
  const std::string method = "legacyPageGeometry";
  vexa::EncodableMap argument;
  argument[vexa::EncodableValue("bytes")] = codecBytes(sourceBytes);
  vexa::EncodableValue reply = co_await direct(method, vexa::EncodableValue(std::move(argument)));
  const talvo::TypeError invalid(QStringLiteral("Invalid legacy page geometry"));
  const auto* list = std::get_if<vexa::EncodableList>(&reply);
  if (!list) throw invalid;
  std::vector<QuillaryLegacyPage> pages;
  for (const vexa::EncodableValue& element : *list) {
    std::vector<double> numbers;
    if (const auto* typed = std::get_if<std::vector<double>>(&element)) numbers = *typed;
    // Each page must be a typed vector of exactly five doubles. A generic list leaves the numbers
    // empty and fails here, and one bad page refuses the whole reply.
    if (numbers.size() != 5) throw invalid;
    // The fifth number arrives as a double but is kept as an int, so any fraction is cut off.
    pages.push_back({numbers[0], numbers[1], numbers[2], numbers[3], int(numbers[4])});
  }
  co_return pages;
}

QCoro::Task<std::optional<QByteArray>> QuillaryController::prepareLegacyInkIfNeeded(
    QuillaryXfdfInkMigration migration, QByteArray sourceBytes) {
  // Nothing to migrate gives nullopt without calling the engine. Otherwise the result holds a
  // non-empty archive, since prepareLegacyInk throws when there is none.
  if (migration.isEmpty()) co_return std::nullopt;
  QCoro::Task<QByteArray> preparing = prepareLegacyInk(std::move(migration), std::move(sourceBytes));
  QByteArray archive = co_await std::move(preparing);
  co_return archive;
}

QCoro::Task<QuillarySyncJournal> QuillaryController::readSyncJournal() {
  const std::string method = "readSyncJournal";
  const vexa::EncodableValue none;
  vexa::EncodableValue reply = co_await direct(method, none);
  // A null reply is an error, unlike a map without entries, which gives a journal with both fields
  // absent.
  if (reply.IsNull()) throw talvo::StateError(QStringLiteral("Missing annotation sync journal"));
  const auto* map = std::get_if<vexa::EncodableMap>(&reply);
  if (!map) throw talvo::TypeError(QStringLiteral("Invalid annotation sync journal"));
  QuillarySyncJournal journal;
  // A missing key and a null value both leave the field absent. An empty byte vector is different:
  // it gives bytes that are present with length 0.
  if (const auto* bytes = entryOf(*map, "bytes"); bytes && !bytes->IsNull()) {
    const auto* list = std::get_if<std::vector<uint8_t>>(bytes);
    if (!list) throw talvo::TypeError(QStringLiteral("Invalid annotation sync journal bytes"));
    journal.bytes = queriesBytesOf(*list);
  }
  if (const auto* digest = entryOf(*map, "digest"); digest && !digest->IsNull()) {
    const auto* text = std::get_if<std::string>(digest);
    if (!text) throw talvo::TypeError(QStringLiteral("Invalid annotation sync journal digest"));
    journal.digest = QString::fromStdString(*text);
  }
  co_return journal;
}

// Sends the new bytes with the digest the caller expects the stored journal to have, and returns
// the engine's text receipt unchanged. A null reply and one of another type fail with different
// errors.
QCoro::Task<QString> QuillaryController::writeSyncJournal(QByteArray bytes, QString expectedDigest) {
  const std::string method = "writeSyncJournal";
  // No journal yet is a null digest: the engine refuses an empty one.
  vexa::EncodableValue argument(codecMap(
      {{"bytes", codecBytes(bytes)},
       {"expectedDigest", expectedDigest.isEmpty() ? vexa::EncodableValue() : codecString(expectedDigest)}}));
  vexa::EncodableValue reply = co_await direct(method, argument);
  if (reply.IsNull()) throw talvo::StateError(QStringLiteral("Missing annotation journal receipt"));
  const auto* text = std::get_if<std::string>(&reply);
  if (!text) throw talvo::TypeError(QStringLiteral("Invalid annotation journal receipt"));
  co_return QString::fromStdString(*text);
}

}  // namespace quillary_vexa
