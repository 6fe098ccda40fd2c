#pragma once

#include <string>

namespace talvo {

enum class WholeNumber {
  KeepPointZero,  // 30.0 is written "30.0"
  DropPointZero,  // 30.0 is written "30"
};

// The canonical text of a double: the shortest digits that read back to the same double;
// plain decimal notation for magnitudes from 1e-6 up to below 1e21, else "d.ddde+N" /
// "de-N"; "NaN", "Infinity", "-Infinity"; negative zero keeps its sign.
std::string formatDouble(double value, WholeNumber whole = WholeNumber::KeepPointZero);

}  // namespace talvo
