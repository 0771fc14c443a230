#pragma once

#include <cstddef>

// The scalar aliases the serialisation interfaces are spelled in. The 64-bit
// ones are `long long` so that they match the reflection layer's i64 and u64.
namespace platform::serial {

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

using f32 = float;
using f64 = double;

}  // namespace platform::serial
