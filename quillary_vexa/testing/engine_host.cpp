/*
 * Runs a real engine in the current process and drives its plug-in over method channels.
 * Construction settles the data folder, then start() exports it as XDG_DATA_HOME before creating
 * the engine and registering the plug-in. createEditor() asks the engine for an editor and files a
 * channel for it in editors_, where call(), command() and lastState() look it up by id. Blocking
 * requests go through waitFor(), which runs the Qt event loop until a reply lands, while command()
 * hands back coroutines instead.
 */
#include "testing/engine_host.h"

#include "utils/exceptions.h"
#include "vexa/app_channel.h"
#include "vexa/engine.h"
#include "vexa/method_codec.h"
#include "vexa/project.h"
#include "vexa/vexa_c_api.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace quillary_vexa::testing {

namespace {

using RegisterFunction = void (*)(VexaDesktopPluginRegistrarRef);

// Loaded once and never unloaded, as in the program: the engine keeps pointers into it.
RegisterFunction registration() {
  // The lambda runs on the first call only, and later hosts share its result. If it throws, the
  // static stays uninitialised and the next call tries again.
  static RegisterFunction function = [] {
#ifndef QUILLARY_PLUGIN_LIBRARY
    throw std::runtime_error("the reader engine library is not part of this build");
    return RegisterFunction(nullptr);
#else
    // RTLD_NOW resolves the library's functions during loading, so a missing symbol fails here
    // with a dlerror() text and not in the middle of a later call.
    void* module = dlopen(QUILLARY_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!module) throw std::runtime_error(std::string("cannot load the reader engine: ") + dlerror());
    auto* found = reinterpret_cast<RegisterFunction>(
        dlsym(module, "QuillaryVexaPluginCApiRegisterWithRegistrar"));
    if (!found) throw std::runtime_error("the reader engine exports no registration");
    return found;
#endif
  }();
  return function;
}

// The parameters are taken by value so that the coroutine frame owns them while it is suspended;
// references could dangle once the caller has returned.
QCoro::Task<vexa::EncodableValue> sendOver(std::shared_ptr<vexa::AppMethodChannel> channel,
                                           std::string method, vexa::EncodableValue argument) {
  co_return co_await invokeNative(std::move(channel), std::move(method), std::move(argument));
}

}  // namespace

// Shared ownership lets the channel's handler watch the editor through a weak pointer. lastState
// stays empty until the first "state" call.
struct QuillaryEngineHost::Editor {
  std::shared_ptr<vexa::AppMethodChannel> channel;
  std::optional<vexa::EncodableValue> lastState;
};

QuillaryEngineHost::QuillaryEngineHost() : dataDir_(std::make_unique<QTemporaryDir>()) {
  if (!dataDir_->isValid()) throw std::runtime_error("no temporary data folder");
  start(dataDir_->path().toStdString());
}

QuillaryEngineHost::QuillaryEngineHost(const std::string& dataHome) { start(dataHome); }

void QuillaryEngineHost::start(const std::string& dataHome) {
  dataHome_ = dataHome;
  // Copied into a string because setenv may invalidate the pointer from getenv. An unset variable
  // leaves the optional empty, which the destructor tells apart from a variable set to an empty
  // string.
  if (const char* previous = std::getenv("XDG_DATA_HOME")) previousDataHome_ = previous;
  ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  engine_ = std::make_unique<vexa::VexaEngine>(vexa::VexaProject("", "", ""));
  registration()(engine_->GetRegistrarForPlugin("QuillaryVexaPluginCApi"));
}

