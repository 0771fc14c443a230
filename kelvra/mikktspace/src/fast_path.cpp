#include "fast_path.hpp"

#include "arc_cosine.hpp"
#include "quick_sort.hpp"
#include "raw_tangent_space.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace kelvra_mikktspace::fast_path {

namespace {

// A neighbour slot with no triangle across its edge.
constexpr Index NONE = UINT32_MAX;
constexpr std::uint8_t GROUP_WITH_ANY = 1;
constexpr std::uint8_t ORIENTATION_PRESERVING = 2;
// Corner k's projected tangent and bitangent directions both have a squared length within 2% of
// one (bit PLAIN_CORNER << k).
constexpr std::uint8_t PLAIN_CORNER = 4;

// The corner after corner k of a triangle, without a division.
constexpr std::array<Index, 3> NEXT{1, 2, 0};
constexpr std::array<Index, 3> PREVIOUS{2, 0, 1};

#if !defined(__SSE__)
float clamp_cosine(float c) { return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c); }

// A triangle's derivative directions, and whether they are usable and which way the texture
// mapping turns.
struct Derivatives {
  Float3 tangent_dir;
  Float3 bitangent_dir;
  bool group_with_any = true;
  bool orientation_preserving = false;
};

Derivatives derivatives(const Float3* p, const Float2* uv) {
  Derivatives out;
  const float a = uv[1].s - uv[0].s;
  const float b = uv[1].t - uv[0].t;
  const float c = uv[2].s - uv[0].s;
  const float d = uv[2].t - uv[0].t;
  const float area = a * d - b * c;
  out.orientation_preserving = area > 0.0f;
  if (is_non_zero(area)) {
    const Float3 d1 = p[1] - p[0];
    const Float3 d2 = p[2] - p[0];
    const Float3 ds = d * d1 - b * d2;
    const Float3 dt = a * d2 - c * d1;
    const float sign = out.orientation_preserving ? 1.0f : -1.0f;
    const float abs_area = std::fabs(area);
    out.tangent_dir = sign * normalise(ds);
    out.bitangent_dir = sign * normalise(dt);
    // The magnitudes only decide whether the derivatives are usable.
    if (is_non_zero(length(ds) / abs_area) && is_non_zero(length(dt) / abs_area)) out.group_with_any = false;
  }
  return out;
}
#endif

bool is_plain_direction(Float3 v) {
  const float squared = dot(v, v);
  return squared >= 0.98f && squared <= 1.02f;
}

