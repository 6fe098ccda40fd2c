#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "vexa/app_channel.h"
#include "vexa/engine.h"
#include "vexa/project.h"
#include "vexa/vexa_c_api.h"

namespace {

using RegisterFunction = void (*)(VexaDesktopPluginRegistrarRef);

// The engine library as the runner loads it.
class EngineLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    module = dlopen(QUILLARY_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    registerWithRegistrar = reinterpret_cast<RegisterFunction>(
        dlsym(module, "QuillaryVexaPluginCApiRegisterWithRegistrar"));
    ASSERT_NE(registerWithRegistrar, nullptr);
  }
  // Never unloaded, like in the program: the toolkit keeps pointers into it.
  void* module = nullptr;
  RegisterFunction registerWithRegistrar = nullptr;
};

// The engine's own diagnostics go to stderr; this reads back what was written meanwhile.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    saved_ = dup(2);
    std::FILE* file = std::tmpfile();
    file_ = file;
    dup2(fileno(file), 2);
  }
  std::string finish() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::rewind(file_);
    std::string text;
    char buffer[256];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
    std::fclose(file_);
    return text;
  }

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

TEST_F(EngineLibrary, ExportsOnlyTheRegistration) {
  // The engine's internals stay inside the module.
  EXPECT_EQ(
      dlsym(module, "_ZN8quillary12vexa_windows14registerPluginEP26VexaDesktopPluginRegistrar"),
      nullptr);
  EXPECT_EQ(dlsym(module, "_ZN8quillary10randomUuidEv"), nullptr);
}

// The availability probe opens and renders its document through the runtime beside the module.
TEST_F(EngineLibrary, RegistersOnARealEngineAndTearsDownWithIt) {
  vexa::VexaEngine engine{vexa::VexaProject("", "", "")};
  StderrCapture capture;
  registerWithRegistrar(engine.GetRegistrarForPlugin("QuillaryVexaPluginCApi"));
  vexa::AppMethodChannel channel(engine.appMessenger(), "quillary/availability");
  std::optional<vexa::MethodReply> reply;
  channel.invokeMethod("isAvailable", vexa::EncodableValue(),
                       [&](vexa::MethodReply answer) { reply = std::move(answer); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!reply && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  engine.ShutDown();
  EXPECT_EQ(capture.finish(), "");
  ASSERT_TRUE(reply.has_value());
#ifdef QUILLARY_TEST_RUNTIME_BESIDE_PLUGIN
  EXPECT_EQ(*reply, vexa::MethodReply::Success(vexa::EncodableValue(true)));
#else
  EXPECT_EQ(*reply, vexa::MethodReply::Error("runtime_unavailable",
                                             "Quillary Windows runtime verification failed"));
#endif
}

TEST_F(EngineLibrary, FailedRegistrationWritesOneLine) {
  vexa::VexaEngine engine{vexa::VexaProject("", "", "")};
  VexaDesktopPluginRegistrarRef registrar = engine.GetRegistrarForPlugin("QuillaryVexaPluginCApi");
  StderrCapture capture;
  // Off the platform thread the reply dispatcher cannot be set up.
  std::thread([&] { registerWithRegistrar(registrar); }).join();
  EXPECT_EQ(capture.finish(), "Quillary Windows plugin registration failed\n");
  engine.ShutDown();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
