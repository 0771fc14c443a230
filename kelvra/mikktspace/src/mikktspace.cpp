#include <kelvra_mikktspace/mikktspace.hpp>

#include "face_vertex.hpp"
#include "fast_path.hpp"
#include "generate_tangent_space.hpp"
#include "quick_sort.hpp"
#include "raw_tangent_space.hpp"
#include "weld_vertices.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include <platform/base/never_destroyed.hpp>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace kelvra_mikktspace {

namespace {

// Triangle and group positions; `check_face_count` keeps every face vertex value below 2^32.
using Index = std::uint32_t;
constexpr Index NO_INDEX = UINT32_MAX;

// One cache line each: the stages after the weld reach the records in group and edge order, and a
// record that straddles two lines costs two misses.
struct alignas(64) TriangleInfo {
  // neighbours[k]: the triangle across the edge from vertex k to vertex k + 1.
  std::array<Index, 3> neighbours{NO_INDEX, NO_INDEX, NO_INDEX};
  std::array<Index, 3> assigned_groups{NO_INDEX, NO_INDEX, NO_INDEX};
  Float3 tangent_dir;
  Float3 bitangent_dir;
  Index face = 0;
  bool degenerate = false;
  bool group_with_any = false;
  bool orientation_preserving = false;

  // The first result slot of the face.
  [[nodiscard]] std::size_t tangent_space_offset() const { return 3 * std::size_t{face}; }
};

// The result of one face vertex: what the output needs of its tangent space.
using TangentSpaceSlot = fast_path::Slot;
static_assert(std::is_trivially_copyable_v<TangentSpaceSlot>);

// An edge of a good triangle: its smaller endpoint value and the position 3t + k of the
// triangle's vertex k it starts from (it ends at vertex k + 1).
struct Edge {
  Index smaller = 0;
  Index corner = 0;

