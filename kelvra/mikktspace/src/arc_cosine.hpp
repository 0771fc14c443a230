#pragma once

#include <cstddef>

namespace kelvra_mikktspace {

// out[i] = the arc cosine of in[i] computed in double precision by the platform's math library
// and rounded to a float, bit for bit, for `count` values. Most are computed two at a time by a
// polynomial whose error is far below half a float step; a value whose result lies too close to
// a float rounding boundary for the polynomial to decide, and any NaN, is asked of the library.
void arc_cosines(const float* in, float* out, std::size_t count);

}  // namespace kelvra_mikktspace
