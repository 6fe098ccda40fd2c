#include "screens/root/talvo_views.h"

#include "capabilities/platform_capabilities.h"
#include "chrome/icons.h"
#include "model/stickers.h"
#include "config/package_info.h"
#include "design_system/talvo_form_text.h"
#include "design_system/talvo_scroll_bars.h"
#include "editor/quillary_view.h"
#include "platform/quillary/quillary_notes.h"
#include "platform/quillary/talvo_quillary_channel.h"
#include "screens/root/app.h"
#include "screens/root/bootstrap_error_app.h"
#include "state/app_bloc.h"
#include "theme/talvo_fonts.h"
#include "vexa/app_entry.h"
#include "vexa/asset_bundle.h"
#include "vexa/ui/ui_runtime.h"
#include "widgets/image_cache.h"
#include "windows/view/close_records.h"
#include "windows/view/windows_quillary_view.h"

#include <QApplication>
#include <QFont>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace talvo {

namespace {

struct Views {
  std::unique_ptr<vexa::ui::UiRuntime> runtime;
  std::unique_ptr<AppImageCache> images;
  std::shared_ptr<const vexa::AssetBundle> assets;
  QPointer<QWidget> shown;
};

Views& views() {
  static Views* instance = new Views();  // lives as long as the UI
  return *instance;
}

void setUpOnce(vexa::AppHost& host) {
  Views& v = views();
  if (v.runtime) return;
  v.runtime = std::make_unique<vexa::ui::UiRuntime>(host);
  if (const vexa::AssetBundle* bundle = host.assets()) {
    // The engine's bundle outlives app; the shared handle only lends it.
    v.assets = std::shared_ptr<const vexa::AssetBundle>(bundle, [](const vexa::AssetBundle*) {});
    quillary_vexa::QuillarySymbolIcon::setAssets(bundle);
    quillary_vexa::QuillarySticker::setAssets(bundle);
    // Text that sets no font of its own (plain labels, fields, toasts) draws in the design's
    // family too, not in the platform's.
    QFont font = QApplication::font();
    font.setFamily(loadTalvoFonts(*bundle));
    QApplication::setFont(font);
  }
  // Every page and sheet scrolls with the design's bars, not the platform's.
  useTalvoScrollBars(QApplication::instance());
  // Every reader page view in this process talks to the engine over the host's channels.
  quillary_vexa::QuillaryView::setPlatformViewFactory(
      quillary_vexa::WindowsQuillaryView::factory({host.messenger()}));
  TalvoQuillaryChannel::setMessenger(host.messenger());
  // Notes kept in memory after leaving a book on a full disk are saved once there is room:
  // the student hears of it wherever they are.
  quillary_vexa::WindowsUnsavedNotes::instance().setStoredHandler([] {
    AppBloc::messageCubit().onShow(talvoUiText(QStringLiteral("reader_notes_saved_after_space")),
                                   ToastKind::success);
  });
  v.images = std::make_unique<AppImageCache>(buildSettings().extraCaFile);
  AppImageCache::setInstance(v.images.get());
}

// Puts `page` where the previous view was; the previous one goes on the next turn, so a view
// replaced from inside its own handler is not destroyed under it.
void replaceView(vexa::AppHost& host, QWidget* page) {
  QWidget* root = host.rootView();
  if (!root) {
    delete page;
    return;
  }
  if (!root->layout()) new QVBoxLayout(root);
  root->layout()->setContentsMargins(0, 0, 0, 0);
  Views& v = views();
  if (v.shown) {
    v.shown->hide();
    v.shown->deleteLater();
  }
  v.shown = page;
  root->layout()->addWidget(page);
  page->show();
}

void startRootView(const RootViewStart& start) {
  setUpOnce(*start.host);
  const PlatformCapabilities& capabilities = PlatformCapabilitiesRegistry::current();
  AppBloc::Environment environment;
  environment.device = capabilities.device;
  environment.auth = [] { return PlatformCapabilitiesRegistry::current().auth; };
  AppBloc::configure(std::move(environment));
  AppBloc::installApiHooks();
  // Notes are created through the reader API, which sits above the repositories.
  installTalvoQuillaryNoteCreation();
  App::Options options;
  options.backendOrigin = start.backendOrigin;
  options.assets = views().assets;
  replaceView(*start.host, new App(*start.firebaseRuntime, std::move(options)));
}

void showFailureApp(vexa::AppHost& host, const BootstrapFailure& failure,
                    std::function<QCoro::Task<void>()> retry) {
  setUpOnce(host);
  replaceView(host, new BootstrapErrorApp(failure, std::move(retry)));
}

}  // namespace

AppEntryOptions withTalvoViews(AppEntryOptions options) {
  options.startRootView = &startRootView;
  options.showFailureApp = &showFailureApp;
  return options;
}

}  // namespace talvo
