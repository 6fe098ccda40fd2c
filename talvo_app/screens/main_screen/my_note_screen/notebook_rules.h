#pragma once

// What the notebooks page shows of its notebooks: titles, the visible list and its order, the
// edited-time labels, the name rules of a rename, and the layout preference's key.

#include "models/note_model.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

namespace talvo {

enum class StudyNotesSort { updated, created, title };
inline constexpr StudyNotesSort kStudyNotesSorts[] = {StudyNotesSort::updated, StudyNotesSort::created,
                                                     StudyNotesSort::title};
QString studyNotesSortLabelKey(StudyNotesSort sort);

enum class NotebookAction { open, rename, pin };

// The longest title a rename sends, in code points.
inline constexpr int kNotebookTitleLimit = 160;

// The trimmed title, or "<untitled> #<id>" in the current language.
QString notebookTitle(const NoteModel& note);

using NotebookTitleFn = std::function<QString(const NoteModel&)>;
// The notebooks that match (pinned only, the trimmed lower-cased search in the lower-cased
// title), pinned first, then by `sort` (titles by UTF-16 code units ascending, times newest
// first with unparsable ones as 0), then the higher id. Each notebook's times are read once.
QList<NoteModel> visibleNotebooks(const QList<NoteModel>& notes, bool pinnedOnly, const QString& search,
                                  StudyNotesSort sort, const NotebookTitleFn& title);

// The edited time (updated, else created) in milliseconds since 1970; none when neither parses.
std::optional<qint64> notebookEditedMs(const NoteModel& note);

// What an edited label is formatted with: the current time, the language's locale and whether
// the platform asks for a 24-hour clock.
struct NotebookLabelContext {
  QDateTime now;
  QLocale locale;
  bool use24Hour = false;
};
QString notebookEditedLabel(const NoteModel& note, const NotebookLabelContext& context);

// The medium date of `locale` ("Jan 7, 2026"): its long form without the weekday and with
// abbreviated month names.
QString notebookMediumDate(const QDate& date, const QLocale& locale);
// Whether the system's own time format is a 24-hour one.
bool platformUses24HourClock();

// The language key of what is wrong with a new title (blank, or longer than the limit once
// trimmed), none when it may be sent.
std::optional<QString> notebookNameError(const QString& text);

// "talvo.notes.grid.v1." followed by the account scope.
QString notebookLayoutKey(const QString& scope);

}  // namespace talvo