  [[nodiscard]] Index triangle() const { return corner / 3; }
  [[nodiscard]] Index slot() const { return corner % 3; }
};

// One triangle of a group and the slot of the group's vertex in it.
struct GroupMember {
  Index triangle = 0;
  Index slot = 0;
};

struct Group {
  Index first_member = 0;  // into the shared member list
  Index member_count = 0;
  FaceVertex vertex_representative;
  bool orientation_preserving = false;
};

// Face vertex values are face * 4 + vertex; they and every position derived from them must fit
// in an Index. No mesh that fits in memory comes near, but the bound is checked, not assumed.
void check_face_count(std::size_t faces) {
  if (faces > (std::size_t{UINT32_MAX} - 3) / 4)
    throw std::length_error("too many faces for tangent generation");
}

bool is_degenerate(const FaceVertexData& data, std::size_t f) {
  const Float3& p0 = data.positions[3 * f];
  const Float3& p1 = data.positions[3 * f + 1];
  const Float3& p2 = data.positions[3 * f + 2];
  return p0 == p1 || p1 == p2 || p2 == p0;
}

// The faces in triangle order: the good triangles first, then the degenerate ones, each in face
// order. Answers the number of good triangles.
std::size_t order_triangles(const FaceVertexData& data, std::size_t faces, std::vector<Index>& order) {
  // One test per face: the good faces fill the front in face order, the degenerate ones the back
  // from its end, and are then turned into face order.
  order.resize(faces);  // every entry is written below
  std::size_t good = 0;
  std::size_t degenerate = 0;
  for (std::size_t f = 0; f < faces; ++f) {
    if (is_degenerate(data, f)) {
      order[faces - 1 - degenerate++] = static_cast<Index>(f);
    } else {
      order[good++] = static_cast<Index>(f);
    }
  }
  std::reverse(order.begin() + static_cast<std::ptrdiff_t>(good), order.end());
  return good;
}

// One info per triangle of `order`, the first `good` of them good.
// With `corner_frames` the flags come from the common-case stages, which derived them the same
// way, and only a triangle with group_with_any set, whose frames they do not hand over, needs
// its directions.
void generate_triangle_info_list(const FaceVertexData& data, const std::vector<Index>& order,
                                 std::size_t good, const fast_path::Scratch* corner_frames,
                                 std::vector<TriangleInfo>& infos) {
  infos.assign(order.size(), TriangleInfo{});
  for (std::size_t triangle = 0; triangle < order.size(); ++triangle) {
    TriangleInfo& info = infos[triangle];
    const std::size_t f = order[triangle];
    info.face = order[triangle];
    info.degenerate = triangle >= good;
    if (info.degenerate) continue;
    if (corner_frames != nullptr && !fast_path::group_with_any(*corner_frames, triangle)) {
      info.orientation_preserving = fast_path::orientation_preserving(*corner_frames, triangle);
      continue;
    }
    const Float3 p0 = data.positions[3 * f];
    const Float3 p1 = data.positions[3 * f + 1];
    const Float3 p2 = data.positions[3 * f + 2];
    info.group_with_any = true;
    const Float2 t0 = data.tex_coords[3 * f];
    const Float2 t1 = data.tex_coords[3 * f + 1];
    const Float2 t2 = data.tex_coords[3 * f + 2];
    const float a = t1.s - t0.s;
    const float b = t1.t - t0.t;
    const float c = t2.s - t0.s;
    const float d = t2.t - t0.t;
    const float area = a * d - b * c;
    info.orientation_preserving = area > 0.0f;
    if (!is_non_zero(area)) continue;
    const Float3 d1 = p1 - p0;
    const Float3 d2 = p2 - p0;
    const Float3 s = d * d1 - b * d2;
    const Float3 t = a * d2 - c * d1;
    const float sign = info.orientation_preserving ? 1.0f : -1.0f;
    const float abs_area = std::fabs(area);
    info.tangent_dir = sign * normalise(s);
    info.bitangent_dir = sign * normalise(t);
    // The magnitudes only decide whether the derivatives are usable: the output never reads them.
    const float tangent_mag = length(s) / abs_area;
    const float bitangent_mag = length(t) / abs_area;
    if (is_non_zero(tangent_mag) && is_non_zero(bitangent_mag)) info.group_with_any = false;
  }
}

// The endpoint values of the edge from corner 3t + k to corner 3t + k + 1 (wrapping).
struct EdgeEnds {
  Index smaller;
  Index larger;
};

EdgeEnds edge_ends(const std::vector<FaceVertex>& list, Index corner) {
  const auto a = list[corner].value;
  const auto b = list[corner % 3 == 2 ? corner - 2 : corner + 1].value;
  return a < b ? EdgeEnds{a, b} : EdgeEnds{b, a};
}

// The edges of the first `corners` corners sorted by `smaller`, then by `larger`, then by
// triangle, except for the tail: the edges with the largest `smaller`, which keep the seeded
// quick sort's arrangement but for the runs of equal `larger` in it, all but the last, which are
// ordered by triangle. A triangle has one edge per pair of endpoints, so the corner orders like
// the triangle.
// The storage of the edge sort, kept between calls.
struct EdgeScratch {
  std::vector<Edge> arranged;
  std::vector<Edge> tail;
  std::vector<Edge> edges;
  std::vector<Index> next;
};

const std::vector<Edge>& quick_sort_edges(const std::vector<FaceVertex>& list, std::size_t corners,
                                          EdgeScratch& scratch) {
  std::vector<Edge>& edges = scratch.edges;
  edges.clear();
  if (corners == 0) return edges;
  const auto larger = [&](const Edge& e) { return edge_ends(list, e.corner).larger; };
  std::vector<Edge>& tail = scratch.tail;
  Index last = 0;
  {
    std::vector<Edge>& arranged = scratch.arranged;
    arranged.resize(corners);  // every entry is written below
    for (Index corner = 0; corner < corners; ++corner)
      arranged[corner] = Edge{edge_ends(list, corner).smaller, corner};
    quick_sort_largest_by_key_with_seed(
        std::span<Edge>(arranged), [](const Edge& e) { return e.smaller; }, SORT_SEED);
    last = arranged.back().smaller;
    std::size_t begin = corners;
    while (begin > 0 && arranged[begin - 1].smaller == last) --begin;
    tail.assign(arranged.begin() + static_cast<std::ptrdiff_t>(begin), arranged.end());
  }

  // Before the tail the order is one of unique keys, so any sort gives it: a stable counting
  // sort by `smaller` keeps the corners ascending, and each run of equal `smaller` (short) is
  // then ordered by `larger`, stably.
  const std::size_t prefix = corners - tail.size();
  edges.resize(corners);  // every entry is written below
  {
    std::vector<Index>& next = scratch.next;
    next.assign(std::size_t{last} + 1, 0);
    for (Index corner = 0; corner < corners; ++corner) {
      if (const Index smaller = edge_ends(list, corner).smaller; smaller < last) ++next[smaller + 1];
    }
    for (std::size_t v = 0; v < last; ++v) next[v + 1] += next[v];
    for (Index corner = 0; corner < corners; ++corner) {
      if (const Index smaller = edge_ends(list, corner).smaller; smaller < last) {
        edges[next[smaller]++] = Edge{smaller, corner};
      }
    }
  }
  // Runs are short on ordinary meshes (insertion) but as long as the edges at one vertex on
  // hostile ones (a sort, by larger endpoint and then corner, the same order).
  constexpr std::size_t insertion_limit = 16;
  for (std::size_t begin = 0; begin < prefix;) {
    std::size_t end = begin + 1;
    while (end < prefix && edges[end].smaller == edges[begin].smaller) ++end;
    if (end - begin > insertion_limit) {
      std::sort(edges.begin() + static_cast<std::ptrdiff_t>(begin),
                edges.begin() + static_cast<std::ptrdiff_t>(end), [&](const Edge& x, const Edge& y) {
                  const Index lx = larger(x);
                  const Index ly = larger(y);
                  return lx != ly ? lx < ly : x.corner < y.corner;
                });
    } else {
      for (std::size_t e = begin + 1; e < end; ++e) {
        const Edge moving = edges[e];
        const Index moving_larger = larger(moving);
        std::size_t at = e;
        for (; at > begin && moving_larger < larger(edges[at - 1]); --at) edges[at] = edges[at - 1];
        edges[at] = moving;
      }
    }
    begin = end;
  }
  std::copy(tail.begin(), tail.end(), edges.begin() + static_cast<std::ptrdiff_t>(prefix));

  // The tail's runs of equal `larger`, all but the last, are ordered by triangle.
  std::size_t run = prefix;
  while (run < edges.size()) {
    std::size_t end = run + 1;
    while (end < edges.size() && larger(edges[end]) == larger(edges[run])) ++end;
    if (end < edges.size()) {
      quick_sort_by_key_with_seed(
          std::span<Edge>(edges).subspan(run, end - run), [](const Edge& e) { return e.triangle(); },
          SORT_SEED);
    }
    run = end;
  }
  return edges;
}

// Pairs each edge with the first later unpaired edge of opposite direction
// among the consecutive edges with the same endpoints. An edge's neighbour slot
// is filled only through its own entry, so "slot empty" means "entry unpaired";
// one cursor per direction finds each partner without rescanning the run.
void build_neighbors(std::vector<TriangleInfo>& infos, const std::vector<FaceVertex>& list, std::size_t good,
                     EdgeScratch& scratch) {
  const std::vector<Edge>& edges = quick_sort_edges(list, good * 3, scratch);
  const auto larger = [&](const Edge& e) { return edge_ends(list, e.corner).larger; };

  // Whether the edge runs from its smaller endpoint to its larger one.
  const auto forward = [&](const Edge& e) { return list[e.corner].value == e.smaller; };
  const auto pair = [&](const Edge& e, const Edge& f) {
    infos[e.triangle()].neighbours[e.slot()] = f.triangle();
    infos[f.triangle()].neighbours[f.slot()] = e.triangle();
  };
  std::array<std::vector<std::size_t>, 2> by_direction;
  std::vector<bool> paired;
  for (std::size_t begin = 0; begin < edges.size();) {
    std::size_t end = begin + 1;
    while (end < edges.size() && edges[end].smaller == edges[begin].smaller &&
           larger(edges[end]) == larger(edges[begin])) {
      ++end;
    }
    const std::size_t n = end - begin;
    if (n == 2) {
      if (forward(edges[begin]) != forward(edges[begin + 1])) pair(edges[begin], edges[begin + 1]);
    } else if (n > 2) {
      paired.assign(n, false);
      by_direction[0].clear();
      by_direction[1].clear();
      for (std::size_t e = 0; e < n; ++e) by_direction[forward(edges[begin + e]) ? 0 : 1].push_back(e);
      std::array<std::size_t, 2> cursor{0, 0};
      for (std::size_t e = 0; e < n; ++e) {
        if (paired[e]) continue;
        const std::size_t other = forward(edges[begin + e]) ? 1 : 0;
        const std::vector<std::size_t>& candidates = by_direction[other];
        std::size_t& c = cursor[other];
        while (c < candidates.size() && (candidates[c] <= e || paired[candidates[c]])) ++c;
        if (c == candidates.size()) continue;
        const std::size_t partner = candidates[c];
        paired[e] = true;
        paired[partner] = true;
        pair(edges[begin + e], edges[begin + partner]);
      }
    }
    begin = end;
  }
}

// The groups the common-case stages made before they gave up, which are build_4_rule_groups'
// own: the same members, the groups in the same order (a group's members in another order, which
// the tangent spaces do not depend on: they are summed in triangle order).
void take_groups(fast_path::Scratch& fast, std::vector<Group>& groups, std::vector<GroupMember>& members) {
  groups.clear();
  groups.reserve(fast.groups.size());
  for (const fast_path::HandedGroup& handed : fast.groups) {
    groups.push_back(Group{handed.first_member, handed.member_count, handed.vertex_representative,
                           handed.orientation_preserving});
  }
  members.resize(fast.members.size());
  for (std::size_t m = 0; m < members.size(); ++m)
    members[m] = GroupMember{fast.members[m] / 4, fast.members[m] % 4};
  fast_path::release_when(fast.release_stage_lists, fast.members);
  fast_path::release_when(fast.release_stage_lists, fast.groups);
}

Index slot_of(const std::vector<FaceVertex>& list, std::size_t t, FaceVertex value) {
  for (Index k = 0; k < 3; ++k) {
    if (list[3 * t + k] == value) return k;
  }
  return NO_INDEX;
}

// Groups the triangles around each welded vertex: a group grows across shared
// edges through triangles of its orientation. The walk visits triangles in the
// order of a depth-first recursion (previous edge before next edge) with an
// explicit stack, so a fan of any size cannot exhaust the call stack.
void build_4_rule_groups(std::vector<TriangleInfo>& infos, const std::vector<FaceVertex>& list,
                         std::size_t good, std::vector<Group>& groups, std::vector<GroupMember>& members,
                         std::vector<Index>& stack) {
  // Every good corner joins at most one group. Groups are far fewer than corners on ordinary
  // meshes, so their list grows as needed rather than being reserved for the worst case.
  groups.clear();
  members.clear();
  stack.clear();
  members.reserve(3 * good);
  for (std::size_t t = 0; t < good; ++t) {
    for (Index i = 0; i < 3; ++i) {
      if (infos[t].group_with_any || infos[t].assigned_groups[i] != NO_INDEX) continue;
      const auto group_index = static_cast<Index>(groups.size());
      Group group;
      group.first_member = static_cast<Index>(members.size());
      group.vertex_representative = list[3 * t + i];
      group.orientation_preserving = infos[t].orientation_preserving;
      members.push_back(GroupMember{static_cast<Index>(t), i});
      infos[t].assigned_groups[i] = group_index;

      const auto push_next = [&](const TriangleInfo& info, Index slot) {
        // Popped in the reverse order: the previous edge's neighbour first.
        if (info.neighbours[slot] != NO_INDEX) stack.push_back(info.neighbours[slot]);
        if (info.neighbours[(slot + 2) % 3] != NO_INDEX) stack.push_back(info.neighbours[(slot + 2) % 3]);
      };
      push_next(infos[t], i);
      while (!stack.empty()) {
        const Index u = stack.back();
        stack.pop_back();
        TriangleInfo& info = infos[u];
        const Index k = slot_of(list, u, group.vertex_representative);
        if (k == NO_INDEX || info.assigned_groups[k] != NO_INDEX) continue;
        if (info.group_with_any && info.assigned_groups[0] == NO_INDEX &&
            info.assigned_groups[1] == NO_INDEX && info.assigned_groups[2] == NO_INDEX) {
          info.orientation_preserving = group.orientation_preserving;
        }
        if (info.orientation_preserving != group.orientation_preserving) continue;
        members.push_back(GroupMember{u, k});
        info.assigned_groups[k] = group_index;
        push_next(info, k);
      }
      group.member_count = static_cast<Index>(members.size() - group.first_member);
      groups.push_back(group);
    }
  }
}

// What the tangent-space stage needs of one member of a group, computed once:
// its directions projected into the plane of the group's normal and the angle
// of its corner at the group's vertex.
struct MemberFrame {
  std::size_t triangle = 0;
  bool group_with_any = false;
  Float3 tangent;
  Float3 bitangent;
  float angle = 0.0f;
};

// The tangent direction of the angle-weighted average of the members' frames, summed in
// ascending triangle order. The output keeps only this direction (and the group's orientation),
// so the averaged bitangent and the two magnitudes, which nothing reads, are not computed.
Float3 evaluate_tangent_space(const std::vector<const MemberFrame*>& sorted_members) {
  Float3 s;
  for (const MemberFrame* m : sorted_members) {
    if (m->group_with_any) continue;
    s = s + m->angle * m->tangent;
  }
  return normalise(s);
}

// Four vectors by component: vector k is (x[k], y[k], z[k]). Read back a float at a time, which
// the stores of whole rows forward without a stall.
struct Float3x4 {
  alignas(16) float x[4];
  alignas(16) float y[4];
  alignas(16) float z[4];