QuillaryEngineHost::~QuillaryEngineHost() {
  // The channels go before the engine whose messenger they were built on, and the environment is
  // restored only after the engine is gone. An owned temporary folder goes last, with the members.
  editors_.clear();
  engine_->ShutDown();
  engine_.reset();
  if (previousDataHome_) {
    ::setenv("XDG_DATA_HOME", previousDataHome_->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

vexa::AppMessenger* QuillaryEngineHost::messenger() { return engine_->appMessenger(); }

std::string QuillaryEngineHost::dataHome() const { return dataHome_; }

namespace {

vexa::EncodableValue waitFor(std::shared_ptr<vexa::AppMethodChannel> channel, const std::string& method,
                             vexa::EncodableValue argument, std::chrono::milliseconds limit) {
  std::optional<vexa::MethodReply> reply;
  channel->invokeMethod(method, std::move(argument), [&](vexa::MethodReply answer) { reply = std::move(answer); });
  const auto end = std::chrono::steady_clock::now() + limit;
  // Each pass handles events for at most about 5 ms, then checks the reply and the deadline again.
  // Other handlers can run inside this loop, so state may have changed by the time it returns.
  while (!reply && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  if (!reply) throw talvo::TimeoutException(QStringLiteral("The reader engine did not answer"));
  // An error reply keeps its code and message, with an absent message turned into an empty string;
  // its details are not passed on.
  if (reply->kind == vexa::MethodReply::Kind::error) {
    throw talvo::PlatformException(QString::fromStdString(reply->code),
                                   QString::fromStdString(reply->message.value_or(std::string())));
  }
  if (reply->kind != vexa::MethodReply::Kind::success) {
    throw QuillaryMissingPluginError(channel->name(), method);
  }
  return std::move(reply->value);
}

}  // namespace

int64_t QuillaryEngineHost::createEditor(const std::string& applicationId) {
  auto windows = std::make_shared<vexa::AppMethodChannel>(messenger(), "quillary/windows", &vexa::appMethodCodec());
  const vexa::EncodableValue id = waitFor(
      windows, "create",
      vexa::EncodableValue(vexa::EncodableMap{{vexa::EncodableValue("applicationId"), vexa::EncodableValue(applicationId)}}),
      std::chrono::seconds(20));
  // The id may arrive in either integer width: a 7 held as int32_t is widened to int64_t. A reply
  // of another type makes the second std::get throw std::bad_variant_access.
  const int64_t editorId = std::holds_alternative<int32_t>(id) ? std::get<int32_t>(id) : std::get<int64_t>(id);
  auto editor = std::make_shared<Editor>();
  editor->channel = std::make_shared<vexa::AppMethodChannel>(
      messenger(), "quillary/editor/" + std::to_string(editorId), &vexa::appMethodCodec());
  // The editor owns the channel that gets this handler, so a shared pointer captured here could
  // keep the editor alive through its own channel. Once the editor is gone, a call is still
  // answered but nothing is stored.
  std::weak_ptr<Editor> weak = editor;
  editor->channel->setMethodCallHandler([weak](const vexa::MethodCall& call, auto reply) {
    if (auto held = weak.lock(); held && call.method_name == "state") held->lastState = call.arguments;
    reply(vexa::MethodReply::Success());
  });
  editors_[editorId] = editor;
  return editorId;
}

void QuillaryEngineHost::destroyEditor(int64_t editor) {
  auto windows = std::make_shared<vexa::AppMethodChannel>(messenger(), "quillary/windows", &vexa::appMethodCodec());
  // The entry is erased only after the engine has answered; a timeout or an error reply throws
  // first and leaves the editor in the map.
  waitFor(windows, "destroy", vexa::EncodableValue(editor), std::chrono::seconds(20));
  editors_.erase(editor);
}

QuillaryNativeCommand QuillaryEngineHost::command(int64_t editor) {
  // An unknown id throws std::out_of_range. The returned function shares the channel, so the
  // channel object outlives the map entry.
  std::shared_ptr<vexa::AppMethodChannel> channel = editors_.at(editor)->channel;
  return [channel](std::string method, vexa::EncodableValue argument) {
    return sendOver(channel, std::move(method), std::move(argument));
  };
}

vexa::EncodableValue QuillaryEngineHost::call(int64_t editor, const std::string& method,
                                              vexa::EncodableValue argument,
                                              std::chrono::milliseconds limit) {
  return waitFor(editors_.at(editor)->channel, method, std::move(argument), limit);
}

std::optional<vexa::EncodableValue> QuillaryEngineHost::lastState(int64_t editor) const {
  const auto found = editors_.find(editor);
  // Empty both for an unknown id and for an editor that has not reported a state yet.
  return found == editors_.end() ? std::nullopt : found->second->lastState;
}

vexa::EncodableValue QuillaryEngineHost::openArguments(const QByteArray& pdf, const std::string& documentId,
                                                       const std::string& memberId) {
  std::vector<uint8_t> bytes(pdf.begin(), pdf.end());
  return vexa::EncodableValue(vexa::EncodableMap{{vexa::EncodableValue("bytes"), vexa::EncodableValue(std::move(bytes))},
                                                 {vexa::EncodableValue("memberId"), vexa::EncodableValue(memberId)},
                                                 {vexa::EncodableValue("documentId"), vexa::EncodableValue(documentId)}});
}

QByteArray QuillaryEngineHost::makePdf(int pages, QSizeF size) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The inner scope destroys the writer before the buffer is closed and the bytes are returned.
    // At 72 dpi one painter unit is one point, so with the default 612 by 792 page the box starts
    // at (72, 72) and measures 204 by 198 points.
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(size, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
      // The writer already has its first page when painting begins, so three pages take two
      // newPage() calls.
      if (page > 0) writer.newPage();
      painter.fillRect(QRectF(72, 72, size.width() / 3, size.height() / 4), QColor(40, 90, 200));
    }
    painter.end();
  }
  buffer.close();
  return bytes;
}

}  // namespace quillary_vexa::testing
