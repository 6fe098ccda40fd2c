#pragma once

// Generated explanations of an answered question. The server answers either a JSON object
// with a fixed set of keys or free text with light markdown; both are shown as plain styled
// text (bold runs and bullets only): nothing in the text is loaded or opened.

#include "utils/mounted.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace talvo {

class TalvoButton;

struct AiOption {
  QString letter;  // may be empty
  bool isCorrect = false;
  QString rationale;  // never empty
  bool operator==(const AiOption&) const = default;
};

struct AiExplanation {
  bool needsReview = false;
  std::optional<QString> reviewReason;      // never empty when present
  std::optional<QString> suggestedCorrect;  // never empty when present
  std::optional<QString> correctLetter;     // may be empty
  std::optional<QString> summary;           // never empty when present
  QList<AiOption> optionRationales;
  QStringList tips;
  QStringList highYield;

  // The structured reading of a text, or none when it is to be shown as markdown.
  static std::optional<AiExplanation> tryParse(const QString& text);
  // A list: its elements as trimmed texts without the empty ones; one text: itself trimmed
  // when not empty; anything else: nothing. `value` is a JSON value.
  static QStringList _stringList(const QJsonValue& value);
};

// One line of a markdown explanation: a paragraph or a bullet.
struct MarkdownBlock {
  QString text;
  bool bullet = false;
  bool operator==(const MarkdownBlock&) const = default;
  static QList<MarkdownBlock> parse(const QString& text);
};

// A run of inline text: the parts between double asterisks are bold, without the asterisks.
struct InlineRun {
  QString text;
  bool bold = false;
  bool operator==(const InlineRun&) const = default;
};
QList<InlineRun> inlineRuns(const QString& text);

// The explanation's text as the structured view or as markdown.
class AiExplanationView : public QWidget {
  Q_OBJECT

 public:
  explicit AiExplanationView(QString text, QWidget* parent = nullptr);
  bool structured() const { return structured_; }

 private:
  bool structured_ = false;
};

// Offers the request, shows placeholder bars while it runs and the retry after a failure,
// then the explanation for the life of the card.
class AiExplanationCard : public QWidget {
  Q_OBJECT

 public:
  using Fetch = std::function<QCoro::Task<std::optional<QString>>()>;
  explicit AiExplanationCard(Fetch fetch, QWidget* parent = nullptr);
  ~AiExplanationCard() override;

  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  std::optional<QString> explanation() const { return explanation_; }
  TalvoButton* button() const { return button_; }
  AiExplanationView* view() const { return view_; }
  QCoro::Task<void> explain();

 private:
  void rebuild();

  Fetch fetch_;
  bool loading_ = false;
  std::optional<QString> explanation_;
  bool failed_ = false;
  QWidget* content_ = nullptr;
  TalvoButton* button_ = nullptr;
  AiExplanationView* view_ = nullptr;
  Mounted mounted_;
};

}  // namespace talvo