// The flags of every good triangle, and the frame of each of its corners: the triangle's tangent
// and bitangent directions projected into the plane of the corner's normal and normalised, and
// the angle of the corner there. A corner's group is always built around its own welded value, so
// its frame does not wait for the groups. Four triangles are computed side by side, one per lane,
// so that their chains of square roots and divisions overlap; the bits are those of the plain
// code triangle by triangle.
void corner_frames(const Input& in, Scratch& s) {
  const FaceVertexData& data = in.data;
  const std::size_t blocks = (in.good + 3) / 4;
  s.flags.resize(4 * blocks);
  for (std::vector<float>& row : s.corner_rows) row.resize(12 * blocks);
  float* const rows[CornerRow::COUNT] = {
      s.corner_rows[0].data(), s.corner_rows[1].data(), s.corner_rows[2].data(), s.corner_rows[3].data(),
      s.corner_rows[4].data(), s.corner_rows[5].data(), s.corner_rows[6].data()};
#if defined(__SSE__)
  const __m128 sign_bit = _mm_set1_ps(-0.0f);
  const __m128 threshold = _mm_set1_ps(NON_ZERO_THRESHOLD);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 minus_one = _mm_set1_ps(-1.0f);
  const __m128 zero = _mm_setzero_ps();
  struct Lanes {
    __m128 x, y, z;
  };
  const auto non_zero = [&](__m128 v) { return _mm_cmpgt_ps(_mm_andnot_ps(sign_bit, v), threshold); };
  const auto select = [](__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
  };
  // normalise(v), and the length it divides by.
  const auto normalised = [&](Lanes v, __m128& length) {
    length =
        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, v.x), _mm_mul_ps(v.y, v.y)), _mm_mul_ps(v.z, v.z)));
    const __m128 scale = _mm_div_ps(one, length);
    const __m128 any = _mm_or_ps(_mm_or_ps(non_zero(v.x), non_zero(v.y)), non_zero(v.z));
    return Lanes{select(any, _mm_mul_ps(scale, v.x), v.x), select(any, _mm_mul_ps(scale, v.y), v.y),
                 select(any, _mm_mul_ps(scale, v.z), v.z)};
  };
  const auto project = [](Lanes v, const Lanes& n) {
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n.x, v.x), _mm_mul_ps(n.y, v.y)), _mm_mul_ps(n.z, v.z));
    return Lanes{_mm_sub_ps(v.x, _mm_mul_ps(d, n.x)), _mm_sub_ps(v.y, _mm_mul_ps(d, n.y)),
                 _mm_sub_ps(v.z, _mm_mul_ps(d, n.z))};
  };
  const auto sub = [](const Lanes& a, const Lanes& b) {
    return Lanes{_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
  };
  const auto scaled = [](__m128 k, const Lanes& v) {
    return Lanes{_mm_mul_ps(k, v.x), _mm_mul_ps(k, v.y), _mm_mul_ps(k, v.z)};
  };
  for (std::size_t block = 0; block < blocks; ++block) {
    // Lanes past the last triangle repeat it.
    const Float3* p[4];
    const Float2* uv[4];
    std::size_t first[4];
    for (std::size_t lane = 0; lane < 4; ++lane) {
      const std::size_t t = std::min(4 * block + lane, in.good - 1);
      first[lane] = 3 * t;
      const std::size_t f = in.order[t];
      p[lane] = &data.positions[3 * f];
      uv[lane] = &data.tex_coords[3 * f];
    }
    const auto corner = [&](std::size_t k) {
      return Lanes{_mm_setr_ps(p[0][k].x, p[1][k].x, p[2][k].x, p[3][k].x),
                   _mm_setr_ps(p[0][k].y, p[1][k].y, p[2][k].y, p[3][k].y),
                   _mm_setr_ps(p[0][k].z, p[1][k].z, p[2][k].z, p[3][k].z)};
    };
    const auto s_of = [&](std::size_t k) {
      return _mm_setr_ps(uv[0][k].s, uv[1][k].s, uv[2][k].s, uv[3][k].s);
    };
    const auto t_of = [&](std::size_t k) {
      return _mm_setr_ps(uv[0][k].t, uv[1][k].t, uv[2][k].t, uv[3][k].t);
    };
    const Lanes p0 = corner(0);
    const Lanes p1 = corner(1);
    const Lanes p2 = corner(2);
    const __m128 s0 = s_of(0);
    const __m128 t0 = t_of(0);
    const __m128 a = _mm_sub_ps(s_of(1), s0);
    const __m128 b = _mm_sub_ps(t_of(1), t0);
    const __m128 c = _mm_sub_ps(s_of(2), s0);
    const __m128 d = _mm_sub_ps(t_of(2), t0);
    const __m128 area = _mm_sub_ps(_mm_mul_ps(a, d), _mm_mul_ps(b, c));
    const __m128 preserving = _mm_cmpgt_ps(area, zero);
    const Lanes d1 = sub(p1, p0);
    const Lanes d2 = sub(p2, p0);
    const Lanes ds = sub(scaled(d, d1), scaled(b, d2));
    const Lanes dt = sub(scaled(a, d2), scaled(c, d1));
    const __m128 sign = select(preserving, one, minus_one);
    const __m128 abs_area = _mm_andnot_ps(sign_bit, area);
    __m128 ds_length;
    __m128 dt_length;
    const Lanes ds_unit = normalised(ds, ds_length);
    const Lanes dt_unit = normalised(dt, dt_length);
    // Without a usable texture area the directions stay zero.
    const __m128 usable_area = non_zero(area);
    const auto direction = [&](const Lanes& unit) {
      return Lanes{_mm_and_ps(usable_area, _mm_mul_ps(sign, unit.x)),
                   _mm_and_ps(usable_area, _mm_mul_ps(sign, unit.y)),
                   _mm_and_ps(usable_area, _mm_mul_ps(sign, unit.z))};
    };
    const Lanes tangent_dir = direction(ds_unit);
    const Lanes bitangent_dir = direction(dt_unit);
    const __m128 usable = _mm_and_ps(usable_area, _mm_and_ps(non_zero(_mm_div_ps(ds_length, abs_area)),
                                                             non_zero(_mm_div_ps(dt_length, abs_area))));
    const int usable_bits = _mm_movemask_ps(usable);
    const int preserving_bits = _mm_movemask_ps(preserving);
    for (std::size_t lane = 0; lane < 4; ++lane) {
      s.flags[4 * block + lane] =
          static_cast<std::uint8_t>(((usable_bits >> lane) & 1 ? 0 : GROUP_WITH_ANY) |
                                    ((preserving_bits >> lane) & 1 ? ORIENTATION_PRESERVING : 0));
    }
    const Lanes positions[3] = {p0, p1, p2};
    for (std::size_t k = 0; k < 3; ++k) {
      const Float3* normal[4];
      for (std::size_t lane = 0; lane < 4; ++lane) normal[lane] = &data.normal(in.list[first[lane] + k]);
      const Lanes n{_mm_setr_ps(normal[0]->x, normal[1]->x, normal[2]->x, normal[3]->x),
                    _mm_setr_ps(normal[0]->y, normal[1]->y, normal[2]->y, normal[3]->y),
                    _mm_setr_ps(normal[0]->z, normal[1]->z, normal[2]->z, normal[3]->z)};
      __m128 unused;
      const Lanes tangent = normalised(project(tangent_dir, n), unused);
      const Lanes bitangent = normalised(project(bitangent_dir, n), unused);
      const Lanes e1 = normalised(project(sub(positions[NEXT[k]], positions[k]), n), unused);
      const Lanes e2 = normalised(project(sub(positions[PREVIOUS[k]], positions[k]), n), unused);
      const __m128 cosine =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1.x, e2.x), _mm_mul_ps(e1.y, e2.y)), _mm_mul_ps(e1.z, e2.z));
      // clamp_cosine; a NaN stays NaN.
      const __m128 clamped =
          select(_mm_cmpgt_ps(cosine, one), one, select(_mm_cmplt_ps(cosine, minus_one), minus_one, cosine));
      const std::size_t at = 12 * block + 4 * k;
      _mm_storeu_ps(rows[CornerRow::TX] + at, tangent.x);
      _mm_storeu_ps(rows[CornerRow::TY] + at, tangent.y);
      _mm_storeu_ps(rows[CornerRow::TZ] + at, tangent.z);
      _mm_storeu_ps(rows[CornerRow::BX] + at, bitangent.x);
      _mm_storeu_ps(rows[CornerRow::BY] + at, bitangent.y);
      _mm_storeu_ps(rows[CornerRow::BZ] + at, bitangent.z);
      _mm_storeu_ps(rows[CornerRow::ANGLE] + at, clamped);
      const auto plain = [&](const Lanes& v) {
        const __m128 squared =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, v.x), _mm_mul_ps(v.y, v.y)), _mm_mul_ps(v.z, v.z));
        return _mm_and_ps(_mm_cmpge_ps(squared, _mm_set1_ps(0.98f)),
                          _mm_cmple_ps(squared, _mm_set1_ps(1.02f)));
      };
      const int plain_bits = _mm_movemask_ps(_mm_and_ps(plain(tangent), plain(bitangent)));
      for (std::size_t lane = 0; lane < 4; ++lane) {
        if ((plain_bits >> lane) & 1)
          s.flags[4 * block + lane] |= static_cast<std::uint8_t>(PLAIN_CORNER << k);
      }
    }
  }
