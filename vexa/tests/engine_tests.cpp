/*
 * Runs a real test app inside a view controller and checks what the engine does around it: method
 * calls both ways, assets, entry points, plug-in shutdown, frames, window events and fonts. The
 * fixture's Start creates the controller, registers a TestPlugin as the native side and opens a
 * channel to the app. CallApp sends a call from native code to the app, while Relay asks the app
 * to call the plug-in and describe the reply it got. Tests wait for replies with WaitUntil, and
 * use Spin to show that nothing more arrives. The plug-in belongs to its registrar, so the
 * fixture's pointer to it is valid only while the controller lives.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <QWidget>

#include "test_support.h"
#include "vexa/asset_bundle.h"
#include "vexa/engine.h"
#include "vexa/method_channel.h"
#include "vexa/plugin_registrar.h"
#include "vexa/view_controller.h"

namespace vexa {
namespace {

using vexa::testing::Spin;
using vexa::testing::TestAppProject;
using vexa::testing::WaitUntil;

// Writes empty typed lists with the padding the app side reads, like the engine plug-in does.
class PaddingSerializer : public StandardCodecSerializer {
 public:
  void WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const override {
    // Writes the type, a zero size and then zeros up to the alignment. An empty float64 list whose
    // type byte is at 5 has its size at 6 and needs one zero to reach 8.
    auto pad = [&](uint8_t type, uint8_t alignment) {
      stream->WriteByte(type);
      WriteSize(0, stream);
      stream->WriteAlignment(alignment);
    };
    if (auto* l = std::get_if<std::vector<int32_t>>(&value); l && l->empty()) return pad(9, 4);
    if (auto* l = std::get_if<std::vector<int64_t>>(&value); l && l->empty()) return pad(10, 8);
    if (auto* l = std::get_if<std::vector<double>>(&value); l && l->empty()) return pad(11, 8);
    if (auto* l = std::get_if<std::vector<float>>(&value); l && l->empty()) return pad(14, 4);
    // Nested values come back through this override, so empty typed lists inside lists and maps
    // are padded too.
    StandardCodecSerializer::WriteValue(value, stream);
  }
};

const StandardMethodCodec& PaddingCodec() {
  // Being static, the serializer keeps its address valid for the channels built on this codec. The
  // plug-in and the fixture's app channel both use it, so both native ends write what the app
  // reader expects.
  static const PaddingSerializer serializer;
  return StandardMethodCodec::GetInstance(&serializer);
}

// Filled by plug-in destructors and read once the plug-ins are gone, so it cannot live inside
// them. It is shared by the whole test program and has to be cleared before a test compares it.
std::vector<std::string> destroyed;

// The native side of "vexa_test/native".
class TestPlugin : public Plugin {
 public:
  // Keeps the messenger reference besides the channel so that the destructor can ask about its
  // state. The handler captures this, so the plug-in has to stay in place and outlive the calls
  // delivered to it.
  TestPlugin(PluginRegistrarWindows* registrar, std::string name)
      : name_(std::move(name)),
        messenger_(VexaDesktopPluginRegistrarGetMessenger(registrar->registrar())),
        channel_(registrar->messenger(), "vexa_test/native", &PaddingCodec()) {
    channel_.SetMethodCallHandler(
        [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
          // Recorded before the method name is looked at, so tests also see calls that end as not
          // implemented.
          calls.push_back(call);
          if (call.method_name == "echo") {
            result->Success(call.arguments);
          } else if (call.method_name == "fail") {
            result->Error("native_code", "native message", call.arguments);
          } else if (call.method_name == "later") {
            // Taking ownership of the result leaves the call open after the handler returns; a
            // test answers it later through this vector.
            later.push_back(std::move(result));
          } else if (call.method_name == "twice") {
            // Success reports whether the answer was accepted, which lets a test see that the
            // second one is refused.
            twice_answers.push_back(result->Success(EncodableValue("first")));
            twice_answers.push_back(result->Success(EncodableValue("second")));
          } else if (call.method_name == "noted") {
            // Sent without expecting an answer: nothing to do.
          } else {
            result->NotImplemented();
          }
        });
  }
  ~TestPlugin() override {
    // The body runs before the members are destroyed, so the name and the reference can still be
    // used. The entry shows both the order of destruction and whether the messenger was still
    // available at that moment.
    destroyed.push_back(name_ +
                        (VexaDesktopMessengerIsAvailable(messenger_) ? ":available" : ":gone"));
  }

  const MethodChannel& channel() const { return channel_; }

  std::vector<MethodCall> calls;
  std::vector<std::unique_ptr<MethodResult>> later;
  std::vector<bool> twice_answers;

 private:
  std::string name_;
  VexaDesktopMessengerRef messenger_;
  MethodChannel channel_;
};

// Captures what a native result object was told.
struct Outcome {
  // Empty until an answer arrives, which is what tests wait for.
  std::optional<MethodReply> reply;
  // The callbacks write through this, so the Outcome must stay in place until the answer has come.
  // A later answer would overwrite an earlier one.
  std::unique_ptr<MethodResult> result() {
    return std::make_unique<MethodResultFunctions>(
        [this](const EncodableValue& v) { reply = MethodReply::Success(v); },
        [this](const std::string& code, const std::string& message, const EncodableValue& details) {
          // The native result sees a null message as empty, as the toolkit does.
          reply = MethodReply::Error(code, message.empty() ? std::nullopt : std::optional(message),
                                     details);
        },
        [this] { reply = MethodReply::NotImplemented(); });
  }
};

class EngineTest : public ::testing::Test {
 protected:
  // Brings up the controller, the plug-in and the app channel in that order, since the last two
  // need the engine. It has to return void because the ASSERT checks return from it on failure.
  void Start(VexaProject project = TestAppProject()) {
    controller = std::make_unique<VexaViewController>(320, 240, project);
    ASSERT_NE(controller->engine(), nullptr);
    ASSERT_NE(controller->view(), nullptr);
    auto* registrar = PluginRegistrarManager::GetInstance()->GetRegistrar<PluginRegistrarWindows>(
        controller->engine()->GetRegistrarForPlugin("VexaTestPlugin"));
    auto owned = std::make_unique<TestPlugin>(registrar, "test");
    // The raw pointer is taken before ownership moves to the registrar. It dangles once the
    // controller is reset.
    plugin = owned.get();
    registrar->AddPlugin(std::move(owned));
    app = std::make_unique<MethodChannel>(controller->engine()->messenger(), "vexa_test/app",
                                          &PaddingCodec());
  }

  // Sends one call to the app and blocks until its reply is stored in a local Outcome. When no
  // reply comes, the failure is recorded and an error reply is returned, so the caller's
  // comparison fails instead of reading an empty optional.
  MethodReply CallApp(const std::string& method, EncodableValue arguments = EncodableValue()) {
    Outcome outcome;
    app->InvokeMethod(method, std::make_unique<EncodableValue>(std::move(arguments)),
                      outcome.result());
    EXPECT_TRUE(WaitUntil([&] { return outcome.reply.has_value(); }));
    return outcome.reply.value_or(MethodReply::Error("timeout"));
  }

  // Asks app to call the native channel and returns its description of the reply.
  EncodableMap Relay(const std::string& method, EncodableValue arguments = EncodableValue()) {
    MethodReply reply =
        CallApp("relay", EncodableMap{{"method", method}, {"arguments", arguments}});
    EXPECT_TRUE(reply.isSuccess());
    auto* map = std::get_if<EncodableMap>(&reply.value);
    return map ? *map : EncodableMap{};
  }

  // Ends the engine while the other fixture members still exist; plain member destruction would
  // take the app channel before the controller.
  void TearDown() override { controller.reset(); }

  std::unique_ptr<VexaViewController> controller;
  TestPlugin* plugin = nullptr;
  std::unique_ptr<MethodChannel> app;
};

// Samples for the round trips. Empty typed lists appear alone, inside a list and inside a map,
// which is why the fixture's channels need the padding codec.
std::vector<EncodableValue> EveryKind() {
  return {
      EncodableValue(),
      EncodableValue(true),
      EncodableValue(false),
      EncodableValue(int32_t{-123456}),
      EncodableValue(int64_t{1} << 53),
      EncodableValue(-0.125),
      EncodableValue("na\xC3\xAFve"),
      EncodableValue(std::vector<uint8_t>{0, 255, 7}),
      EncodableValue(std::vector<int32_t>{1, -2, 3}),
      EncodableValue(std::vector<int64_t>{-(int64_t{1} << 40)}),
      EncodableValue(std::vector<double>{0.5, -1e-300}),
      EncodableValue(std::vector<float>{2.5f}),
      EncodableValue(std::vector<double>{}),
      EncodableValue(std::vector<int32_t>{}),
      EncodableValue(EncodableList{int32_t{1}, "two", EncodableList{}, std::vector<float>{}}),
      EncodableValue(EncodableMap{{"nested", EncodableMap{{int32_t{1}, std::vector<int64_t>{}}}},
                                  {"after", "still readable"},
                                  {EncodableValue(), 1.5}})};
}

TEST_F(EngineTest, EveryKindCrossesBothWaysThroughARealApp) {
  Start();
  for (const EncodableValue& value : EveryKind()) {
    // The index is the number of the variant's alternative, so a failure names the kind of value
    // that broke.
    SCOPED_TRACE(value.index());
    EXPECT_EQ(CallApp("echo", value), MethodReply::Success(value));
    // The first check covers native arguments and the app's reply; this one covers the app's
    // arguments and the plug-in's reply.
    EncodableMap relayed = Relay("echo", value);
    EXPECT_EQ(relayed[EncodableValue("kind")], EncodableValue("success"));
    EXPECT_EQ(relayed[EncodableValue("value")], value);
  }
}

TEST_F(EngineTest, ErrorsCarryCodeMessageAndDetails) {
  Start();
  EncodableValue details = EncodableMap{{"operation", "document_open"}, {"stage", "pdf_open"}};
  // Two different errors are in play: the app answers with its own code and message, while the
  // relayed call below gets those of the plug-in. Only the details are the same map, passed
  // through each time.
  EXPECT_EQ(CallApp("fail", details),
            MethodReply::Error("test_code", std::string("test message"), details));
  EncodableMap relayed = Relay("fail", details);
  EXPECT_EQ(relayed[EncodableValue("kind")], EncodableValue("error"));
  EXPECT_EQ(relayed[EncodableValue("code")], EncodableValue("native_code"));
  EXPECT_EQ(relayed[EncodableValue("message")], EncodableValue("native message"));
  EXPECT_EQ(relayed[EncodableValue("details")], details);
}

TEST_F(EngineTest, UnknownMethodsAndUnhandledChannelsAreNotImplemented) {
  Start();
  // Not implemented has three sources here: the app's handler does not know the method, the
  // plug-in's handler does not know it, and finally no handler is set for the channel at all.
  EXPECT_EQ(CallApp("no_such_method"), MethodReply::NotImplemented());
  EXPECT_EQ(Relay("no_such_method")[EncodableValue("kind")], EncodableValue("notImplemented"));
  MethodChannel nobody(controller->engine()->messenger(), "vexa_test/nobody");
  Outcome outcome;
  nobody.InvokeMethod("x", nullptr, outcome.result());
  ASSERT_TRUE(WaitUntil([&] { return outcome.reply.has_value(); }));
  EXPECT_EQ(*outcome.reply, MethodReply::NotImplemented());
}

TEST_F(EngineTest, AsynchronousRepliesArriveInOrderAndNeverInsideTheCall) {
  Start();
  Outcome outcome;
  app->InvokeMethod(
      "relayMany",
      std::make_unique<EncodableValue>(EncodableMap{{"method", "later"}, {"count", int32_t{5}}}),
      outcome.result());
  // The app must have all five calls open at once, since the plug-in holds every result back. The
  // relayMany call itself can finish only after they are answered.
  ASSERT_TRUE(WaitUntil([&] { return plugin->later.size() == 5; }));
  Spin();
  EXPECT_FALSE(outcome.reply);  // nothing answered yet
  for (size_t i = 0; i < plugin->later.size(); ++i) {
    // The same index fits both vectors only because this test has sent the plug-in nothing but
    // "later" calls. The arguments 0 to 4 prove the order of delivery.
    EXPECT_EQ(plugin->calls[i].arguments, EncodableValue(static_cast<int32_t>(i)));
    plugin->later[i]->Success(EncodableValue(static_cast<int32_t>(i * 10)));
  }
  ASSERT_TRUE(WaitUntil([&] { return outcome.reply.has_value(); }));
  EncodableList expected;
  // Answers of ten times the argument, 0, 10, 20, 30 and 40, would show a reply that was matched
  // to the wrong call.
  for (int32_t i = 0; i < 5; ++i)
    expected.push_back(EncodableMap{{"kind", "success"}, {"value", i * 10}});
  EXPECT_EQ(*outcome.reply, MethodReply::Success(expected));

  EXPECT_EQ(CallApp("reentrancy"), MethodReply::Success(EncodableValue(true)));
}

TEST_F(EngineTest, AReplacedOrClearedHandlerStopsReceiving) {
  Start();
  int replacement_calls = 0;
  // This lambda refers to a local counter, so it must not stay installed after the test; clearing
  // the handler below takes care of that.
  plugin->channel().SetMethodCallHandler(
      [&](const MethodCall&, std::unique_ptr<MethodResult> result) {
        ++replacement_calls;
        result->Success(EncodableValue("replacement"));
      });
  EXPECT_EQ(Relay("echo", "x")[EncodableValue("value")], EncodableValue("replacement"));
  plugin->channel().SetMethodCallHandler(nullptr);
  // With no handler the app gets an answer of not implemented and is not left waiting.
  EXPECT_EQ(Relay("echo", "x")[EncodableValue("kind")], EncodableValue("notImplemented"));
  EXPECT_EQ(replacement_calls, 1);
  // The plug-in's original handler records each call it sees, so an empty list proves that it was
  // out of use from the first replacement on.
  EXPECT_TRUE(plugin->calls.empty());
}

TEST_F(EngineTest, ASecondReplyIsRefusedOnBothSides) {
  Start();
  EncodableMap relayed = Relay("twice");
  EXPECT_EQ(relayed[EncodableValue("value")], EncodableValue("first"));
  // The app keeps the first answer, and the native side learns from the return value that the
  // second was dropped.
  EXPECT_EQ(plugin->twice_answers, (std::vector<bool>{true, false}));

  int answers = 0;
  std::optional<EncodableValue> first;
  app->InvokeMethod("twice", nullptr,
                    std::make_unique<MethodResultFunctions>(
                        [&](const EncodableValue& v) {
                          ++answers;
                          if (!first) first = v;
                        },
                        nullptr, nullptr));
  ASSERT_TRUE(WaitUntil([&] { return answers > 0; }));
  // Waiting stops at the first answer, so the loop runs on for a while to give a second one the
  // chance to arrive and be counted.
  Spin();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(*first, EncodableValue(int32_t{1}));
}

TEST_F(EngineTest, CallsWithoutAnAnswerAreDelivered) {
  Start();
  EXPECT_EQ(CallApp("notify", "noted"), MethodReply::Success());
  // The app's reply to "notify" does not depend on the plug-in having received the note, so its
  // arrival is awaited separately.
  ASSERT_TRUE(WaitUntil([&] { return !plugin->calls.empty(); }));
  EXPECT_EQ(plugin->calls[0].method_name, "noted");
  EXPECT_EQ(plugin->calls[0].arguments, EncodableValue("note"));
  // Nothing takes the reply to this call. The test passes if the loop can run on without trouble.
  app->InvokeMethod("echo", std::make_unique<EncodableValue>("ignored"));  // no result object
  Spin();
}

TEST_F(EngineTest, AppGetsEntryArgumentsAndAssetsByKey) {
  QTemporaryDir assets;
  ASSERT_TRUE(QDir(assets.path()).mkpath("packages/quillary_vexa/lang"));
  QFile file(assets.path() + "/packages/quillary_vexa/lang/en.json");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("{\"a\":1}");
  // Closed before the app starts, so the content is on disk and not in the file object's buffer
  // when it is loaded.
  file.close();
  VexaProject project = TestAppProject(assets.path().toStdString());
  // The second argument contains two-byte UTF-8 letters and must reach the app unchanged.
  project.setEntryArguments({"--flag", "\xC3\xA9t\xC3\xA9"});
  Start(project);
  EXPECT_EQ(CallApp("args"), MethodReply::Success(EncodableList{"--flag", "\xC3\xA9t\xC3\xA9"}));
  std::string text = "{\"a\":1}";
  EXPECT_EQ(CallApp("asset", "packages/quillary_vexa/lang/en.json"),
            MethodReply::Success(std::vector<uint8_t>(text.begin(), text.end())));
  for (const char* key :
       {"packages/quillary_vexa/lang/missing.json", "../etc/passwd", "/etc/passwd",
        "packages/../packages/quillary_vexa/lang/en.json", "packages/quillary_vexa/lang", ""}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(CallApp("asset", key), MethodReply::Error("missing"));
  }
}

TEST_F(EngineTest, RunsANamedEntryAndFailsCleanlyWithoutALibraryOrEntry) {
  VexaProject alternate = TestAppProject();
  alternate.setEntrypoint("VexaTestAlternateMain");
  // Built without Start, as this entry needs no plug-in. The default codec is enough for the plain
  // strings exchanged here.
  controller = std::make_unique<VexaViewController>(100, 100, alternate);
  ASSERT_NE(controller->engine(), nullptr);
  app = std::make_unique<MethodChannel>(controller->engine()->messenger(), "vexa_test/app");
  EXPECT_EQ(CallApp("which"), MethodReply::Success("alternate"));

  VexaProject missing_entry = TestAppProject();
  missing_entry.setEntrypoint("NoSuchEntry");
  // The engine is used directly to see Run's result and the error text, which must name the
  // missing entry.
  VexaEngine engine(missing_entry);
  EXPECT_FALSE(engine.Run());
  EXPECT_NE(engine.errorString().find("NoSuchEntry"), std::string::npos);
  EXPECT_FALSE(engine.Run());  // runs at most once

  VexaViewController no_library(100, 100, VexaProject("", "", "/nonexistent/app.so"));
  // A library that cannot be loaded leaves a controller without engine and view, so callers have
  // to check both for null.
  EXPECT_EQ(no_library.engine(), nullptr);
  EXPECT_EQ(no_library.view(), nullptr);
}

TEST_F(EngineTest, ShutsPluginsDownInReverseOrderWhileTheMessengerStillWorks) {
  Start();
  auto* engine = controller->engine();
  auto* manager = PluginRegistrarManager::GetInstance();
  auto* other = manager->GetRegistrar(engine->GetRegistrarForPlugin("Other"));
  // Asking again for the same name must return the same registrar; the C function on the next line
  // must reach it as well.
  EXPECT_EQ(manager->GetRegistrar(engine->GetRegistrarForPlugin("Other")), other);
  EXPECT_EQ(VexaEngineGetRegistrarForPlugin(engine->ref(), "Other"), other->registrar());
  EXPECT_EQ(other->GetView(), controller->view());
  other->AddPlugin(std::make_unique<TestPlugin>(other, "second"));
  other->AddPlugin(std::make_unique<TestPlugin>(other, "third"));
  // The extra reference keeps the handle valid after the engine is gone, so its state can still be
  // asked for. It must be released at the end.
  VexaDesktopMessengerRef kept =
      VexaDesktopMessengerAddRef(VexaDesktopPluginRegistrarGetMessenger(other->registrar()));
  // Earlier tests have added their own entries when their plug-ins were destroyed.
  destroyed.clear();
  controller.reset();
  // "test" was added first, to a different registrar, and goes last, so the reverse order holds
  // across registrars and also within one. Each plug-in still finds the messenger available.
  EXPECT_EQ(destroyed,
            (std::vector<std::string>{"third:available", "second:available", "test:available"}));
  EXPECT_FALSE(VexaDesktopMessengerIsAvailable(kept));
  VexaDesktopMessengerRelease(kept);
}

TEST_F(EngineTest, NextFrameCallbackFiresForAHiddenViewAndWhenReArmed) {
  Start();
  int frames = 0;
  // The callback counts through a reference to a local, and the view is not shown at any point in
  // this test.
  controller->engine()->SetNextFrameCallback([&] { ++frames; });
  controller->ForceRedraw();
  ASSERT_TRUE(WaitUntil([&] { return frames == 1; }));
  Spin();
  EXPECT_EQ(frames, 1);  // once per arming
  // Arming again is enough to get another frame; no second ForceRedraw is needed.
  controller->engine()->SetNextFrameCallback([&] { ++frames; });
  ASSERT_TRUE(WaitUntil([&] { return frames == 2; }));
  EXPECT_EQ(CallApp("afterFrame"), MethodReply::Success(EncodableValue(true)));
}

TEST_F(EngineTest, NoFrameIsCountedBeforeAppAttachesContent) {
  VexaProject alternate = TestAppProject();
  alternate.setEntrypoint("VexaTestAlternateMain");  // this entry attaches no widgets
  controller = std::make_unique<VexaViewController>(100, 100, alternate);
  int frames = 0;
  controller->engine()->SetNextFrameCallback([&] { ++frames; });
  controller->ForceRedraw();
  // Lets the loop run so that a frame, if one were wrongly counted for the empty view, would show
  // up in the count.
  Spin(200);
  EXPECT_EQ(frames, 0);
  QWidget* root = controller->view()->widget()->findChild<QWidget*>("vexaRoot");
  ASSERT_NE(root, nullptr);
  // The parent owns the new widget and deletes it, so no pointer is kept. Adding a child is enough
  // to release the callback, with no further redraw request.
  new QWidget(root);  // content arrives: the waiting callback gets its frame
  ASSERT_TRUE(WaitUntil([&] { return frames == 1; }));
}

TEST_F(EngineTest, TopLevelWindowDelegatesAreOfferedEventsInOrder) {
  Start();
  auto* registrar = PluginRegistrarManager::GetInstance()->GetRegistrar(
      controller->engine()->GetRegistrarForPlugin("VexaTestPlugin"));
  std::vector<std::string> offered;
  // Returning nullopt passes the event on, while a value becomes the result of
  // HandleTopLevelWindowProc. For the close event "first" passes and "second" answers true; for
  // the other event both pass, so the result is nullopt. That makes four entries in the list.
  int first =
      registrar->RegisterTopLevelWindowProcDelegate([&](QWidget*, QEvent*) -> std::optional<bool> {
        offered.push_back("first");
        return std::nullopt;
      });
  int second = registrar->RegisterTopLevelWindowProcDelegate(
      [&](QWidget*, QEvent* event) -> std::optional<bool> {
        offered.push_back("second");
        if (event->type() == QEvent::Close) return true;
        return std::nullopt;
      });
  QWidget window;
  QEvent close(QEvent::Close);
  QEvent other(QEvent::WindowActivate);
  EXPECT_EQ(controller->HandleTopLevelWindowProc(&window, &close), std::optional<bool>(true));
  EXPECT_EQ(controller->HandleTopLevelWindowProc(&window, &other), std::nullopt);
  EXPECT_EQ(offered, (std::vector<std::string>{"first", "second", "first", "second"}));
  registrar->UnregisterTopLevelWindowProcDelegate(second);
  // With the second delegate gone, the same close event has no one left to answer it.
  EXPECT_EQ(controller->HandleTopLevelWindowProc(&window, &close), std::nullopt);
  // Both lambdas refer to the local vector, so neither may stay registered after the test.
  registrar->UnregisterTopLevelWindowProcDelegate(first);
}

TEST_F(EngineTest, ReloadingSystemFontsTellsTheViewsWidgets) {
  Start();
  struct Watcher : QObject {
    int font_changes = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::ApplicationFontChange) ++font_changes;
      // Only counts; returning false lets the event go on to the label.
      return false;
    }
  } watcher;
  QWidget* label = controller->view()->widget()->findChild<QWidget*>("vexaTestLabel");
  ASSERT_NE(label, nullptr);
  label->installEventFilter(&watcher);
  controller->engine()->ReloadSystemFonts();
  // There is no waiting in between, so the label must have received the event, exactly once,
  // before ReloadSystemFonts returned.
  EXPECT_EQ(watcher.font_changes, 1);
  label->removeEventFilter(&watcher);
}

TEST(AssetBundles, LoadByKeyAndRefuseKeysThatLeaveTheBundle) {
  InMemoryAssetBundle memory;
  memory.add("packages/quillary_vexa/stickers/a.svg", std::string("<svg/>"));
  EXPECT_EQ(memory.load("packages/quillary_vexa/stickers/a.svg"),
            (std::vector<uint8_t>{'<', 's', 'v', 'g', '/', '>'}));
  EXPECT_EQ(memory.load("packages/quillary_vexa/stickers/b.svg"), std::nullopt);
  // The form of the key alone decides: absolute paths, empty segments as in "a//b" and "a/", "."
  // and ".." segments and backslashes are refused without a look at any file.
  for (const char* key : {"", "/abs", "a//b", "a/./b", "a/../b", "..", "a\\b", "a/"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(AssetBundle::isValidKey(key));
  }
  // The length is given so that the zero byte and the 'b' after it stay in the key; a plain
  // literal would arrive as the valid key "a".
  EXPECT_FALSE(AssetBundle::isValidKey(std::string("a\0b", 3)));
  EXPECT_TRUE(AssetBundle::isValidKey("packages/quillary_vexa/lang/en.json"));
  EXPECT_EQ(FolderAssetBundle("").load("etc/hostname"), std::nullopt);
}

TEST(ScreenDpi, ReportsTheScreenDpiOfAPoint) {
  int dpi = GetDpiForPoint(QPoint(10, 10));
  // The real value depends on the machine, so only a wide plausible range is checked.
  EXPECT_GE(dpi, 48);
  EXPECT_LE(dpi, 960);
  EXPECT_EQ(GetDpiForPoint(QPoint(-100000, -100000)), dpi);  // nearest screen
}

}  // namespace
}  // namespace vexa
