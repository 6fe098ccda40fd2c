#include "vexa/ui/icons.h"

#include <array>

namespace vexa::ui {
namespace {

// Code point -> icon of the set. The code points are those the screens name; the pictures are
// chosen for the use each screen gives them. The build copies every file named here into the
// bundle, so a file must sit on the same line as its entry.
constexpr std::array<IconEntry, 43> kIcons{{
    {15194, "edit", "pencil.svg", false},
    {15223, "retry", "refresh-cw.svg", false},
    {15225, "forwardChevron", "chevron-right.svg", true},
    {15226, "forwardArrow", "arrow-right.svg", true},
    {15431, "blood", "droplet.svg", false},
    {15458, "notebooks", "notebook-pen.svg", false},
    {15460, "book", "book-open.svg", false},
    {15511, "neurology", "brain.svg", false},
    {15706, "physiology", "activity.svg", false},
    {15727, "pathology", "microscope.svg", false},
    {15783, "downloaded", "circle-arrow-down.svg", false},
    {15795, "chemistry", "flask-conical.svg", false},
    {15999, "redeemCode", "ticket.svg", false},
    {16243, "downloads", "hard-drive-download.svg", false},
    {16370, "cardiology", "heart-pulse.svg", false},
    {16481, "folder", "folder.svg", false},
    {16729, "home", "house.svg", false},
    {17088, "lock", "lock.svg", false},
    {17126, "respiratory", "wind.svg", false},
    {17229, "pharmacology", "pill.svg", false},
    {17407, "folderSettings", "folder-cog.svg", false},
    {17550, "notifications", "bell.svg", false},
    {18069, "search", "search.svg", false},
    {18144, "accessPending", "cloud-alert.svg", false},
    {18159, "cart", "shopping-cart.svg", false},
    {18592, "practice", "clipboard-check.svg", false},
    {18890, "profile", "user-round.svg", false},
    // Named by role only.
    {0, "back", "arrow-left.svg", true},
    {0, "check", "check.svg", false},
    {0, "delete", "trash-2.svg", false},
    {0, "error", "circle-alert.svg", false},
    {0, "image", "image.svg", false},
    {0, "brokenImage", "image-off.svg", false},
    {0, "upload", "upload.svg", false},
    {0, "close", "x.svg", false},
    {0, "visibility", "eye.svg", false},
    {0, "visibilityOff", "eye-off.svg", false},
    {0, "wifi", "wifi.svg", false},
    {0, "wifiOff", "wifi-off.svg", false},
    {0, "mail", "mail.svg", false},
    {0, "phone", "phone.svg", false},
    {0, "idCard", "id-card.svg", false},
    {0, "expand", "chevron-down.svg", false},
}};

}  // namespace

std::span<const IconEntry> iconTable() { return kIcons; }

const IconEntry* findIcon(char32_t codePoint) {
  if (codePoint == 0) return nullptr;
  for (const IconEntry& entry : kIcons) {
    if (entry.codePoint == codePoint) return &entry;
  }
  return nullptr;
}

const IconEntry* findIcon(QStringView name) {
  for (const IconEntry& entry : kIcons) {
    if (name == QLatin1String(entry.name)) return &entry;
  }
  return nullptr;
}

}  // namespace vexa::ui
