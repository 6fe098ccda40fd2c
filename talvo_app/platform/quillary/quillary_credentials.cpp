/*
 * Derives what the reader needs from the signed-in user: credentials, a watermark label and
 * annotations stored locally in the preferences. The functions ending in Of work on a given user,
 * and their talvo counterparts pass in the current state of the user cubit.
 */
#include "platform/quillary/quillary_credentials.h"

#include "state/app_bloc.h"
#include "state/user_cubit.h"
#include "storage/preferences.h"
#include "utils/exceptions.h"

namespace talvo {

namespace {

constexpr int kLongestWatermark = 256;

QString trimmedOrEmpty(const std::optional<QString>& text) {
  return text ? text->trimmed() : QString();
}

}  // namespace

// Needs an id of at least 1 and a non-empty token; otherwise there are no credentials at all, not
// partly filled ones.
std::optional<QuillaryCredentials> quillaryCredentialsOf(const std::optional<UserModel>& user) {
  if (!user || !user->id || *user->id < 1 || !user->token || user->token->isEmpty())
    return std::nullopt;
  return QuillaryCredentials{QString::number(*user->id), *user->token};
}

std::optional<QuillaryCredentials> talvoQuillaryCredentials() {
  return quillaryCredentialsOf(AppBloc::userCubit().state());
}

// First and last name are preferred, then the single name field. First name " Ana ", no last name
// and id 7 give "Ana · #7"; no user at all gives "Talvo · #guest".
QString quillaryWatermarkLabelOf(const std::optional<UserModel>& user) {
  QString name;
  if (user) {
    QStringList parts;
    for (const QString& part : {trimmedOrEmpty(user->firstName), trimmedOrEmpty(user->lastName)})
      if (!part.isEmpty()) parts.append(part);
    name = parts.join(QLatin1Char(' '));
    if (name.isEmpty() && user->name) name = user->name->trimmed();
  }
  if (name.isEmpty() && (!user || !user->name)) name = QStringLiteral("Talvo");
  const QString who = user && user->id ? QString::number(*user->id) : QStringLiteral("guest");
  QString label = name + QStringLiteral(" \u00B7 #") + who;
  // The limit counts UTF-16 units, as QString does, not visible characters.
  if (label.size() > kLongestWatermark) label.truncate(kLongestWatermark);
  return label;
}

QString talvoQuillaryWatermarkLabel() {
  return quillaryWatermarkLabelOf(AppBloc::userCubit().state());
}

// For member 7 and book 42 the member's own key is "pdf_annotations:7:local-book:42". Without
// preferences or a member id the result is empty.
QString talvoLocalLegacyAnnotations(const PreferencesStore* preferences,
                                    const QString& bookIdentifier, const QString& memberId) {
  if (!preferences || memberId.isEmpty()) return {};
  const QString own =
      QStringLiteral("pdf_annotations:") + memberId + QStringLiteral(":local-book:") + bookIdentifier;
  try {
    // An existing entry of the member's own decides the result, even when it is empty, so older
    // annotations do not come back after being cleared.
    if (preferences->contains(own)) return preferences->getString(own).value_or(QString());
    // Entries from before annotations were kept per member count only for their owner.
    const std::optional<QString> owner =
        preferences->getString(QStringLiteral("annotations_owner_") + bookIdentifier);
    // The older key names no member, so its entry is returned only if the recorded owner matches;
    // otherwise one member would see another's annotations.
    if (!owner || *owner != memberId) return {};
    return preferences->getString(QStringLiteral("annotations_") + bookIdentifier)
        .value_or(QString());
  } catch (const TypeError&) {
    return {};  // a value of another type holds no annotations
  }
}

}  // namespace talvo
