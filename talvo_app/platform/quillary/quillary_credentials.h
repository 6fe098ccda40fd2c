#pragma once

#include "models/user_model.h"
#include "reader_errors/quillary_errors.h"

#include <QString>

#include <optional>

namespace talvo {

class PreferencesStore;

// The reader's view of the signed-in user (AppBloc.userCubit): null when nobody usable is
// signed in (no user, an id below 1, no or an empty token).
std::optional<QuillaryCredentials> talvoQuillaryCredentials();
std::optional<QuillaryCredentials> quillaryCredentialsOf(const std::optional<UserModel>& user);

// The text drawn over the pages: the member's name, " · #" and the id (or "guest"), at most
// 256 UTF-16 code units.
QString talvoQuillaryWatermarkLabel();
QString quillaryWatermarkLabelOf(const std::optional<UserModel>& user);

// The older XFDF annotations the basic viewer stored for a book on the device, the
// member's own entry first; empty when there are none. Reads only.
QString talvoLocalLegacyAnnotations(const PreferencesStore* preferences,
                                    const QString& bookIdentifier, const QString& memberId);

}  // namespace talvo
