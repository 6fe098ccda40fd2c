/*
 * Works out the text, order and limits the notebooks page needs from plain note records, without
 * touching a widget. Stored times are strings, parsed by parseVexaDateTime; one that does not
 * parse falls back from the updated time to the created one, and after that to a substitute that
 * depends on the caller: 0 when sorting, a message when labelling. Wording comes through
 * study::text, with placeholders such as {date} filled in here. The clock, locale and 24-hour
 * choice for edited labels arrive in a context, so a label follows from its arguments and the
 * current language and time zone.
 */
#include "screens/main_screen/my_note_screen/notebook_rules.h"

#include "screens/main_screen/my_note_screen/vexa_date_time.h"
#include "screens/main_screen/widgets/study_browse_kit.h"
#include "vexa/ui/text_field.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace talvo {

QString studyNotesSortLabelKey(StudyNotesSort sort) {
  switch (sort) {
    case StudyNotesSort::updated:
      return QStringLiteral("notes_recently_updated");
    case StudyNotesSort::created:
      return QStringLiteral("notes_newest");
    case StudyNotesSort::title:
      return QStringLiteral("notes_sort_name");
  }
  // Reached only by a number outside the enum, for instance one cast from an int.
  return {};
}

QString notebookTitle(const NoteModel& note) {
  const QString title = note.title.trimmed();
  if (!title.isEmpty()) return title;
  return study::text(QStringLiteral("notes_untitled")) + QStringLiteral(" #") + QString::number(note.id);
}

std::optional<qint64> notebookEditedMs(const NoteModel& note) {
  if (std::optional<qint64> updated = parseVexaDateTime(note.updatedAt)) return updated;
  return parseVexaDateTime(note.createdAt);
}

QList<NoteModel> visibleNotebooks(const QList<NoteModel>& notes, bool pinnedOnly, const QString& search,
                                  StudyNotesSort sort, const NotebookTitleFn& title) {
  struct Row {
    const NoteModel* note;
    QString title;
    qint64 created;
    qint64 edited;
  };
  const QString query = search.trimmed().toLower();
  std::vector<Row> rows;
  rows.reserve(size_t(notes.size()));
  for (const NoteModel& note : notes) {
    if (pinnedOnly && !note.isPinned) continue;
    // Searching the title callback's result lets a fallback title be found too, if the callback
    // supplies one.
    QString lowered = title(note).toLower();
    if (!query.isEmpty() && !lowered.contains(query)) continue;
    const std::optional<qint64> created = parseVexaDateTime(note.createdAt);
    const std::optional<qint64> updated = parseVexaDateTime(note.updatedAt);
    // Rows point into `notes`, which outlives them. An unparsable creation time becomes 0 and so
    // sorts last among its pinned or unpinned group.
    rows.push_back({&note, std::move(lowered), created.value_or(0), updated ? *updated : created.value_or(0)});
  }
  std::sort(rows.begin(), rows.end(), [sort](const Row& a, const Row& b) {
    if (a.note->isPinned != b.note->isPinned) return a.note->isPinned;
    switch (sort) {
      case StudyNotesSort::title: {
        const QStringView x(a.title), y(b.title);
        // Both titles are already lower-cased, so case does not count, but code units do: "z"
        // comes before "é".
        if (x != y)
          return std::lexicographical_compare(x.utf16(), x.utf16() + x.size(), y.utf16(), y.utf16() + y.size());
        break;
      }
      case StudyNotesSort::created:
        if (a.created != b.created) return a.created > b.created;
        break;
      case StudyNotesSort::updated:
        if (a.edited != b.edited) return a.edited > b.edited;
        break;
    }
    // std::sort is not stable, so equal titles or times need the id to come out in the same order
    // on each rebuild.
    return a.note->id > b.note->id;
  });
  QList<NoteModel> visible;
  visible.reserve(qsizetype(rows.size()));
  for (const Row& row : rows) visible.append(*row.note);
  return visible;
}

QString notebookMediumDate(const QDate& date, const QLocale& locale) {
  QString pattern = locale.dateFormat(QLocale::LongFormat);
  // The weekday and the separators that join it to the rest.
  static const QRegularExpression weekday(QStringLiteral("d{4}[\\s,،]*|[\\s,،]*d{4}"));
  // An English long form "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" here and "MMM d, yyyy" on the
  // next line.
  pattern.remove(weekday);
  pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
  return locale.toString(date, pattern.trimmed());
}

bool platformUses24HourClock() {
  return QLocale::system().timeFormat(QLocale::ShortFormat).contains(QLatin1Char('H'));
}

QString notebookEditedLabel(const NoteModel& note, const NotebookLabelContext& context) {
  const std::optional<qint64> edited = notebookEditedMs(note);
  if (!edited) {
    if (note.createdAt.isEmpty()) return study::text(QStringLiteral("notes_date_unavailable"));
    // The stored text goes out as it is when it cannot be read as a time.
    return study::text(QStringLiteral("notes_created_on")).replace(QStringLiteral("{date}"), note.createdAt);
  }
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(*edited).toLocalTime();
  const QDate today = context.now.toLocalTime().date();
  // Calendar days count, not elapsed hours: an edit at 23:50 seen at 00:10 was yesterday.
  if (local.date() == today) {
    const QString time = context.use24Hour ? context.locale.toString(local.time(), QStringLiteral("HH:mm"))
                                           : context.locale.toString(local.time(), QLocale::ShortFormat);
    return study::text(QStringLiteral("notes_edited_today")).replace(QStringLiteral("{time}"), time);
  }
  // As the rule is written: a day of 23 or 25 hours moves "yesterday" by a day.
  const QDate yesterday = QDateTime(today, QTime(0, 0), Qt::LocalTime).addSecs(-86400).date();
  if (local.date() == yesterday) return study::text(QStringLiteral("notes_edited_yesterday"));
  // A day later than today also ends up here and gets its date.
  return study::text(QStringLiteral("notes_edited_on"))
      .replace(QStringLiteral("{date}"), notebookMediumDate(local.date(), context.locale));
}

std::optional<QString> notebookNameError(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("notes_name_required");
  if (vexa::ui::codePointCount(trimmed) > kNotebookTitleLimit) return QStringLiteral("notes_name_too_long");
  return std::nullopt;
}

QString notebookLayoutKey(const QString& scope) { return QStringLiteral("talvo.notes.grid.v1.") + scope; }

}  // namespace talvo