#else
  for (std::size_t t = 0; t < 4 * blocks; ++t) {
    const std::size_t f = in.order[std::min(t, in.good - 1)];
    const Float3* p = &data.positions[3 * f];
    const Derivatives derived = derivatives(p, &data.tex_coords[3 * f]);
    s.flags[t] = static_cast<std::uint8_t>((derived.group_with_any ? GROUP_WITH_ANY : 0) |
                                           (derived.orientation_preserving ? ORIENTATION_PRESERVING : 0));
    for (std::size_t k = 0; k < 3; ++k) {
      const Float3 n = data.normal(in.list[3 * std::min(t, in.good - 1) + k]);
      const Float3 tangent = normalise(project(derived.tangent_dir, n));
      const Float3 bitangent = normalise(project(derived.bitangent_dir, n));
      const Float3 e1 = normalise(project(p[NEXT[k]] - p[k], n));
      const Float3 e2 = normalise(project(p[PREVIOUS[k]] - p[k], n));
      const std::size_t at = corner_index(t, k);
      const float values[CornerRow::COUNT] = {
          tangent.x, tangent.y, tangent.z, bitangent.x, bitangent.y, bitangent.z, clamp_cosine(dot(e1, e2))};
      for (std::size_t row = 0; row < CornerRow::COUNT; ++row) rows[row][at] = values[row];
      if (is_plain_direction(tangent) && is_plain_direction(bitangent))
        s.flags[t] |= static_cast<std::uint8_t>(PLAIN_CORNER << k);
    }
  }
#endif
}

void release_pairing_lists(Scratch& s);

// The cosines of the angle row become angles, once the frames are known to be used.
void corner_angles(Scratch& s) {
  std::vector<float>& angle = s.corner_rows[CornerRow::ANGLE];
  arc_cosines(angle.data(), angle.data(), angle.size());
}