  [[nodiscard]] Float3 operator[](std::size_t k) const { return Float3{x[k], y[k], z[k]}; }
};

// normalise(project(v[k], n)) for the four vectors. With SSE the four take the same operations
// side by side, one lane each, so that their chains of square roots and divisions overlap; the
// bits are those of the plain code.
Float3x4 normalise_projected(const std::array<Float3, 4>& v, Float3 n) {
  Float3x4 out;
#if defined(__SSE__)
  const __m128 x = _mm_setr_ps(v[0].x, v[1].x, v[2].x, v[3].x);
  const __m128 y = _mm_setr_ps(v[0].y, v[1].y, v[2].y, v[3].y);
  const __m128 z = _mm_setr_ps(v[0].z, v[1].z, v[2].z, v[3].z);
  const __m128 nx = _mm_set1_ps(n.x);
  const __m128 ny = _mm_set1_ps(n.y);
  const __m128 nz = _mm_set1_ps(n.z);
  // project: v - (n.v) n
  const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, x), _mm_mul_ps(ny, y)), _mm_mul_ps(nz, z));
  const __m128 px = _mm_sub_ps(x, _mm_mul_ps(d, nx));
  const __m128 py = _mm_sub_ps(y, _mm_mul_ps(d, ny));
  const __m128 pz = _mm_sub_ps(z, _mm_mul_ps(d, nz));
  // normalise: scaled by 1 / length where a component's magnitude is above the threshold
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 threshold = _mm_set1_ps(NON_ZERO_THRESHOLD);
  const __m128 non_zero = _mm_or_ps(_mm_or_ps(_mm_cmpgt_ps(_mm_andnot_ps(sign, px), threshold),
                                              _mm_cmpgt_ps(_mm_andnot_ps(sign, py), threshold)),
                                    _mm_cmpgt_ps(_mm_andnot_ps(sign, pz), threshold));
  const __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, px), _mm_mul_ps(py, py)), _mm_mul_ps(pz, pz));
  const __m128 scale = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(squared));
  const auto pick = [&](__m128 c) {
    return _mm_or_ps(_mm_and_ps(non_zero, _mm_mul_ps(scale, c)), _mm_andnot_ps(non_zero, c));
  };
  _mm_store_ps(out.x, pick(px));
  _mm_store_ps(out.y, pick(py));
  _mm_store_ps(out.z, pick(pz));
