/*
 * Gathers what a viewer in the running app works with from the installed capabilities, the opened
 * preferences and two process-wide services. The annotation store is made anew on each call, while
 * the delays and the timer factory keep their defaults from the header.
 */
#include "capabilities/platform_capabilities.h"
#include "helper/pdf_annotation_persistence.h"
#include "helper/secure_pdf_storage.h"
#include "screens/pdf_viewer/pdf_viewer_screen.h"

namespace talvo {

namespace {

QCoro::Task<void> noRefresh() { co_return; }

}  // namespace

PdfViewerDependencies PdfViewerDependencies::production() {
  const std::shared_ptr<const PlatformCapabilities> capabilities =
      PlatformCapabilitiesRegistry::currentShared();
  PdfViewerDependencies dependencies;
  dependencies.pdfService = capabilities->pdf;
  dependencies.pathProtection = capabilities->pathProtection;
  // The process-wide cache, so holders are counted across viewers; it lives for the process.
  dependencies.documentCache =
      std::shared_ptr<SecurePdfStorageService>(std::shared_ptr<void>(), &SecurePdfStorage::production());
  dependencies.annotationStore = std::make_shared<SharedPreferencesPdfAnnotationStore>(
      SharedPreferencesPdfAnnotationStore::initializedPreferences());
  // An aliasing pointer with an empty owner counts no references and never deletes the
  // process-wide saver.
  dependencies.annotationSaver = std::shared_ptr<PdfAnnotationRemoteSaver>(
      std::shared_ptr<void>(), &BookRepositoryPdfAnnotationSaver::instance());
  dependencies.identityProvider = [] { return currentPdfAnnotationIdentity(); };
  dependencies.refreshRemoteBooks = noRefresh;
  // Without a feature table annotations stay off, so nothing is loaded or saved.
  dependencies.annotationsEnabled =
      capabilities->features && capabilities->features->supports(PlatformFeature::pdfAnnotation);
  return dependencies;
}

}  // namespace talvo
