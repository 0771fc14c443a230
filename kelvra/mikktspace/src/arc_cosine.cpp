#include "arc_cosine.hpp"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvra_mikktspace {

namespace arc_cosine {

float library_arc_cosine(float c) { return static_cast<float>(std::acos(static_cast<double>(c))); }

#if defined(__SSE2__)
// asin(u) = u + u w P(w) with w = u * u <= 0.25: P fits (asin(sqrt w) - sqrt w) / (w sqrt w) on
// [0, 0.25] with a relative error in asin below 2e-14.
constexpr double P[10] = {0.1666666666666218,   0.07500000003584559,  0.04464285243793872,
                          0.030382182776212484, 0.02236606593888501,  0.017441495685492855,
                          0.01318791613675373,  0.015675662527070935, -0.0029397929067241963,
                          0.0279070314326661};
constexpr double HALF_PI = 1.5707963267948966;
constexpr double PI = 3.141592653589793;
// A result is decided when it lies further than this fraction of itself from the nearest float
// rounding boundary: far more than the polynomial's error and the library's together.
constexpr double MARGIN = 1.0 / 68719476736.0;  // 2^-36

// Two arc cosines; `decided` gets, per lane, whether the float result is certain.
[[gnu::always_inline]] inline __m128 arc_cosine_pair(__m128d x, int& decided) {
  const __m128d sign_bit = _mm_set1_pd(-0.0);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d ax = _mm_andnot_pd(sign_bit, x);
  const __m128d small = _mm_cmple_pd(ax, half);
  // acos(x) = pi/2 - asin(x) for |x| <= 1/2, else 2 asin(sqrt((1 - |x|) / 2)), from pi for x < 0.
  const __m128d z = _mm_mul_pd(_mm_sub_pd(_mm_set1_pd(1.0), ax), half);
  const __m128d w = _mm_or_pd(_mm_and_pd(small, _mm_mul_pd(x, x)), _mm_andnot_pd(small, z));
  const __m128d u = _mm_or_pd(_mm_and_pd(small, x), _mm_andnot_pd(small, _mm_sqrt_pd(z)));
  // P(w) by pairs of terms, so that the chain of multiplications is short.
  const auto term = [&](int k) {
    return _mm_add_pd(_mm_set1_pd(P[k]), _mm_mul_pd(_mm_set1_pd(P[k + 1]), w));
  };
  const __m128d w2 = _mm_mul_pd(w, w);
  const __m128d w4 = _mm_mul_pd(w2, w2);
  const __m128d w8 = _mm_mul_pd(w4, w4);
  const __m128d p03 = _mm_add_pd(term(0), _mm_mul_pd(term(2), w2));
  const __m128d p47 = _mm_add_pd(term(4), _mm_mul_pd(term(6), w2));
  const __m128d p = _mm_add_pd(_mm_add_pd(p03, _mm_mul_pd(p47, w4)), _mm_mul_pd(term(8), w8));
  const __m128d a = _mm_add_pd(u, _mm_mul_pd(_mm_mul_pd(u, w), p));
  const __m128d twice = _mm_add_pd(a, a);
  const __m128d negative = _mm_cmplt_pd(x, _mm_setzero_pd());
  const __m128d large =
      _mm_or_pd(_mm_andnot_pd(negative, twice), _mm_and_pd(negative, _mm_sub_pd(_mm_set1_pd(PI), twice)));
  const __m128d y =
      _mm_or_pd(_mm_and_pd(small, _mm_sub_pd(_mm_set1_pd(HALF_PI), a)), _mm_andnot_pd(small, large));

  // The float nearest y, and the boundaries halfway to its neighbours. y lies in (0, pi], so the
  // neighbours are one step either way in the bits; y = 0 (x = 1) makes the lower one NaN and is
  // left to the library.
  const __m128 f = _mm_cvtpd_ps(y);
  const __m128i bits = _mm_castps_si128(f);
  const __m128 below = _mm_castsi128_ps(_mm_sub_epi32(bits, _mm_set1_epi32(1)));
  const __m128 above = _mm_castsi128_ps(_mm_add_epi32(bits, _mm_set1_epi32(1)));
  const __m128d fd = _mm_cvtps_pd(f);
  const __m128d low_boundary = _mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(below), fd), half);
  const __m128d high_boundary = _mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(above), fd), half);
  const __m128d margin = _mm_mul_pd(y, _mm_set1_pd(MARGIN));
  const __m128d clear = _mm_and_pd(_mm_cmpgt_pd(_mm_sub_pd(y, low_boundary), margin),
                                   _mm_cmpgt_pd(_mm_sub_pd(high_boundary, y), margin));
  decided = _mm_movemask_pd(clear);
  return f;
}
#endif

}  // namespace arc_cosine

void arc_cosines(const float* in, float* out, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four at a time, as two independent pairs.
  for (; i + 4 <= count; i += 4) {
    // `in` and `out` may be the same: the inputs are read before anything is written.
    const __m128 c = _mm_loadu_ps(in + i);
    int decided_low = 0;
    int decided_high = 0;
    const __m128 low = arc_cosine::arc_cosine_pair(_mm_cvtps_pd(c), decided_low);
    const __m128 high = arc_cosine::arc_cosine_pair(_mm_cvtps_pd(_mm_movehl_ps(c, c)), decided_high);
    const int decided = decided_low | (decided_high << 2);
    if (decided != 0xf) {
      alignas(16) float inputs[4];
      _mm_store_ps(inputs, c);
      _mm_storeu_ps(out + i, _mm_movelh_ps(low, high));
      for (int lane = 0; lane < 4; ++lane) {
        if (!((decided >> lane) & 1)) out[i + lane] = arc_cosine::library_arc_cosine(inputs[lane]);
      }
    } else {
      _mm_storeu_ps(out + i, _mm_movelh_ps(low, high));
    }
  }
#endif
  for (; i < count; ++i) out[i] = arc_cosine::library_arc_cosine(in[i]);
}

}  // namespace kelvra_mikktspace