// Whether the groups' tests are bound to fail, told from the corner frames alone, before the
// neighbours and groups that cost most of the path are built. A corner that is not plain fails
// the tests in any group; every corner's flag is looked at. A group's members share one welded
// value and one orientation, and its reference is its first member in corner order; most often
// every corner of a welded value and orientation is in one group. Where the tests fail on far
// apart directions, around a pole closed by one vertex or a point where the texture mapping
// turns, many corners of one value disagree, so the corners of one triangle in SAMPLE_STRIDE are
// compared with the first such corner of their welded value and orientation: an eighth of the
// comparisons of every corner, which a mesh that passes would pay for nothing. The answer only
// chooses the path, whose tangents are the same: a mesh whose corners of one value fall in
// several groups may go to the general stages when the groups would have passed, and a mesh the
// sample misses fails in the groups as before.
constexpr std::size_t SAMPLE_STRIDE = 8;
// Only a reference among the last this many triangles is compared with, whose rows are still in
// the cache: the corners of a fan that disagrees lie close in triangle order, and reading far
// back rows for every sample cost a mesh that passes more than the sample itself. The references
// are kept in a small table by the low bits of their welded value, which stays in the cache too;
// a value that takes another's place starts a new reference.
constexpr std::size_t NEAR_TRIANGLES = 64;
constexpr std::size_t REFERENCE_SLOTS = 4096;

bool frames_disagree(const Input& in, Scratch& s) {
  constexpr std::uint8_t ALL_PLAIN = PLAIN_CORNER * 7;
  for (std::size_t t = 0; t < in.good; ++t) {
    const std::uint8_t flags = s.flags[t];
    if ((flags & GROUP_WITH_ANY) == 0 && (flags & ALL_PLAIN) != ALL_PLAIN) return true;
  }
  // Slot i: a welded value at 2i and its reference corner at 2i + 1. The union of the groups sets
  // the list up afresh.
  std::vector<Index>& references = s.parent;
  references.assign(2 * REFERENCE_SLOTS, NONE);
  const FrameRows rows(s);
  for (std::size_t t = 0; t < in.good; t += SAMPLE_STRIDE) {
    const std::uint8_t flags = s.flags[t];
    if (flags & GROUP_WITH_ANY) continue;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto corner = static_cast<Index>(3 * t + k);
      const auto value = static_cast<Index>(in.list[corner].flat_position());
      Index* const slot = &references[2 * (value & (REFERENCE_SLOTS - 1))];
      if (slot[0] != value || corner - slot[1] > 3 * NEAR_TRIANGLES) {
        slot[0] = value;
        slot[1] = corner;
        continue;
      }
      const Index reference = slot[1];
      if ((s.flags[reference / 3] ^ flags) & ORIENTATION_PRESERVING) continue;
      const std::size_t at = corner_index(t, k);
      const std::size_t ref = corner_index(reference / 3, reference % 3);
      const Float3 dt = rows.tangent(at) - rows.tangent(ref);
      const Float3 db = rows.bitangent(at) - rows.bitangent(ref);
      if (!(dot(dt, dt) <= 1.4f) || !(dot(db, db) <= 1.4f)) return true;
    }
  }
  return false;
}

// The lists of the groups once the path gives up, so that the general stages, which take over
// only the corner frames and the groups themselves, do not run on top of them.
void release_group_lists(Scratch& s) {
  if (!s.release_stage_lists) return;
  release_when(true, s.neighbours);
  release_when(true, s.parent);
  release_when(true, s.bucketed);
  release_when(true, s.connected_groups);
  release_when(true, s.assigned);
  release_when(true, s.stack);
  release_pairing_lists(s);
}

// Pairs, within one run of edges with the same endpoints in run order, each unpaired edge with
// the first later unpaired edge of the opposite direction. `corner(e)` is the corner an edge
// starts from and `forward(e)` whether it runs from its smaller endpoint to its larger one. One
// cursor per direction finds each partner without rescanning the run.
template <class Corner, class Forward, class Pair>
void pair_run(std::size_t n, Corner corner, Forward forward, Pair pair, RunScratch& scratch) {
  if (n < 2) return;
  if (n == 2) {
    if (forward(0) != forward(1)) pair(corner(0), corner(1));
    return;
  }
  std::array<std::vector<Index>, 2>& by_direction = scratch.by_direction;
  by_direction[0].clear();
  by_direction[1].clear();
  scratch.paired.assign(n, 0);
  for (std::size_t e = 0; e < n; ++e) by_direction[forward(e) ? 0 : 1].push_back(static_cast<Index>(e));
  std::array<std::size_t, 2> cursor{0, 0};
  for (std::size_t e = 0; e < n; ++e) {
    if (scratch.paired[e]) continue;
    const std::size_t other = forward(e) ? 1 : 0;
    const std::vector<Index>& candidates = by_direction[other];
    std::size_t& c = cursor[other];
    while (c < candidates.size() && (candidates[c] <= e || scratch.paired[candidates[c]])) ++c;
    if (c == candidates.size()) continue;
    const Index partner = candidates[c];
    scratch.paired[e] = 1;
    scratch.paired[partner] = 1;
    pair(corner(e), corner(partner));
  }
}