#else
  for (std::size_t k = 0; k < 4; ++k) {
    const Float3 p = normalise(project(v[k], n));
    out.x[k] = p.x;
    out.y[k] = p.y;
    out.z[k] = p.z;
  }
#endif
  return out;
}

float clamp_cosine(float c) { return c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c); }

// With a threshold of -1 or less, two well-normalised directions that both lie
// within about 75 degrees of a common one are more than 150 degrees from
// antiparallel, so their cosine is above -0.92 whatever the rounding: no pair of
// the group can split it.
bool all_directions_compatible(const std::vector<MemberFrame>& frames, float cosine_threshold) {
  if (!(cosine_threshold <= -1.0f)) return false;
  const MemberFrame* reference = nullptr;
  const auto plain = [](Float3 v) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    const float squared = dot(v, v);
    return squared >= 0.98f && squared <= 1.02f;
  };
  for (const MemberFrame& frame : frames) {
    if (frame.group_with_any) continue;
    if (!plain(frame.tangent) || !plain(frame.bitangent)) return false;
    if (reference == nullptr) {
      reference = &frame;
      continue;
    }
    const Float3 dt = frame.tangent - reference->tangent;
    const Float3 db = frame.bitangent - reference->bitangent;
    if (!(dot(dt, dt) <= 1.4f) || !(dot(db, db) <= 1.4f)) return false;
  }
  return true;
}

