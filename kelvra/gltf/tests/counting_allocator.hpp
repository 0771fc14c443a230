#pragma once

// The test program's own global operator new and delete: they keep the bytes live on the heap
// (every thread's, by the allocator's own block sizes with their header word) and the most live
// since the last `reset`, so a test can measure what an import really holds, whoever allocated it.

#include <cstdint>

namespace kelvra_gltf::counting_allocator {

// The bytes held now by blocks from operator new.
[[nodiscard]] std::int64_t live_bytes() noexcept;
// The most bytes held since the last `reset_peak`, less what was held at that call.
[[nodiscard]] std::int64_t peak_above_reset() noexcept;
void reset_peak() noexcept;

// While set, each allocation also samples `*charged` (the bytes a budget has charged, read without
// allocating), and `peak_charged` gives the most it saw since the last `watch_charged`.
void watch_charged(std::int64_t (*charged)(const void* context) noexcept, const void* context) noexcept;
void stop_watching_charged() noexcept;
[[nodiscard]] std::int64_t peak_charged() noexcept;

}  // namespace kelvra_gltf::counting_allocator
