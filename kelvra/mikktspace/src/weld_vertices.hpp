#pragma once

#include "face_vertex.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace kelvra_mikktspace {

// Number of coarse cells face vertices are bucketed into before welding.
inline constexpr std::size_t WELD_CELL_COUNT = 2048;

namespace weld_detail {

// A face vertex being welded: its position and its list entry, 16 bytes and aligned so that the
// bounds read a record as one four-float load (the list entry's lane is dropped).
struct alignas(16) TemporaryVertex {
  Float3 coordinates;
  std::uint32_t list_index = 0;
};

// Bounds of points, ignoring coordinates that are not numbers; an axis with no number at all
// gets NaN bounds once finished. The same as starting from the first point and letting a NaN
// bound give way to the first number, but without branches, and in any order of the points (the
// order only decides between -0 and +0, which no later test tells apart).
struct WeldBounds {
  static constexpr float inf = std::numeric_limits<float>::infinity();
  Float3 minimum{inf, inf, inf};
  Float3 maximum{-inf, -inf, -inf};

  void add(const Float3& p) {
    minimum.x = p.x < minimum.x ? p.x : minimum.x;
    minimum.y = p.y < minimum.y ? p.y : minimum.y;
    minimum.z = p.z < minimum.z ? p.z : minimum.z;
    maximum.x = p.x > maximum.x ? p.x : maximum.x;
    maximum.y = p.y > maximum.y ? p.y : maximum.y;
    maximum.z = p.z > maximum.z ? p.z : maximum.z;
  }
  void add_bounds(const WeldBounds& other) {
    minimum.x = other.minimum.x < minimum.x ? other.minimum.x : minimum.x;
    minimum.y = other.minimum.y < minimum.y ? other.minimum.y : minimum.y;
    minimum.z = other.minimum.z < minimum.z ? other.minimum.z : minimum.z;
    maximum.x = other.maximum.x > maximum.x ? other.maximum.x : maximum.x;
    maximum.y = other.maximum.y > maximum.y ? other.maximum.y : maximum.y;
    maximum.z = other.maximum.z > maximum.z ? other.maximum.z : maximum.z;
  }
  [[nodiscard]] WeldBounds finished() const {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    WeldBounds b = *this;
    if (b.minimum.x > b.maximum.x) b.minimum.x = b.maximum.x = nan;
    if (b.minimum.y > b.maximum.y) b.minimum.y = b.maximum.y = nan;
    if (b.minimum.z > b.maximum.z) b.minimum.z = b.maximum.z = nan;
    return b;
  }
};

// A piece of a cell, [begin, end) of the records, waiting to be split or welded.
struct Piece {
  std::size_t begin;
  std::size_t end;
};

// The exact identity of a face vertex for welding: its eight floats as bits,
// with -0 made +0. Keys with a NaN are never built (they match nothing).
using WeldKey = std::array<std::uint32_t, 8>;

struct Keyed {
  WeldKey key;
  std::size_t position;
};

}  // namespace weld_detail

// The working memory of weld_vertices. A caller that welds again and again keeps one, so that
// later calls reuse its storage instead of taking fresh memory.
struct WeldScratch {
  std::vector<std::uint16_t> cells;
  std::vector<std::size_t> cell_starts;
  std::vector<std::size_t> next;
  std::vector<weld_detail::TemporaryVertex> vertices;
  std::vector<weld_detail::Piece> pieces;
  std::vector<weld_detail::Piece> runs;  // the pieces to weld, in array order
  std::vector<weld_detail::Keyed> keyed;

  [[nodiscard]] std::size_t capacity_bytes() const;
};

// Replaces every entry of `list` whose position, normal and texture coordinate
// exactly equal those of an earlier entry of its weld run by that entry's
// value. -0 equals +0; a NaN component matches nothing. Runs whose split
// point is not finite stay unwelded.
void weld_vertices(std::span<FaceVertex> list, const FaceVertexData& data, WeldScratch& scratch);

inline void weld_vertices(std::span<FaceVertex> list, const FaceVertexData& data) {
  WeldScratch scratch;
  weld_vertices(list, data, scratch);
}

}  // namespace kelvra_mikktspace