// Pairs the edges of the good triangles: `pair(c, d)` is called once for each pair of edges that
// are neighbours, given as the corners they start from.
template <class Pair>
void find_neighbours(const Input& in, Scratch& s, Pair&& pair) {
  const std::span<const FaceVertex> list = in.list;
  const std::size_t corners = 3 * in.good;
  if (corners == 0) return;
  const auto value = [&](std::size_t c) { return list[c].value; };
  const auto next_corner = [](std::size_t c) { return c % 3 == 2 ? c - 2 : c + 1; };

  // Every edge by its smaller endpoint; the bucket of a value is its flat position.
  const std::size_t buckets = in.data.positions.size();
  std::vector<Index>& starts = s.bucket_starts;
  starts.assign(buckets + 1, 0);
  std::vector<Index>& keys = s.edge_keys;
  keys.resize(corners);
  Index last = 0;
  for (std::size_t c = 0; c < corners; ++c) {
    const Index a = value(c);
    const Index b = value(next_corner(c));
    const Index smaller = a < b ? a : b;
    keys[c] = smaller;
    last = smaller > last ? smaller : last;
    ++starts[smaller - smaller / 4 + 1];
  }
  for (std::size_t k = 0; k < buckets; ++k) starts[k + 1] += starts[k];
  std::vector<Index>& bucketed = s.bucketed;
  bucketed.resize(corners);
  {
    // The starts become the ends as the edges are placed, in corner order within a bucket.
    for (std::size_t c = 0; c < corners; ++c) {
      const Index smaller = keys[c];
      bucketed[starts[smaller - smaller / 4]++] = static_cast<Index>(c);
    }
  }
  const auto larger_of = [&](Index c) {
    const Index a = value(c);
    const Index b = value(next_corner(c));
    return a < b ? b : a;
  };
  const std::size_t tail_bucket = last - last / 4;

  // Apart from the tail (the edges whose smaller endpoint is the largest one), the edges are in
  // order of their endpoints and then of their corner, so the edges with the same endpoints
  // follow one another in corner order: within a bucket, in corner order, the edges with the
  // same larger endpoint.
  RunScratch& work = s.runs;
  Index begin = 0;
  for (std::size_t k = 0; k < buckets; ++k) {
    const Index end = starts[k];
    const Index n = end - begin;
    if (n >= 2 && k != tail_bucket) {
      const Index* edges = bucketed.data() + begin;
      const Index smaller = keys[edges[0]];
      constexpr Index small_bucket = 16;
      if (n <= small_bucket) {
        Index larger[small_bucket];
        bool forward[small_bucket];
        bool paired[small_bucket];
        for (Index e = 0; e < n; ++e) {
          larger[e] = larger_of(edges[e]);
          forward[e] = value(edges[e]) == smaller;
          paired[e] = false;
        }
        for (Index e = 0; e + 1 < n; ++e) {
          if (paired[e]) continue;
          for (Index f = e + 1; f < n; ++f) {
            if (larger[f] == larger[e] && forward[f] != forward[e] && !paired[f]) {
              paired[e] = paired[f] = true;
              pair(edges[e], edges[f]);
              break;
            }
          }
        }
      } else {
        // A vertex at many edges: ordered by larger endpoint and corner, run by run.
        std::vector<std::uint64_t>& sorted = s.tail;
        sorted.clear();
        for (Index e = 0; e < n; ++e) sorted.push_back((std::uint64_t{larger_of(edges[e])} << 32) | edges[e]);
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t r = 0; r < sorted.size();) {
          std::size_t r_end = r + 1;
          while (r_end < sorted.size() && (sorted[r_end] >> 32) == (sorted[r] >> 32)) ++r_end;
          pair_run(
              r_end - r, [&](std::size_t e) { return static_cast<Index>(sorted[r + e]); },
              [&](std::size_t e) { return value(static_cast<Index>(sorted[r + e])) == smaller; }, pair, work);
          r = r_end;
        }
      }
    }
    begin = end;
  }

  // The tail keeps the arrangement of the seeded sort of all edges by smaller endpoint, but for
  // its runs of equal larger endpoint, all but the last, which are ordered by triangle.
  std::vector<std::uint64_t>& arranged = s.arranged;
  arranged.resize(corners);
  for (std::size_t c = 0; c < corners; ++c) arranged[c] = (std::uint64_t{keys[c]} << 32) | c;
  quick_sort_largest_by_key_with_seed(
      std::span<std::uint64_t>(arranged), [](std::uint64_t e) { return static_cast<Index>(e >> 32); },
      SORT_SEED);
  std::size_t tail_begin = corners;
  while (tail_begin > 0 && static_cast<Index>(arranged[tail_begin - 1] >> 32) == last) --tail_begin;
  const std::span<std::uint64_t> tail = std::span<std::uint64_t>(arranged).subspan(tail_begin);
  const auto tail_corner = [&](std::size_t e) { return static_cast<Index>(tail[e]); };
  for (std::size_t r = 0; r < tail.size();) {
    std::size_t r_end = r + 1;
    while (r_end < tail.size() && larger_of(tail_corner(r_end)) == larger_of(tail_corner(r))) ++r_end;
    if (r_end < tail.size()) {
      quick_sort_by_key_with_seed(
          tail.subspan(r, r_end - r), [](std::uint64_t e) { return static_cast<Index>(e) / 3; }, SORT_SEED);
    }
    pair_run(
        r_end - r, [&](std::size_t e) { return tail_corner(r + e); },
        [&](std::size_t e) { return value(tail_corner(r + e)) == last; }, pair, work);
    r = r_end;
  }
}

