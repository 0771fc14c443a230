/*
 * The fixed hash is hash_bits() passed through hash_u64.
 */
#include "kelvra_math/float_ord.hpp"

#include <platform/base/hash.hpp>

namespace kelvra_math {

std::uint64_t FloatOrd::fixed_hash() const noexcept { return platform::base::hash_u64(hash_bits()); }

}  // namespace kelvra_math
