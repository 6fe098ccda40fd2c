/*
 * Gathers the sign-in options from the build settings and refuses blank ones. forPlatform() passes
 * its values through checked(), which collects the blank names first and throws once, so a single
 * error lists them all.
 */
#include "bootstrap/default_firebase_options.h"

#include "config/package_info.h"
#include "utils/exceptions.h"

#include <QStringList>

namespace talvo {

DefaultFirebaseOptions DefaultFirebaseOptions::forPlatform() {
  const BuildSettings& settings = buildSettings();
  return checked(DefaultFirebaseOptions{settings.signInApiKey, settings.signInAppId,
                                        settings.signInMessagingSenderId, settings.signInProjectId,
                                        settings.signInBaseUrl});
}

DefaultFirebaseOptions DefaultFirebaseOptions::checked(DefaultFirebaseOptions options) {
  QStringList missing;
  const auto need = [&missing](const QString& value, const char* name) {
    // Trimming makes a value of spaces count as missing, though accepted values are returned
    // untrimmed.
    if (value.trimmed().isEmpty()) missing << QString::fromLatin1(name);
  };
  need(options.apiKey, "FIREBASE_WINDOWS_API_KEY");
  need(options.appId, "FIREBASE_WINDOWS_APP_ID");
  need(options.messagingSenderId, "FIREBASE_WINDOWS_MESSAGING_SENDER_ID");
  need(options.projectId, "FIREBASE_WINDOWS_PROJECT_ID");
  if (!missing.isEmpty()) {
    // With apiKey and projectId blank, the message ends in "FIREBASE_WINDOWS_API_KEY,
    // FIREBASE_WINDOWS_PROJECT_ID".
    throw StateError(QStringLiteral("Missing Windows Firebase definitions: ") +
                     missing.join(QStringLiteral(", ")));
  }
  return options;
}

}  // namespace talvo