using DirectionKey = std::array<std::uint32_t, 6>;

DirectionKey direction_key(const MemberFrame& frame) {
  return {std::bit_cast<std::uint32_t>(frame.tangent.x),   std::bit_cast<std::uint32_t>(frame.tangent.y),
          std::bit_cast<std::uint32_t>(frame.tangent.z),   std::bit_cast<std::uint32_t>(frame.bitangent.x),
          std::bit_cast<std::uint32_t>(frame.bitangent.y), std::bit_cast<std::uint32_t>(frame.bitangent.z)};
}

// A direction that the output of normalise() gives for ordinary input: finite, with a squared
// length within 2e-6 of one.
bool is_unit_direction(Float3 v) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  const float squared = dot(v, v);
  return squared >= 1.0f - 2e-6f && squared <= 1.0f + 2e-6f;
}

bool has_nan(Float3 v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

// Finds, for a threshold of -1 or less, the members that may disagree with a triangle. For two
// unit directions a and b (as above) a float cosine of -1 or less needs |a + b| below 0.0022
// (rounding included), so only members whose direction lies within that distance of the
// antipode can fail the test; every member without unit directions is always a candidate.
// Directions are bucketed in cubes of side 0.0044 and searched 0.003 around the antipode, so at
// most two cubes per axis are visited.
class AntipodeIndex {
 public:
  void build(const std::vector<MemberFrame>& frames) {
    entries_.clear();
    always_.clear();
    for (std::uint32_t m = 0; m < frames.size(); ++m) {
      const MemberFrame& frame = frames[m];
      if (frame.group_with_any) continue;
      if (!is_unit_direction(frame.tangent) || !is_unit_direction(frame.bitangent)) {
        always_.push_back(m);
        continue;
      }
      entries_.push_back({cell_key(frame.tangent, 0), m});
      entries_.push_back({cell_key(frame.bitangent, 1), m});
    }
    std::sort(entries_.begin(), entries_.end());
  }

  // Calls `visit(member)` for every member that may disagree with `t` (some more than once).
  template <class Visit>
  void candidates(const MemberFrame& t, Visit&& visit) const {
    for (std::uint32_t m : always_) visit(m);
    near_antipode(t.tangent, 0, visit);
    near_antipode(t.bitangent, 1, visit);
  }

 private:
  static constexpr double CELL = 0.0044;
  static constexpr double RADIUS = 0.003;

  static std::int64_t cell_of(double c) { return static_cast<std::int64_t>(std::floor(c / CELL)); }
  static std::uint64_t pack(std::int64_t x, std::int64_t y, std::int64_t z, std::uint64_t which) {
    const auto field = [](std::int64_t i) { return static_cast<std::uint64_t>(i + 1024) & 0xFFFFu; };
    return (which << 48) | (field(x) << 32) | (field(y) << 16) | field(z);
  }
  static std::uint64_t cell_key(Float3 v, std::uint64_t which) {
    return pack(cell_of(v.x), cell_of(v.y), cell_of(v.z), which);
  }

  template <class Visit>
  void near_antipode(Float3 v, std::uint64_t which, Visit& visit) const {
    const double c[3] = {-static_cast<double>(v.x), -static_cast<double>(v.y), -static_cast<double>(v.z)};
    std::int64_t lo[3];
    std::int64_t hi[3];
    for (int i = 0; i < 3; ++i) {
      lo[i] = cell_of(c[i] - RADIUS);
      hi[i] = cell_of(c[i] + RADIUS);
    }
    for (std::int64_t x = lo[0]; x <= hi[0]; ++x) {
      for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
        for (std::int64_t z = lo[2]; z <= hi[2]; ++z) {
          const std::uint64_t key = pack(x, y, z, which);
          auto at = std::lower_bound(entries_.begin(), entries_.end(),
                                     std::pair<std::uint64_t, std::uint32_t>{key, 0});
          for (; at != entries_.end() && at->first == key; ++at) visit(at->second);
        }
      }
    }
  }

  std::vector<std::pair<std::uint64_t, std::uint32_t>> entries_;
  std::vector<std::uint32_t> always_;
};

// Below this many members a group is searched pairwise.
constexpr std::size_t ANTIPODE_INDEX_MIN_MEMBERS = 32;

