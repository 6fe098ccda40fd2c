#pragma once

// Inputs and clock readings of the app-side benchmarks that time a pass over large buffers.
// Included by one benchmark program each.

#include <QByteArray>

#include <chrono>
#include <cstdint>

namespace talvo::bench {

// `size` bytes of a fixed xorshift sequence: incompressible and the same in every run.
inline QByteArray pseudoRandomBytes(qsizetype size) {
  QByteArray out(size, Qt::Uninitialized);
  uint32_t x = 2463534242u;
  for (qsizetype i = 0; i < out.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = char(x);
  }
  return out;
}

inline double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace talvo::bench
