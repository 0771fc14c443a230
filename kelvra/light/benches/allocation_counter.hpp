#pragma once

// The heap-allocation count of the light benchmarks. The module's benches link into one program,
// so the replaced global operator new that counts lives once, in allocation_counter.cpp; a bench
// reads the count before and after the work it watches.

#include <cstddef>

namespace kelvra_light::bench {

// Every call of a global operator new (plain, array, aligned, nothrow) since the program started.
[[nodiscard]] std::size_t allocation_count() noexcept;

}  // namespace kelvra_light::bench