// The corner after corner k of a triangle, without a division.
constexpr std::array<Index, 3> NEXT_CORNER{1, 2, 0};

// Splits every group into sub-groups of triangles whose projected directions
// agree with each triangle's own, and gives each face vertex the averaged frame
// of its sub-group. The result of a sub-group depends only on its members, so
// results are shared between triangles with the same members: the whole group
// when no pair can disagree, else triangles with identical directions.
void generate_tangent_spaces(const std::vector<TriangleInfo>& infos, const FaceVertexData& data,
                             const std::vector<Group>& groups, const std::vector<GroupMember>& all_members,
                             float cosine_threshold, SubGroupSearch search,
                             const fast_path::Scratch* corner_frames, std::vector<MemberFrame>& frames,
                             std::vector<TangentSpaceSlot>& results) {
  std::vector<const MemberFrame*> sorted;
  std::vector<const MemberFrame*> chosen;
  std::map<DirectionKey, Float3> by_directions;
  AntipodeIndex antipodes;
  std::vector<const MemberFrame*> alone(1);
  const fast_path::FrameRows taken_over =
      corner_frames != nullptr ? fast_path::FrameRows(*corner_frames) : fast_path::FrameRows();
  for (const Group& group : groups) {
    const Float3 n = data.normal(group.vertex_representative);
    // Filled in place: the frames are rebuilt for every group and copying them costs more than
    // computing them.
    frames.resize(group.member_count);
    for (std::size_t m = 0; m < group.member_count; ++m) {
      const GroupMember& member = all_members[group.first_member + m];
      const TriangleInfo& info = infos[member.triangle];
      MemberFrame& frame = frames[m];
      frame.triangle = member.triangle;
      frame.group_with_any = info.group_with_any;
      if (corner_frames != nullptr && !info.group_with_any) {
        // The common-case stages computed this frame the same way before they gave up.
        const std::size_t at = fast_path::corner_index(member.triangle, member.slot);
        frame.tangent = taken_over.tangent(at);
        frame.bitangent = taken_over.bitangent(at);
        frame.angle = taken_over.angle(at);
        continue;
      }
      // The triangle's own positions: a welded value stands for an equal position, and the only
      // difference equality allows, the sign of a zero, never reaches the angle.
      const Float3* corners = &data.positions[info.tangent_space_offset()];
      const Float3 p = corners[member.slot];
      const Float3 q = corners[NEXT_CORNER[member.slot]];
      const Float3 r = corners[NEXT_CORNER[NEXT_CORNER[member.slot]]];
      const Float3x4 projected = normalise_projected({info.tangent_dir, info.bitangent_dir, q - p, r - p}, n);
      frame.tangent = projected[0];
      frame.bitangent = projected[1];
      // The cosine until the loop below; the edges of a triangle with group_with_any set go unused.
      frame.angle = info.group_with_any ? 0.0f : clamp_cosine(dot(projected[2], projected[3]));
    }
    // Apart from the loop above, so that the members' independent chains of square roots and
    // divisions overlap instead of each waiting behind an arc cosine call.
    if (corner_frames == nullptr) {
      for (MemberFrame& frame : frames) {
        if (!frame.group_with_any)
          frame.angle = static_cast<float>(std::acos(static_cast<double>(frame.angle)));
      }
    }
    sorted.clear();
    for (const MemberFrame& frame : frames) sorted.push_back(&frame);
    std::sort(sorted.begin(), sorted.end(),
              [](const MemberFrame* x, const MemberFrame* y) { return x->triangle < y->triangle; });

    const bool all_compatible = all_directions_compatible(frames, cosine_threshold);
    std::optional<Float3> whole;
    const auto whole_group = [&]() -> Float3 {
      if (!whole) whole = evaluate_tangent_space(sorted);
      return *whole;
    };
    by_directions.clear();
    const bool indexed = !all_compatible && search == SubGroupSearch::Indexed && cosine_threshold <= -1.0f &&
                         group.member_count >= ANTIPODE_INDEX_MIN_MEMBERS;
    if (indexed) antipodes.build(frames);

    if (all_compatible) {
      // One sub-group, the whole group, for every member.
      const Float3 dir = evaluate_tangent_space(sorted);
      for (std::size_t m = 0; m < group.member_count; ++m) {
        const GroupMember& member = all_members[group.first_member + m];
        TangentSpaceSlot& out = results[infos[member.triangle].tangent_space_offset() + member.slot];
        if (out.filled) continue;
        out.tangent_dir = dir;
        out.filled = true;
        out.orientation_preserving = group.orientation_preserving;
      }
      continue;
    }
    for (std::size_t m = 0; m < group.member_count; ++m) {
      const MemberFrame& t = frames[m];
      const std::size_t slot =
          infos[t.triangle].tangent_space_offset() + all_members[group.first_member + m].slot;
      if (results[slot].filled) continue;
      const auto agrees = [&](const MemberFrame& u) {
        return dot(u.tangent, t.tangent) > cosine_threshold &&
               dot(u.bitangent, t.bitangent) > cosine_threshold;
      };
      // Members with group_with_any count in every sub-group but add nothing to its average, so
      // a sub-group's result depends only on its other members.
      const auto disagrees_with_some = [&] {
        bool found = false;
        antipodes.candidates(t, [&](std::uint32_t u) {
          found = found || (u != m && !frames[u].group_with_any && !agrees(frames[u]));
        });
        return found;
      };
      Float3 raw;
      if (t.group_with_any) {
        raw = whole_group();
      } else if (indexed && (has_nan(t.tangent) || has_nan(t.bitangent))) {
        // Every cosine with a NaN direction is NaN: the triangle's sub-group is itself.
        alone[0] = &t;
        raw = evaluate_tangent_space(alone);
      } else if (indexed && is_unit_direction(t.tangent) && is_unit_direction(t.bitangent) &&
                 !disagrees_with_some()) {
        raw = whole_group();
      } else {
        // Triangles with the same directions have the same members, provided
        // each counts among its own by the direction test too.
        const bool keyed = agrees(t);
        const auto found = keyed ? by_directions.find(direction_key(t)) : by_directions.end();
        if (found != by_directions.end()) {
          raw = found->second;
        } else {
          chosen.clear();
          for (const MemberFrame* u : sorted) {
            if (u->group_with_any || u->triangle == t.triangle || agrees(*u)) chosen.push_back(u);
          }
          raw = chosen.size() == sorted.size() ? whole_group() : evaluate_tangent_space(chosen);
          if (keyed) by_directions.emplace(direction_key(t), raw);
        }
      }
      // Field by field: a whole-struct copy of a temporary built from them reads back bytes
      // that are still in flight and stalls.
      TangentSpaceSlot& out = results[slot];
      out.tangent_dir = raw;
      out.filled = true;
      out.orientation_preserving = group.orientation_preserving;
    }
  }
}

