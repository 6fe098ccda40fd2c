// data/app_web.so: the app's code over Qt WebEngine, loaded by app.so on the first web page or
// map (platform/web/web_engine_module.h).

#include "platform/web_engine/qt_web_engine.h"

extern "C" __attribute__((visibility("default"))) talvo::WebEngineTableLookup TalvoWebEngineOpen() {
  return talvo::web_engine::open();
}
