#pragma once

#include "face_vertex.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvra_mikktspace {

class TangentGeometry;

namespace fast_path {

using Index = std::uint32_t;

// Rows of per-corner values: the projected tangent and bitangent directions and the angle.
namespace CornerRow {
enum : std::size_t { TX, TY, TZ, BX, BY, BZ, ANGLE, COUNT };
}

// Where corner k of triangle t keeps its frame: the triangles go in blocks of four, and a block's
// rows hold corner 0 of its four triangles, then corner 1, then corner 2.
constexpr std::size_t corner_index(std::size_t t, std::size_t k) {
  return (t & ~std::size_t{3}) * 3 + 4 * k + (t & 3);
}

// The working memory of the neighbour pairing of long runs.
struct RunScratch {
  std::array<std::vector<Index>, 2> by_direction;
  std::vector<std::uint8_t> paired;
};

// A group of connected corners: the running sum of its members' weighted tangents and its first
// member's directions.
struct ConnectedGroup {
  Float3 sum;
  Float3 reference_tangent;
  Float3 reference_bitangent;
};

// A mesh of more face vertices than this has each stage's lists freed as soon as the stage is
// done, so that the later stages' lists do not come on top of them: it then holds about 100 bytes
// a face vertex at the most instead of about 145. A smaller mesh's lists (up to about 2 MiB in
// all) stay for the next call to reuse without fresh pages.
inline constexpr std::size_t LARGE_MESH_FACE_VERTICES = 16384;

// Frees `list` when `release` holds.
template <class List>
void release_when(bool release, List& list) {
  if (release) List().swap(list);
}

// A group the path built, for the general stages: a run of the scratch's `members`.
struct HandedGroup {
  Index first_member = 0;
  Index member_count = 0;
  FaceVertex vertex_representative;
  bool orientation_preserving = false;
};

// The working memory of the fast path, kept between calls with the rest.
struct Scratch {
  std::vector<std::uint8_t> flags;
  std::array<std::vector<float>, CornerRow::COUNT> corner_rows;
  std::vector<std::array<Index, 3>> neighbours;
  std::vector<Index> edge_keys;      // per corner: the edge's smaller endpoint value
  std::vector<Index> bucket_starts;  // edges by smaller endpoint
  std::vector<Index> bucketed;       // also each corner's group, once the neighbours are found
  std::vector<std::uint64_t> arranged;
  std::vector<std::uint64_t> tail;
  std::vector<Index> stack;
  // The members of every group, group after group, each as triangle * 4 + slot, ascending within
  // its group.
  std::vector<Index> members;
  std::vector<HandedGroup> groups;
  std::vector<Index> parent;
  std::vector<ConnectedGroup> connected_groups;
  std::vector<std::uint8_t> assigned;
  RunScratch runs;
  // Whether the lists of a stage are freed once it is done (set for each call).
  bool release_stage_lists = false;
  // Whether the corner rows hold the frame of every good corner, as the general stages compute
  // it: the projected tangent and bitangent directions and the angle.
  bool frames_ready = false;
  // Whether the path wrote into the results before it gave up.
  bool results_written = false;
  // Whether `groups` holds every group of the mesh, as the general stages make them: the same
  // members, in the same order of groups (a group's members in ascending order), found before the
  // path gave up in a group's test, for them to take over instead of grouping again. The
  // neighbours are not kept then: nothing after the groups reads them.
  bool groups_ready = false;

  [[nodiscard]] std::size_t capacity_bytes() const;
};

// What the fast path needs of the slower stages' results.
struct Input {
  const FaceVertexData& data;
  std::span<const Index> order;      // faces in triangle order, the good ones first
  std::size_t good;                  // number of good triangles
  std::span<const FaceVertex> list;  // welded values, three per triangle
};

// The result of one face vertex, as the output needs it.
struct Slot {
  Float3 tangent_dir;
  bool filled = false;
  bool orientation_preserving = false;
};

// Computes the tangent space of every good face vertex for a cosine threshold of -1 or less
// into `results` (indexed by 3 * face + vertex, all empty on entry), when every group of the
// mesh is a single sub-group.
// Answers false when some group is not, or when the corner frames show before the groups are
// built that one will not be; `results` is then unspecified (all empty still unless `results_written`) and
// the caller takes the general stages, which may take over the corner frames (`frames_ready`) and the
// groups (`groups_ready`) instead of computing them again.
[[nodiscard]] bool generate(const Input& input, Scratch& scratch, std::span<Slot> results);

// The corner rows of a scratch, read by `corner_index`.
class FrameRows {
 public:
  FrameRows() = default;  // no rows
  explicit FrameRows(const Scratch& scratch) {
    for (std::size_t row = 0; row < CornerRow::COUNT; ++row) rows_[row] = scratch.corner_rows[row].data();
  }
  [[nodiscard]] Float3 tangent(std::size_t at) const {
    return Float3{rows_[CornerRow::TX][at], rows_[CornerRow::TY][at], rows_[CornerRow::TZ][at]};
  }
  [[nodiscard]] Float3 bitangent(std::size_t at) const {
    return Float3{rows_[CornerRow::BX][at], rows_[CornerRow::BY][at], rows_[CornerRow::BZ][at]};
  }
  [[nodiscard]] float angle(std::size_t at) const { return rows_[CornerRow::ANGLE][at]; }

 private:
  const float* rows_[CornerRow::COUNT] = {};
};

// What the corner frames' flags say of good triangle `t` (in triangle order), while
// `frames_ready` holds.
[[nodiscard]] bool group_with_any(const Scratch& scratch, std::size_t t);
[[nodiscard]] bool orientation_preserving(const Scratch& scratch, std::size_t t);

}  // namespace fast_path
}  // namespace kelvra_mikktspace
