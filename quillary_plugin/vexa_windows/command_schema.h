#pragma once

#include <cstdint>
#include <string>

#include "vexa/encodable_value.h"

namespace quillary::vexa_windows {

// Checks one editor-channel call against the command schema and returns its byte cost, the
// base of its reservation in the job budget. Throws quillary::Error with the first failing
// rule's message; reads the argument without copying payloads.
uint64_t commandCost(const std::string& name, const vexa::EncodableValue& argument);

}  // namespace quillary::vexa_windows
