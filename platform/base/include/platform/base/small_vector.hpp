#pragma once

#include <absl/container/inlined_vector.h>

#include <cstddef>

namespace platform::base {

// A vector that keeps its first N elements inline, without a heap block.
template <class T, std::size_t N>
using SmallVector = absl::InlinedVector<T, N>;

}  // namespace platform::base