// The neighbour pairing's own lists, once the pairs are found (the bucketed corners excepted,
// which the connected groups reuse).
void release_pairing_lists(Scratch& s) {
  const bool release = s.release_stage_lists;
  release_when(release, s.edge_keys);
  release_when(release, s.bucket_starts);
  release_when(release, s.arranged);
  release_when(release, s.tail);
}

// A member of a group: its triangle and the slot of the group's vertex in it, as triangle * 4 +
// slot, which orders members by triangle.
constexpr Index member_of(Index triangle, Index slot) { return triangle * 4 + slot; }

// Hands the connected groups to the general stages once one of them failed its test: every set
// is a group of theirs, made in the order of its smallest corner (its root, where they start it
// too), with its corners in ascending order. `parent` holds each corner's root up to the one that
// failed, and a parent never after its corner beyond it.
void hand_over_connected_groups(const Input& in, Scratch& s) {
  const std::size_t corners = 3 * in.good;
  std::vector<Index>& parent = s.parent;
  std::vector<Index>& group_of = s.bucketed;
  std::vector<HandedGroup>& groups = s.groups;
  groups.clear();
  for (std::size_t c = 0; c < corners; ++c) {
    const Index r = parent[parent[c]];
    parent[c] = r;
    if (r == c) {
      group_of[c] = static_cast<Index>(groups.size());
      groups.push_back(HandedGroup{0, 0, in.list[c], (s.flags[c / 3] & ORIENTATION_PRESERVING) != 0});
    }
    group_of[c] = group_of[r];
    ++groups[group_of[c]].member_count;
  }
  Index first = 0;
  for (HandedGroup& group : groups) {
    group.first_member = first;
    first += group.member_count;
    group.member_count = 0;
  }
  std::vector<Index>& members = s.members;
  members.resize(corners);
  for (std::size_t c = 0; c < corners; ++c) {
    HandedGroup& group = groups[group_of[c]];
    members[group.first_member + group.member_count++] =
        member_of(static_cast<Index>(c / 3), static_cast<Index>(c % 3));
  }
  s.groups_ready = true;
}

// The index of the welded value `rep` among the triangle's three, which holds it.
Index slot_of(const FaceVertex* values, FaceVertex rep) {
  return values[1] == rep ? 1 : (values[2] == rep ? 2 : 0);
}

