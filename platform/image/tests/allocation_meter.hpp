#pragma once

// The test program's operator new and delete count the bytes they hold (allocation_meter.cpp), so
// that a test can bound what one call takes at its peak. Blocks taken by malloc directly (the
// inflate libraries' state) are not counted.

#include <cstddef>

namespace allocation_meter {

void start();
// The most bytes held through operator new at once since `start`, above those held at `start`.
[[nodiscard]] std::size_t peak();

// The peak of `run`.
template <class Run>
std::size_t peak_of(const Run& run) {
  start();
  run();
  return peak();
}

}  // namespace allocation_meter
