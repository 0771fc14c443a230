#include "weld_vertices.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace kelvra_mikktspace {

namespace {

using weld_detail::Keyed;
using weld_detail::Piece;
using weld_detail::TemporaryVertex;
using weld_detail::WeldBounds;
using weld_detail::WeldKey;

// 0 for x, 1 for y, 2 for z: the longest extent, x on ties.
int weld_axis(const WeldBounds& bounds) {
  const float dx = bounds.maximum.x - bounds.minimum.x;
  const float dy = bounds.maximum.y - bounds.minimum.y;
  const float dz = bounds.maximum.z - bounds.minimum.z;
  if (dy > dx && dy > dz) return 1;
  if (dz > dx) return 2;
  return 0;
}

float weld_component(Float3 p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

std::uint32_t weld_bits(float value) { return std::bit_cast<std::uint32_t>(value == 0.0f ? 0.0f : value); }

bool weld_key(const TemporaryVertex& v, std::size_t flat, const FaceVertexData& data, WeldKey& key) {
  const Float3& normal = data.normals[flat];
  const Float2& tex_coord = data.tex_coords[flat];
  const std::array<float, 8> floats{v.coordinates.x, v.coordinates.y, v.coordinates.z, normal.x,
                                    normal.y,        normal.z,        tex_coord.s,     tex_coord.t};
  for (std::size_t i = 0; i < floats.size(); ++i) {
    if (std::isnan(floats[i])) return false;
    key[i] = weld_bits(floats[i]);
  }
  return true;
}

bool weld_matches(const TemporaryVertex& a, std::size_t a_flat, const TemporaryVertex& b, std::size_t b_flat,
                  const FaceVertexData& data) {
  if (!(a.coordinates == b.coordinates)) return false;
  const Float2& ta = data.tex_coords[a_flat];
  const Float2& tb = data.tex_coords[b_flat];
  return data.normals[a_flat] == data.normals[b_flat] && ta.s == tb.s && ta.t == tb.t;
}

// Gives every entry of the run the value of the first earlier entry in run
// order that matches it exactly. Matching is an equivalence (NaN aside), so the
// first match is the first entry with an equal key: short runs compare pairwise,
// long ones find it by a stable sort of the keys. An entry of the run holds its own value until the
// run welds it, so its flat position, where its normal and texture coordinate are read, is taken
// from the list before any change.
void weld_run(std::span<const TemporaryVertex> run, std::span<FaceVertex> list, const FaceVertexData& data,
              std::vector<Keyed>& keyed) {
  constexpr std::size_t pairwise_limit = 16;
  if (run.size() <= pairwise_limit) {
    std::array<std::size_t, pairwise_limit> flat;
    for (std::size_t e = 0; e < run.size(); ++e) flat[e] = list[run[e].list_index].flat_position();
    for (std::size_t e = 1; e < run.size(); ++e) {
      const TemporaryVertex& entry = run[e];
      for (std::size_t earlier = 0; earlier < e; ++earlier) {
        const TemporaryVertex& other = run[earlier];
        if (weld_matches(entry, flat[e], other, flat[earlier], data)) {
          list[entry.list_index] = list[other.list_index];
          break;
        }
      }
    }
    return;
  }
  keyed.clear();
  for (std::size_t e = 0; e < run.size(); ++e) {
    Keyed k{{}, e};
    if (weld_key(run[e], list[run[e].list_index].flat_position(), data, k.key)) keyed.push_back(k);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  for (std::size_t first = 0; first < keyed.size();) {
    std::size_t next = first + 1;
    const FaceVertex representative = list[run[keyed[first].position].list_index];
    while (next < keyed.size() && keyed[next].key == keyed[first].key) {
      list[run[keyed[next].position].list_index] = representative;
      ++next;
    }
    first = next;
  }
}

#if defined(__SSE__)
// Packed bounds: lanes 0 to 2 are x, y and z, lane 3 is dropped. The packed minimum and maximum
// pick exactly as WeldBounds::add does (the accumulator when either is NaN). Two accumulators take
// alternate points so that neighbouring points' chains overlap.
struct PackedBounds {
  __m128 low_even = _mm_set1_ps(WeldBounds::inf);
  __m128 low_odd = _mm_set1_ps(WeldBounds::inf);
  __m128 high_even = _mm_set1_ps(-WeldBounds::inf);
  __m128 high_odd = _mm_set1_ps(-WeldBounds::inf);

  void add_pair(__m128 even, __m128 odd) {
    low_even = _mm_min_ps(even, low_even);
    high_even = _mm_max_ps(even, high_even);
    low_odd = _mm_min_ps(odd, low_odd);
    high_odd = _mm_max_ps(odd, high_odd);
  }
  void add(__m128 point) {
    low_even = _mm_min_ps(point, low_even);
    high_even = _mm_max_ps(point, high_even);
  }
  [[nodiscard]] WeldBounds unpacked() const {
    alignas(16) float low[4];
    alignas(16) float high[4];
    _mm_store_ps(low, _mm_min_ps(low_odd, low_even));
    _mm_store_ps(high, _mm_max_ps(high_odd, high_even));
    WeldBounds result;
    result.minimum = Float3{low[0], low[1], low[2]};
    result.maximum = Float3{high[0], high[1], high[2]};
    return result;
  }
};
#endif

// The bounds of a run's positions. A record loads as four floats, its list entry's lane dropped.
WeldBounds bounds_of(std::span<const TemporaryVertex> run) {
#if defined(__SSE__)
  static_assert(offsetof(TemporaryVertex, coordinates) == 0 && sizeof(TemporaryVertex) == 16);
  const auto load = [&](std::size_t i) { return _mm_load_ps(reinterpret_cast<const float*>(&run[i])); };
  PackedBounds packed;
  std::size_t i = 0;
  for (; i + 1 < run.size(); i += 2) packed.add_pair(load(i), load(i + 1));
  if (i < run.size()) packed.add(load(i));
  return packed.unpacked();
#else
  WeldBounds even;
  WeldBounds odd;
  std::size_t i = 0;
  for (; i + 1 < run.size(); i += 2) {
    even.add(run[i].coordinates);
    odd.add(run[i + 1].coordinates);
  }
  if (i < run.size()) even.add(run[i].coordinates);
  even.add_bounds(odd);
  return even;
#endif
}

// The bounds of points. A point loads as four floats, the next point's x in the dropped lane; the
// last point, which has none after it, is added on its own.
WeldBounds bounds_of(std::span<const Float3> points) {
  if (points.empty()) return WeldBounds{};
  const std::size_t last = points.size() - 1;
#if defined(__SSE__)
  const auto load = [&](std::size_t i) { return _mm_loadu_ps(&points[i].x); };
  PackedBounds packed;
  std::size_t i = 0;
  for (; i + 1 < last; i += 2) packed.add_pair(load(i), load(i + 1));
  if (i < last) packed.add(load(i));
  WeldBounds result = packed.unpacked();
#else
  WeldBounds result;
  WeldBounds odd;
  std::size_t i = 0;
  for (; i + 1 < last; i += 2) {
    result.add(points[i]);
    odd.add(points[i + 1]);
  }
  if (i < last) result.add(points[i]);
  result.add_bounds(odd);
#endif
  result.add(points[last]);
  return result;
}

template <int Axis>
float axis_component(const TemporaryVertex& v) {
  if constexpr (Axis == 0) return v.coordinates.x;
  if constexpr (Axis == 1) return v.coordinates.y;
  return v.coordinates.z;
}

// Partitions the run around `sep` on the axis and answers the length of the left part: a left
// cursor passes the entries below `sep` and a right one those not below it, and the entries they
// stop at are swapped. A coordinate that is not a number passes both cursors.
template <int Axis>
std::size_t split_at(std::span<TemporaryVertex> run, float sep) {
  const auto at = [&](std::size_t k) { return axis_component<Axis>(run[k]); };
  std::size_t l = 0;
  std::size_t r = run.size();
  while (r - l >= 2) {
    std::size_t k = l;
    while (k < r && !(at(k) >= sep)) ++k;
    if (k == r) {
      l = r;
      break;
    }
    std::size_t j = r - 1;
    while (j > k && !(at(j) < sep)) --j;
    if (j == k) {
      l = k;
      break;
    }
    std::swap(run[k], run[j]);
    l = k + 1;
    r = j;
  }
  if (r - l == 1 && at(l) < sep) ++l;
  return l;
}

// Splits the cell [begin, end) of `vertices` at the midpoint of its longest axis until the midpoint
// no longer lies strictly inside, and appends the pieces to weld to `runs`, in order. The pieces
// are independent (each reads and writes only its own entries), so they wait on a stack instead of
// in recursion, the left one on top.
void merge_verts_fast(std::span<TemporaryVertex> vertices, std::size_t begin, std::size_t end,
                      WeldScratch& scratch) {
  std::vector<Piece>& pieces = scratch.pieces;
  pieces.clear();
  pieces.push_back(Piece{begin, end});
  while (!pieces.empty()) {
    const Piece piece = pieces.back();
    pieces.pop_back();
    std::span<TemporaryVertex> run = vertices.subspan(piece.begin, piece.end - piece.begin);
    if (run.size() < 2) continue;
    const WeldBounds bounds = bounds_of(run).finished();
    const int axis = weld_axis(bounds);
    const float minimum = weld_component(bounds.minimum, axis);
    const float maximum = weld_component(bounds.maximum, axis);
    const float sep = (maximum + minimum) * 0.5f;
    if (!std::isfinite(sep)) continue;
    if (minimum < sep && sep < maximum) {
      const std::size_t l = axis == 0   ? split_at<0>(run, sep)
                            : axis == 1 ? split_at<1>(run, sep)
                                        : split_at<2>(run, sep);
      // Right piece below the left one on the stack: the left is welded first.
      pieces.push_back(Piece{piece.begin + l, piece.end});
      pieces.push_back(Piece{piece.begin, piece.begin + l});
      continue;
    }
    scratch.runs.push_back(piece);
  }
}

// Welds the runs, which lie in array order. Their entries' normals and texture coordinates lie
// anywhere in the data, so each entry's are asked for some entries ahead, and the list entry that
// leads to them further ahead still. Entries ahead are not welded yet: their list entries are their
// own.
void weld_runs(std::span<const TemporaryVertex> vertices, std::span<FaceVertex> list,
               const FaceVertexData& data, WeldScratch& scratch) {
  constexpr std::size_t ahead = 16;
  std::size_t asked = 0;
  for (const Piece& run : scratch.runs) {
    for (const std::size_t until = std::min(run.end + ahead, vertices.size()); asked < until; ++asked) {
      if (asked + ahead < vertices.size()) __builtin_prefetch(&list[vertices[asked + ahead].list_index]);
      const std::size_t flat = list[vertices[asked].list_index].flat_position();
      __builtin_prefetch(&data.normals[flat]);
      __builtin_prefetch(&data.tex_coords[flat]);
    }
    weld_run(vertices.subspan(run.begin, run.end - run.begin), list, data, scratch.keyed);
  }
}

}  // namespace

std::size_t WeldScratch::capacity_bytes() const {
  return cells.capacity() * sizeof(cells[0]) + cell_starts.capacity() * sizeof(cell_starts[0]) +
         next.capacity() * sizeof(next[0]) + vertices.capacity() * sizeof(vertices[0]) +
         pieces.capacity() * sizeof(pieces[0]) + runs.capacity() * sizeof(runs[0]) +
         keyed.capacity() * sizeof(keyed[0]);
}

void weld_vertices(std::span<FaceVertex> list, const FaceVertexData& data, WeldScratch& scratch) {
  if (list.empty()) return;
  if (list.size() > UINT32_MAX) throw std::length_error("too many face vertices to weld");
  // Before welding every entry holds its own value, so the entries' positions are all positions.
  const WeldBounds bounds = bounds_of(std::span<const Float3>(data.positions)).finished();
  const int axis = weld_axis(bounds);
  const float minimum = weld_component(bounds.minimum, axis);
  const float extent = weld_component(bounds.maximum, axis) - minimum;

  // Bucket by cell with a counting sort, which keeps list order within a cell. The list is taken
  // as two halves side by side, each counted in two alternating tallies, so that neighbouring
  // entries, which mostly share a cell, do not wait on one another's count.
  std::vector<std::uint16_t>& cells = scratch.cells;
  std::vector<std::size_t>& cell_starts = scratch.cell_starts;
  std::vector<std::size_t>& tallies = scratch.next;
  const std::size_t n = list.size();
  const std::size_t half = n / 2;
  cells.resize(n);
  constexpr std::size_t stride = WELD_CELL_COUNT + 1;
  tallies.assign(4 * stride, 0);
  std::size_t* const tally = tallies.data();
  for (std::size_t i = 0; i < n; ++i) {
    const float ratio = (weld_component(data.position(list[i]), axis) - minimum) / extent;
    std::uint16_t cell = 0;
    if (!std::isnan(ratio)) {
      const float clamped = std::clamp(ratio, 0.0f, 1.0f);
      const float scaled = static_cast<float>(WELD_CELL_COUNT) * clamped;
      cell = static_cast<std::uint16_t>(
          std::min<std::size_t>(static_cast<std::size_t>(scaled), WELD_CELL_COUNT - 1));
    }
    cells[i] = cell;
    ++tally[((i >= half ? 2 : 0) + (i & 1)) * stride + cell];
  }
  // The tallies become where each half's entries of a cell go.
  cell_starts.resize(WELD_CELL_COUNT + 1);
  std::size_t total = 0;
  for (std::size_t c = 0; c < WELD_CELL_COUNT; ++c) {
    const std::size_t first_half = tally[c] + tally[stride + c];
    const std::size_t second_half = tally[2 * stride + c] + tally[3 * stride + c];
    cell_starts[c] = total;
    tally[c] = total;
    tally[2 * stride + c] = total + first_half;
    total += first_half + second_half;
  }
  cell_starts[WELD_CELL_COUNT] = total;
  std::vector<TemporaryVertex>& vertices = scratch.vertices;
  vertices.resize(n);
  {
    // The records go to as many places as there are cells in use. Each store asks for the cache
    // line after its own in the same cell, so a cell's next line is on its way before it is
    // written.
    constexpr std::size_t per_line = 64 / sizeof(TemporaryVertex);
    std::size_t* const first_next = tally;
    std::size_t* const second_next = tally + 2 * stride;
    const auto place = [&](std::size_t i, std::size_t* next) {
      const std::size_t at = next[cells[i]]++;
      if (at + per_line < n) __builtin_prefetch(&vertices[at + per_line], 1);
      vertices[at] = TemporaryVertex{data.position(list[i]), static_cast<std::uint32_t>(i)};
    };
    for (std::size_t i = 0; i < half; ++i) {
      place(i, first_next);
      place(half + i, second_next);
    }
    for (std::size_t i = 2 * half; i < n; ++i) place(i, second_next);
  }
  scratch.runs.clear();
  for (std::size_t c = 0; c < WELD_CELL_COUNT; ++c) {
    if (cell_starts[c + 1] - cell_starts[c] >= 2)
      merge_verts_fast(vertices, cell_starts[c], cell_starts[c + 1], scratch);
  }
  weld_runs(vertices, list, data, scratch);
}

}  // namespace kelvra_mikktspace
