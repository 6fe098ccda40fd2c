#pragma once

#include <QString>

namespace talvo {

// The sign-in service options of this build (build settings TALVO_SIGNIN_*).
struct DefaultFirebaseOptions {
  QString apiKey;
  QString appId;
  QString messagingSenderId;
  QString projectId;
  // Where the service's REST API lives; not one of the four checked options.
  QString baseUrl;

  bool operator==(const DefaultFirebaseOptions&) const = default;

  // The build's options, checked on every call: throws StateError("Missing Windows Firebase
  // definitions: " + the blank ones' names joined with ", ").
  static DefaultFirebaseOptions forPlatform();
  // The same check on given values.
  static DefaultFirebaseOptions checked(DefaultFirebaseOptions options);
};

}  // namespace talvo
