/*
 * Assembles the configuration that sets up the editor's reader chrome: which tools and annotation
 * kinds it offers, its colours, its icon builder and three labels. The values are collected in a
 * Settings object that is moved into the result, so callers share no state. Icons come from
 * talvoEditorSymbolIcon, and the labels from the strings passed in.
 */
#include "platform/quillary/ui/talvo_quillary_chrome.h"

#include "platform/quillary/talvo_quillary_strings.h"
#include "platform/quillary/ui/talvo_editor_symbol_icon.h"

namespace talvo {

using quillary_vexa::QuillaryAnnotationKind;
using quillary_vexa::QuillaryChromeConfiguration;
using quillary_vexa::QuillaryTool;

QuillaryChromeConfiguration talvoQuillaryChrome(const TalvoQuillaryStrings& strings) {
  QuillaryChromeConfiguration::Settings settings;
  // No locale: the editor resolves the configuration for the place it is shown in.
  settings.tools = {QuillaryTool::pen,  QuillaryTool::marker, QuillaryTool::eraser,
                    QuillaryTool::select, QuillaryTool::hand, QuillaryTool::shapes,
                    QuillaryTool::tape, QuillaryTool::textBox, QuillaryTool::stickyNote};
  settings.pageTextEnabled = false;
  settings.defaultTextInputMode = quillary_vexa::QuillaryTextInputMode::textBox;
  settings.annotationKinds = {QuillaryAnnotationKind::highlight, QuillaryAnnotationKind::comment,
                              QuillaryAnnotationKind::sticky,    QuillaryAnnotationKind::text,
                              QuillaryAnnotationKind::bookmark,  QuillaryAnnotationKind::ink,
                              QuillaryAnnotationKind::image,     QuillaryAnnotationKind::tape};
  // Colours are ARGB with full alpha. The foreground has to match the default colour in
  // talvo_editor_symbol_icon.cpp.
  settings.accentColor = 0xFFE75936;
  settings.surfaceColor = 0xFFFFFFFF;
  settings.foregroundColor = 0xFF291338;
  settings.outlineColor = 0xFFE6E3EC;
  // Passed as a plain function pointer, so a change to that function's parameters must still fit
  // the builder type.
  settings.symbolIconBuilder = &talvoEditorSymbolIcon;
  settings.showLocalSave = false;
  // The labels are looked up during this call, so a later language change needs a newly built
  // configuration.
  settings.retryOpeningLabelOverride = strings.text(QStringLiteral("إعادة فتح الكتاب"));
  settings.retrySaveLabelOverride = strings.text(QStringLiteral("إعادة محاولة الحفظ"));
  settings.blockedCloseFailureLabelOverride = strings.text(QStringLiteral(
      "تعذّر إكمال الحفظ والإغلاق. احتفظ بالشاشة مفتوحة وحاول الرجوع مرة أخرى."));
  return QuillaryChromeConfiguration(std::move(settings));
}

}  // namespace talvo
