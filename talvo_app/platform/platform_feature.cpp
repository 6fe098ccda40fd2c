/*
 * Answers which optional features a platform has from a fixed table, and gives features their text
 * names. The factory binds one platform to a service object, and each later query depends only on
 * that platform and the feature asked for.
 */
#include "platform/platform_feature.h"

namespace talvo {

namespace {

class StaticPlatformFeatureService final : public PlatformFeatureService {
 public:
  explicit StaticPlatformFeatureService(TargetPlatform platform) : platform_(platform) {}

  bool supports(PlatformFeature feature) const override {
    // There is no default label, so compilers can warn when a new platform is not listed. On
    // macOS, for example, maps gives true and pdfAnnotation gives false.
    switch (platform_) {
      case TargetPlatform::android:
      case TargetPlatform::iOS:
      case TargetPlatform::windows:
        return true;
      case TargetPlatform::macOS:
        return feature != PlatformFeature::pdfAnnotation &&
               feature != PlatformFeature::embeddedWebView;
      case TargetPlatform::linux:
      case TargetPlatform::fuchsia:
        return false;
    }
    // Reached only for a value outside the enum, which counts as supporting nothing.
    return false;
  }

 private:
  const TargetPlatform platform_;
};

}  // namespace

QString toString(PlatformFeature feature) {
  switch (feature) {
    case PlatformFeature::pdfReading:
      return QStringLiteral("PlatformFeature.pdfReading");
    case PlatformFeature::pdfAnnotation:
      return QStringLiteral("PlatformFeature.pdfAnnotation");
    case PlatformFeature::maps:
      return QStringLiteral("PlatformFeature.maps");
    case PlatformFeature::embeddedWebView:
      return QStringLiteral("PlatformFeature.embeddedWebView");
    case PlatformFeature::fileImport:
      return QStringLiteral("PlatformFeature.fileImport");
  }
  // A value outside the enum gives a null string.
  return QString();
}

std::unique_ptr<PlatformFeatureService> createPlatformFeatureService(TargetPlatform platform) {
  return std::make_unique<StaticPlatformFeatureService>(platform);
}

}  // namespace talvo