// A degenerate triangle's vertex takes the result of the first good face
// vertex, in triangle order, with the same welded value. The first good slot of
// every value is found in one pass instead of a search per degenerate vertex.
void generate_tangent_spaces_for_degenerate_triangles(const std::vector<Index>& order,
                                                      const std::vector<FaceVertex>& list, std::size_t good,
                                                      std::vector<Index>& first_good_slot,
                                                      std::vector<TangentSpaceSlot>& results) {
  if (good == order.size()) return;
  constexpr Index NO_SLOT = NO_INDEX;
  first_good_slot.assign(list.size(), NO_SLOT);
  for (std::size_t t = 0; t < good; ++t) {
    for (std::size_t k = 0; k < 3; ++k) {
      Index& first = first_good_slot[list[3 * t + k].flat_position()];
      if (first == NO_SLOT) first = static_cast<Index>(3 * std::size_t{order[t]} + k);
    }
  }
  for (std::size_t d = good; d < order.size(); ++d) {
    for (std::size_t v = 0; v < 3; ++v) {
      const Index source = first_good_slot[list[3 * d + v].flat_position()];
      if (source != NO_SLOT) results[3 * std::size_t{order[d]} + v] = results[source];
    }
  }
}

// The working memory of one call, every stage's storage apart.
struct Scratch {
  FaceVertexData data;
  std::vector<Index> order;
  std::vector<FaceVertex> list;
  WeldScratch weld;
  std::vector<TriangleInfo> infos;
  EdgeScratch edges;
  std::vector<Group> groups;
  std::vector<GroupMember> members;
  std::vector<Index> stack;
  std::vector<MemberFrame> frames;
  std::vector<TangentSpaceSlot> results;
  std::vector<Index> first_good_slot;
  std::vector<float> output;
  fast_path::Scratch fast;

  [[nodiscard]] std::size_t capacity_bytes() const {
    const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    return bytes(data.positions) + bytes(data.normals) + bytes(data.tex_coords) + bytes(order) + bytes(list) +
           weld.capacity_bytes() + bytes(infos) + bytes(edges.arranged) + bytes(edges.tail) +
           bytes(edges.edges) + bytes(edges.next) + bytes(groups) + bytes(members) + bytes(stack) +
           bytes(frames) + bytes(results) + bytes(first_good_slot) + bytes(output) + fast.capacity_bytes();
  }
};

// A scratch that grew past this much working memory is freed after its call instead of kept.
constexpr std::size_t KEPT_SCRATCH_LIMIT = std::size_t{64} << 20;

std::mutex kept_scratch_mutex;

// Never destroyed: a tangent generation on a worker may still give its scratch back while the
// program's exit handlers run.
std::optional<Scratch>& kept_scratch_slot() {
  static platform::base::NeverDestroyed<std::optional<Scratch>> slot;
  return slot.get();
}

Scratch take_kept_scratch() {
  const std::lock_guard lock(kept_scratch_mutex);
  std::optional<Scratch>& kept_scratch = kept_scratch_slot();
  if (!kept_scratch) return Scratch{};
  Scratch taken = std::move(*kept_scratch);
  kept_scratch.reset();
  return taken;
}

// Keeps the scratch for the next call unless one is kept already or it grew past the limit.
void give_back_scratch(Scratch&& scratch) {
  if (scratch.capacity_bytes() > KEPT_SCRATCH_LIMIT) return;
  const std::lock_guard lock(kept_scratch_mutex);
  std::optional<Scratch>& kept_scratch = kept_scratch_slot();
  if (!kept_scratch) kept_scratch.emplace(std::move(scratch));
}

