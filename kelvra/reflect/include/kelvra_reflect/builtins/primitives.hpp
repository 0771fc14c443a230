#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kelvra_reflect {

// The primitive types reflection names. The 64-bit aliases are chosen so that
// "u64" and "usize" (and "i64" and "isize") are distinct C++ types on the
// platforms we build for: u64 is `unsigned long long`, usize is `std::size_t`
// (`unsigned long`). Note that `std::uint64_t` is `unsigned long` there, so it
// reflects as "usize"; spell 64-bit fields with these aliases.
using u8 = unsigned char;
using u16 = unsigned short;
using u32 = unsigned int;
using u64 = unsigned long long;
__extension__ using u128 = unsigned __int128;
using usize = std::size_t;

using i8 = signed char;
using i16 = short;
using i32 = int;
using i64 = long long;
__extension__ using i128 = __int128;
using isize = std::ptrdiff_t;

using f32 = float;
using f64 = double;

static_assert(sizeof(u64) == 8 && sizeof(usize) == 8, "a 64-bit platform is assumed");
static_assert(sizeof(i64) == 8 && sizeof(isize) == 8, "a 64-bit platform is assumed");

static_assert(!std::is_same_v<u64, usize> && !std::is_same_v<i64, isize>,
              "u64/usize and i64/isize must stay distinct types");

}  // namespace kelvra_reflect
