#pragma once

#include <span>

#include "runner/plugin_registration.h"

namespace talvo::runner {

// The fifteen plug-in registrations of the program, in their fixed order.
std::span<const PluginRegistration> PluginRegistrationTable();

// The deep-link plug-in's single-instance hand-off; nullptr when that plug-in is not built.
using HandOffFunction = bool (*)();
HandOffFunction DeepLinkHandOff();

}  // namespace talvo::runner