void generate(TangentGeometry& geometry, float cosine_threshold, SubGroupSearch search, Scratch& scratch) {
  const std::size_t faces = geometry.face_count();
  if (faces == 0) return;
  check_face_count(faces);
  FaceVertexData& data = scratch.data;
  data.read(geometry);

  std::vector<Index>& order = scratch.order;
  const std::size_t good = order_triangles(data, faces, order);
  std::vector<FaceVertex>& list = scratch.list;
  list.resize(3 * faces);  // every entry is written below
  for (std::size_t t = 0; t < faces; ++t) {
    for (std::size_t k = 0; k < 3; ++k) list[3 * t + k] = FaceVertex::of(order[t], k);
  }
  weld_vertices(list, data, scratch.weld);
  // The weld's lists are done with; a large mesh's would lie under all the later stages'.
  const bool large = 3 * faces > fast_path::LARGE_MESH_FACE_VERTICES;
  if (large) scratch.weld = WeldScratch{};
  scratch.fast.release_stage_lists = large;

  std::vector<TangentSpaceSlot>& results = scratch.results;
  // All bytes zero is the empty slot; one block clear instead of a store per field.
  const auto clear_results = [&] {
    results.resize(3 * faces);
    std::memset(static_cast<void*>(results.data()), 0, results.size() * sizeof(TangentSpaceSlot));
  };
  clear_results();
  const fast_path::Input input{data, order, good, list};
  if (!(cosine_threshold <= -1.0f && search == SubGroupSearch::Indexed &&
        fast_path::generate(input, scratch.fast, results))) {
    if (scratch.fast.results_written) clear_results();
    const fast_path::Scratch* corner_frames = scratch.fast.frames_ready ? &scratch.fast : nullptr;
    std::vector<TriangleInfo>& infos = scratch.infos;
    generate_triangle_info_list(data, order, good, corner_frames, infos);
    if (scratch.fast.groups_ready) {
      take_groups(scratch.fast, scratch.groups, scratch.members);
    } else {
      build_neighbors(infos, list, good, scratch.edges);
      build_4_rule_groups(infos, list, good, scratch.groups, scratch.members, scratch.stack);
    }
    generate_tangent_spaces(infos, data, scratch.groups, scratch.members, cosine_threshold, search,
                            corner_frames, scratch.frames, results);
  }
  scratch.fast.frames_ready = false;
  scratch.fast.results_written = false;
  scratch.fast.groups_ready = false;
  generate_tangent_spaces_for_degenerate_triangles(order, list, good, scratch.first_good_slot, results);

  // Handed over a run of faces at a time.
  constexpr std::size_t run = 1024;
  std::vector<float>& out = scratch.output;
  out.resize(12 * std::min(faces, run));
  for (std::size_t first = 0; first < faces; first += run) {
    const std::size_t count = std::min(run, faces - first);
    float* q = out.data();
    for (std::size_t slot = 3 * first; slot < 3 * (first + count); ++slot, q += 4) {
      const TangentSpaceSlot& space = results[slot];
      if (space.filled) {
        q[0] = space.tangent_dir.x;
        q[1] = space.tangent_dir.y;
        q[2] = space.tangent_dir.z;
        q[3] = space.orientation_preserving ? 1.0f : -1.0f;
      } else {
        q[0] = 1.0f;
        q[1] = 0.0f;
        q[2] = 0.0f;
        q[3] = -1.0f;
      }
    }
    geometry.set_face_vertex_tangents(first, count, out.data());
  }
}

}  // namespace

std::vector<std::array<std::size_t, 3>> find_neighbours(std::span<const FaceVertex> list) {
  const std::size_t triangles = list.size() / 3;
  std::vector<TriangleInfo> infos(triangles);
  EdgeScratch scratch;
  build_neighbors(
      infos, std::vector<FaceVertex>(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(3 * triangles)),
      triangles, scratch);
  std::vector<std::array<std::size_t, 3>> neighbours;
  neighbours.reserve(triangles);
  for (const TriangleInfo& info : infos) {
    std::array<std::size_t, 3>& out = neighbours.emplace_back();
    for (std::size_t k = 0; k < 3; ++k)
      out[k] = info.neighbours[k] == NO_INDEX ? NO_NEIGHBOUR : info.neighbours[k];
  }
  return neighbours;
}

void generate_tangent_space_and_write(TangentGeometry& geometry, float cosine_threshold) {
  generate_tangent_space_and_write(geometry, cosine_threshold, SubGroupSearch::Indexed);
}

void generate_tangent_space_and_write(TangentGeometry& geometry, float cosine_threshold,
                                      SubGroupSearch search) {
  // The process keeps the working memory of one finished call, so that the next call on a mesh of
  // about the same size touches no fresh pages. A call takes it if it is free; calls that run at
  // the same time (other threads, or a call from inside a geometry callback) get their own, so at
  // most one scratch of at most KEPT_SCRATCH_LIMIT bytes stays alive between calls.
  Scratch scratch = take_kept_scratch();
  generate(geometry, cosine_threshold, search, scratch);
  give_back_scratch(std::move(scratch));
}

}  // namespace kelvra_mikktspace
