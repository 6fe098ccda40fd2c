#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "vexa/method_channel.h"
#include "vexa/plugin_registrar.h"
#include "vexa/vexa_c_api.h"
#include "vexa_windows/editor.h"
#include "vexa_windows/job_budget.h"
#include "vexa_windows/messenger_lifetime.h"
#include "vexa_windows/platform_replies.h"

namespace quillary::vexa_windows {

inline constexpr const char* kWindowsChannel = "quillary/windows";
inline constexpr const char* kAvailabilityChannel = "quillary/availability";
inline constexpr const char* kAnnotationCacheChannel = "quillary/annotation_cache";

inline constexpr size_t kMaxEditors = 4;           // editors and headless sessions together
inline constexpr size_t kMaxHeadlessSessions = 2;  // headless sessions alone

// The root of everything the engine holds at run time: it owns the reply dispatcher, the job
// budget, the three process-level channels and the table of editors (positive ids) and headless
// annotation sessions (negative ids), and its destructor is the engine's orderly teardown. Owned
// by the toolkit's registrar until the engine shuts down; everything runs on the platform thread.
class Plugin final : public vexa::Plugin {
 public:
  Plugin(vexa::PluginRegistrarWindows* registrar, VexaDesktopMessengerRef messenger);
  ~Plugin() override;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  using EditorTable = std::map<int64_t, std::shared_ptr<Editor>>;

  PlatformReplies& platformReplies() { return replies; }
  const EditorTable& editorsForTesting() const { return editors; }

 private:
  void installHandlers();
  bool detachChannels() noexcept;

  // The process-level commands of each channel. Calls reach them only while the plug-in is
  // alive; a call after teardown began is dropped before it gets here.
  static void handleAvailability(const vexa::MethodCall& call,
                                 std::unique_ptr<vexa::MethodResult> result);
  void handleWindows(const vexa::MethodCall& call, std::unique_ptr<vexa::MethodResult> result);
  void handleAnnotationCache(const vexa::MethodCall& call,
                             std::unique_ptr<vexa::MethodResult> result);
  int64_t createEditor(const vexa::EncodableValue& argument);
  void destroyEditor(const vexa::EncodableValue& argument);
  int64_t createHeadlessSession(const vexa::EncodableValue& argument);
  void releaseHeadlessSession(const vexa::EncodableValue& argument);
  std::shared_ptr<Editor> makeEditor(int64_t id, const std::string& applicationId, QWidget* window);

  vexa::PluginRegistrarWindows* registrar;
  std::shared_ptr<MessengerLifetime> lifetime;
  PlatformReplies replies;
  std::shared_ptr<JobBudget> budget;
  vexa::MethodChannel windowsChannel;
  vexa::MethodChannel availabilityChannel;
  vexa::MethodChannel annotationCacheChannel;
  EditorTable editors;
  int64_t nextEditorId = 0;
  int64_t nextCacheId = 0;
};

// Creates the plug-in and hands it to the registrar. Never throws: a failure is written to the
// debug output, and the engine's channels then have no native side.
void registerPlugin(VexaDesktopPluginRegistrarRef registrar) noexcept;

}  // namespace quillary::vexa_windows