// The groups of a mesh without triangles that may join any group: the orientations are fixed,
// so a group is a connected set of corners of one welded vertex, two corners being connected when
// their triangles are neighbours across an edge at that vertex and have the same orientation.
// Every group's members are summed in ascending triangle order, which is the order of the corners.
bool average_connected_groups(const Input& in, Scratch& s, std::span<Slot> results) {
  const std::size_t corners = 3 * in.good;
  std::vector<Index>& parent = s.parent;
  parent.resize(corners);
  for (std::size_t c = 0; c < corners; ++c) parent[c] = static_cast<Index>(c);
  // Every set's root is its smallest corner.
  const auto root = [&](Index c) {
    while (parent[c] != c) {
      parent[c] = parent[parent[c]];
      c = parent[c];
    }
    return c;
  };
  const auto unite = [&](Index a, Index b) {
    a = root(a);
    b = root(b);
    if (a < b) {
      parent[b] = a;
    } else {
      parent[a] = b;
    }
  };
  const std::vector<std::uint8_t>& flags = s.flags;
  find_neighbours(in, s, [&](Index c, Index d) {
    const Index t = c / 3;
    const Index u = d / 3;
    if ((flags[t] ^ flags[u]) & ORIENTATION_PRESERVING) return;
    // c runs from value a to value b, d from b to a.
    unite(c, 3 * u + NEXT[d % 3]);
    unite(3 * t + NEXT[c % 3], d);
  });
  release_pairing_lists(s);

  const FrameRows rows(s);
  // A corner's parent is never after it, so in corner order each corner's parent already holds
  // its root.
  std::vector<ConnectedGroup>& groups = s.connected_groups;
  std::vector<Index>& group_of = s.bucketed;  // the pairing is done with it
  group_of.resize(corners);
  groups.clear();
  for (std::size_t c = 0; c < corners; ++c) {
    const std::size_t at = corner_index(c / 3, c % 3);
    const Float3 tangent = rows.tangent(at);
    const Float3 bitangent = rows.bitangent(at);
    const Index r = parent[parent[c]];
    parent[c] = r;
    if (r == c) {
      group_of[c] = static_cast<Index>(groups.size());
      groups.push_back(ConnectedGroup{Float3{}, tangent, bitangent});
    }
    const Index g = group_of[r];
    group_of[c] = g;
    ConnectedGroup& group = groups[g];
    // No pair of the members can disagree: two plain directions that each lie within about 74
    // degrees of a common one are more than 150 degrees from antiparallel, so their cosine is
    // well above -1 whatever the rounding.
    const Float3 dt = tangent - group.reference_tangent;
    const Float3 db = bitangent - group.reference_bitangent;
    if (!(flags[c / 3] & (PLAIN_CORNER << (c % 3))) || !(dot(dt, dt) <= 1.4f) || !(dot(db, db) <= 1.4f)) {
      hand_over_connected_groups(in, s);
      return false;
    }
    group.sum = group.sum + rows.angle(at) * tangent;
  }
  for (ConnectedGroup& group : groups) group.sum = normalise(group.sum);
  for (std::size_t c = 0; c < corners; ++c) {
    const std::size_t t = c / 3;
    Slot& out = results[3 * std::size_t{in.order[t]} + c % 3];
    out.tangent_dir = groups[group_of[c]].sum;
    out.filled = true;
    out.orientation_preserving = (flags[t] & ORIENTATION_PRESERVING) != 0;
  }
  return true;
}

}  // namespace

namespace {
bool generate_groups(const Input& in, Scratch& s, std::span<Slot> results);
}  // namespace

std::size_t Scratch::capacity_bytes() const {
  const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
  std::size_t total = bytes(flags) + bytes(neighbours) + bytes(edge_keys) + bytes(bucket_starts) +
                      bytes(bucketed) + bytes(arranged) + bytes(tail) + bytes(stack) + bytes(members) +
                      bytes(groups) + bytes(assigned) + bytes(parent) + bytes(connected_groups);
  for (const std::vector<float>& row : corner_rows) total += bytes(row);
  return total;
}

bool generate(const Input& in, Scratch& s, std::span<Slot> results) {
  s.frames_ready = false;
  s.results_written = false;
  s.groups_ready = false;
  corner_frames(in, s);
  const bool disagree = frames_disagree(in, s);
  corner_angles(s);
  s.frames_ready = true;
  if (disagree) return false;
  const bool done = generate_groups(in, s, results);
  // Both ways to the groups make every group before they give up.
  if (!done) release_group_lists(s);
  return done;
}

bool group_with_any(const Scratch& s, std::size_t t) { return (s.flags[t] & GROUP_WITH_ANY) != 0; }

bool orientation_preserving(const Scratch& s, std::size_t t) {
  return (s.flags[t] & ORIENTATION_PRESERVING) != 0;
}

