#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "reader_errors/quillary_errors.h"
#include "reader_errors/quillary_presentation_issue.h"
#include "utils/clock.h"
#include "utils/json_fwd.h"
#include "utils/shared_task.h"

namespace talvo {

// The process-wide device metadata of failure reports: {"platform": "windows", "app_version",
// "build_number"} from the package information, made once.
SharedTask<Json> quillaryDeviceMetadata();

// One reader screen's failure reports: to the publisher's server and to error monitoring, in
// allow-listed words only, at most four for the reporter's life and each distinct failure once.
// Nothing it does ever fails into its caller.
class QuillaryFailureReporter {
 public:
  using Post =
      std::function<QCoro::Task<void>(int documentId, Json report, QuillaryCredentials credentials)>;
  using MonitoringSink = std::function<QCoro::Task<void>(Json details)>;
  using MetadataSource = std::function<SharedTask<Json>()>;
  using RandomSource = std::function<std::array<uint8_t, 16>()>;

  struct Seams {
    MonitoringSink monitoring;  // TalvoMonitoring::readerFailure when empty
    MetadataSource metadata;    // quillaryDeviceMetadata when empty
    RandomSource random;        // secure random bytes when empty
    TimerFactory* timers = nullptr;  // the system's when null
  };

  explicit QuillaryFailureReporter(Post post);
  QuillaryFailureReporter(Post post, Seams seams);
  ~QuillaryFailureReporter();
  QuillaryFailureReporter(const QuillaryFailureReporter&) = delete;
  QuillaryFailureReporter& operator=(const QuillaryFailureReporter&) = delete;

  QCoro::Task<void> report(int documentId, std::exception_ptr error,
                           std::optional<QuillaryCredentials> credentials,
                           QuillaryDocumentKind kind, QString phase);
  QCoro::Task<void> reportPresentation(QuillaryPresentationIssue issue);
  // Later calls do nothing; work in flight stops before its next send.
  void dispose();
  // A report is being built or posted: another one handed over now is dropped, not queued.
  bool busy() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The version-4 text form of 16 random bytes: lower-case 8-4-4-4-12.
QString quillaryEventId(std::array<uint8_t, 16> bytes);

}  // namespace talvo
