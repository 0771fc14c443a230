#pragma once

// The test program's own global operator new and delete: they keep the bytes live on the heap
// (every thread's, by the allocator's own block sizes) and the most live since the last `reset`, so
// a test can measure what an import really holds, whoever allocated it.

#include <cstdint>

namespace kelvra_gltf::counting_allocator {

// The bytes held now by blocks from operator new.
[[nodiscard]] std::int64_t live_bytes() noexcept;
// The most bytes held since the last `reset_peak`, less what was held at that call.
[[nodiscard]] std::int64_t peak_above_reset() noexcept;
void reset_peak() noexcept;

}  // namespace kelvra_gltf::counting_allocator
