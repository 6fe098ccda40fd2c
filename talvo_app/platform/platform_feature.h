#pragma once

#include <QString>

#include <memory>

#include "platform/target_platform.h"

namespace talvo {

enum class PlatformFeature { pdfReading, pdfAnnotation, maps, embeddedWebView, fileImport };

// "PlatformFeature." followed by the value's name.
QString toString(PlatformFeature feature);

// Which optional platform features exist where the app runs.
class PlatformFeatureService {
 public:
  virtual ~PlatformFeatureService() = default;
  virtual bool supports(PlatformFeature feature) const = 0;
};

// The fixed feature table for `platform`; start-up asks for it with windows.
std::unique_ptr<PlatformFeatureService> createPlatformFeatureService(TargetPlatform platform);

}  // namespace talvo