namespace {

bool generate_groups(const Input& in, Scratch& s, std::span<Slot> results) {
  bool any_group_with_any = false;
  for (std::size_t t = 0; t < in.good; ++t) any_group_with_any |= (s.flags[t] & GROUP_WITH_ANY) != 0;
  // The joined groups fill the results only once every group has passed its test; the walk fills
  // each group's as it goes.
  if (!any_group_with_any) return average_connected_groups(in, s, results);
  s.results_written = true;
  if (s.release_stage_lists) release_when(true, s.parent);

  s.neighbours.assign(in.good, {NONE, NONE, NONE});
  find_neighbours(in, s, [&](Index c, Index d) {
    s.neighbours[c / 3][c % 3] = d / 3;
    s.neighbours[d / 3][d % 3] = c / 3;
  });
  release_pairing_lists(s);
  release_when(s.release_stage_lists, s.bucketed);

  // Groups: around each welded vertex, the triangles reached across shared edges through
  // triangles of the group's orientation. Which triangles join depends only on where the walk
  // can reach, not on the order it goes, so the walk takes whichever is handy.
  const std::span<const FaceVertex> list = in.list;
  std::vector<std::uint8_t>& assigned = s.assigned;
  assigned.assign(in.good, 0);
  std::vector<std::uint8_t>& flags = s.flags;
  std::vector<Index>& stack = s.stack;
  // Every group is kept, its members one run of the list: should a group fail its test, the
  // walk goes on without tests and hands the groups to the general stages, which would otherwise
  // walk them all again.
  std::vector<Index>& members = s.members;
  std::vector<HandedGroup>& groups = s.groups;
  members.clear();
  groups.clear();
  bool failed = false;
  const FrameRows rows(s);
  stack.clear();
  for (std::size_t t = 0; t < in.good; ++t) {
    for (Index i = 0; i < 3; ++i) {
      if ((flags[t] & GROUP_WITH_ANY) || (assigned[t] & (1u << i))) continue;
      const FaceVertex rep = list[3 * t + i];
      const std::uint8_t orientation = flags[t] & ORIENTATION_PRESERVING;
      const std::size_t first = members.size();
      members.push_back(member_of(static_cast<Index>(t), i));
      assigned[t] |= static_cast<std::uint8_t>(1u << i);
      const auto push_next = [&](std::size_t u, Index slot) {
        const std::array<Index, 3>& nb = s.neighbours[u];
        if (nb[slot] != NONE) stack.push_back(nb[slot]);
        if (nb[PREVIOUS[slot]] != NONE) stack.push_back(nb[PREVIOUS[slot]]);
      };
      push_next(t, i);
      while (!stack.empty()) {
        const Index u = stack.back();
        stack.pop_back();
        const Index k = slot_of(&list[3 * std::size_t{u}], rep);
        if (assigned[u] & (1u << k)) continue;
        if ((flags[u] & GROUP_WITH_ANY) && assigned[u] == 0)
          flags[u] = static_cast<std::uint8_t>((flags[u] & ~ORIENTATION_PRESERVING) | orientation);
        if ((flags[u] & ORIENTATION_PRESERVING) != orientation) continue;
        assigned[u] |= static_cast<std::uint8_t>(1u << k);
        members.push_back(member_of(u, k));
        push_next(u, k);
      }
      const std::span<Index> group(members.data() + first, members.size() - first);
      // Summed in ascending triangle order; the walk leaves the members nearly sorted.
      if (group.size() <= 16) {
        for (std::size_t e = 1; e < group.size(); ++e) {
          const Index moving = group[e];
          std::size_t at = e;
          for (; at > 0 && moving < group[at - 1]; --at) group[at] = group[at - 1];
          group[at] = moving;
        }
      } else {
        std::sort(group.begin(), group.end());
      }
      groups.push_back(
          HandedGroup{static_cast<Index>(first), static_cast<Index>(group.size()), rep, orientation != 0});
      if (failed) continue;
      // No pair of the members can disagree: two plain directions that each lie within about 74
      // degrees of a common one are more than 150 degrees from antiparallel, so their cosine is
      // well above -1 whatever the rounding. Members with group_with_any add nothing to the
      // average and take part in no test.
      Float3 sum;
      bool have_reference = false;
      Float3 reference_tangent;
      Float3 reference_bitangent;
      for (const Index member : group) {
        const Index u = member / 4;
        if (flags[u] & GROUP_WITH_ANY) continue;
        const std::size_t c = corner_index(u, member % 4);
        const Float3 tangent = rows.tangent(c);
        const Float3 bitangent = rows.bitangent(c);
        if (!have_reference) {
          reference_tangent = tangent;
          reference_bitangent = bitangent;
          have_reference = true;
        }
        const Float3 dt = tangent - reference_tangent;
        const Float3 db = bitangent - reference_bitangent;
        if (!is_plain_direction(tangent) || !is_plain_direction(bitangent) || !(dot(dt, dt) <= 1.4f) ||
            !(dot(db, db) <= 1.4f)) {
          failed = true;
          break;
        }
        sum = sum + rows.angle(c) * tangent;
      }
      if (failed) continue;
      const Float3 average = normalise(sum);
      for (const Index member : group) {
        Slot& out = results[3 * std::size_t{in.order[member / 4]} + member % 4];
        out.tangent_dir = average;
        out.filled = true;
        out.orientation_preserving = orientation != 0;
      }
    }
  }
  s.groups_ready = failed;
  return !failed;
}

}  // namespace

}  // namespace kelvra_mikktspace::fast_path
