#include "kelvra_camera/visibility/culling.hpp"

#include <kelvra_ecs/query/query_par_iter.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvra_camera::visibility {

using kelvra_ecs::Entity;
using kelvra_ecs::Mut;
using kelvra_transform::GlobalTransform;
using primitives::Aabb;
using primitives::Frustum;

std::vector<Entity>& VisibleEntityScratch::list(kelvra_ecs::TypeId class_id) {
  if (last_ < classes.size() && classes[last_].class_id == class_id) return classes[last_].entities;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (classes[i].class_id == class_id) {
      last_ = i;
      return classes[i].entities;
    }
  }
  classes.push_back(Class{class_id, {}});
  last_ = classes.size() - 1;
  return classes.back().entities;
}

void RecordedEntityIndex::start(const kelvra_ecs::EntityHashSet& set, std::size_t bound) {
  if (marks_.size() < bound) marks_.resize(bound, 0);
  if (++pass_ == 0) {
    // The pass numbers have come round: the marks of earlier passes would be taken for this one's.
    std::fill(marks_.begin(), marks_.end(), std::uint64_t{0});
    pass_ = 1;
  }
  set_ = &set;
  parts_ = (set.capacity() + SLOTS_PER_PART - 1) / SLOTS_PER_PART;
  taken_.store(0, std::memory_order_relaxed);
  marked_.store(0, std::memory_order_relaxed);
}

bool RecordedEntityIndex::mark_next_part() noexcept {
  // Once every part is taken the threads only read the count.
  if (taken_.load(std::memory_order_relaxed) >= parts_) return false;
  const std::size_t part = taken_.fetch_add(1, std::memory_order_relaxed);
  if (part >= parts_) return false;
  const std::size_t first = part * SLOTS_PER_PART;
  const std::size_t last = std::min(set_->capacity(), first + SLOTS_PER_PART);
  const std::size_t bound = marks_.size();
  set_->for_each_in_slots(first, last, [&](const Entity entity) {
    const std::uint32_t index = entity.index();
    // An entity of no index below the bound is in no table: the pass cannot find it visible.
    if (index >= bound) return;
    // Two recorded entities that share an index may be marked at once by two threads; either
    // mark is that of a recorded entity.
    std::atomic_ref<std::uint64_t>(marks_[index]).store(mark_of(entity), std::memory_order_relaxed);
  });
  // Publishes the marks to every thread that sees the count complete.
  marked_.fetch_add(1, std::memory_order_release);
  return true;
}

void RecordedEntityIndex::finish() noexcept {
  while (mark_next_part()) {
  }
  // The parts still being marked are a few microseconds of work on threads that are running.
  for (unsigned looks = 0; !complete(); ++looks) {
    if (looks < 64) {
#if defined(__SSE2__)
      _mm_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

std::optional<Aabb> mesh_positions_aabb(const kelvra_mesh::Mesh& mesh) noexcept {
  const kelvra_mesh::VertexAttributeValues* values = mesh.attribute(kelvra_mesh::Mesh::ATTRIBUTE_POSITION);
  if (values == nullptr) return std::nullopt;
  const auto positions = values->as_float3();
  if (!positions || positions->empty()) return std::nullopt;
  std::array<float, 3> low = positions->front();
  std::array<float, 3> high = low;
  for (const std::array<float, 3>& p : positions->subspan(1)) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
      low[axis] = std::min(low[axis], p[axis]);
      high[axis] = std::max(high[axis], p[axis]);
    }
  }
  Aabb aabb;
  aabb.center =
      vecmath::Vec3A((high[0] + low[0]) * 0.5f, (high[1] + low[1]) * 0.5f, (high[2] + low[2]) * 0.5f);
  aabb.half_extents =
      vecmath::Vec3A((high[0] - low[0]) * 0.5f, (high[1] - low[1]) * 0.5f, (high[2] - low[2]) * 0.5f);
  return aabb;
}

void calculate_bounds(kelvra_ecs::Commands commands,
                      kelvra_ecs::Res<kelvra_asset::Assets<kelvra_mesh::Mesh>> meshes,
                      CalculateBoundsQuery entities) {
  entities.for_each([&](Entity entity, const kelvra_mesh::Mesh3d& mesh3d) {
    const kelvra_mesh::Mesh* mesh = meshes->get(mesh3d.handle.id());
    if (mesh == nullptr) return;
    if (const std::optional<Aabb> aabb = mesh_positions_aabb(*mesh))
      commands.entity(entity).try_insert(*aabb);
  });
}

void reset_view_visibility(ResetViewVisibilityQuery entities,
                           kelvra_ecs::ResMut<PreviousVisibleEntities> previous_visible) {
  kelvra_ecs::EntityHashSet& previous = previous_visible.get_mut().entities;
  kelvra_ecs::clear_keeping_room(previous);
  // The set is usually empty here (the culling took out every entity seen again, the sweep of the
  // newly hidden the rest) and has given its storage back: room for every visible entity is made
  // once, in place of growing step by step through the fill.
  std::size_t visible = 0;
  entities.for_each(
      [&visible](Entity, const ViewVisibility& visibility) { visible += visibility.get() ? 1 : 0; });
  previous.reserve(visible);
  entities.for_each([&](Entity entity, const ViewVisibility& visibility) {
    if (visibility.get()) previous.insert(entity);
  });
}

void mark_newly_hidden_entities_invisible(NewlyHiddenQuery entities,
                                          kelvra_ecs::ResMut<PreviousVisibleEntities> previous_visible) {
  for (const Entity entity : previous_visible.get_mut().entities.drain()) {
    auto visibility = entities.get(entity);
    if (!visibility) continue;
    visibility->get_mut() = ViewVisibility{};
  }
}

namespace culling_detail {

using kelvra_ecs::ComponentId;
using kelvra_ecs::Tick;

// Four floats or four lane masks: one lane per row, so that four rows are tested at once.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));

// The tested half-spaces of a view: left, right, bottom, top and near, each term repeated in all
// four lanes.
constexpr std::size_t TESTED_HALF_SPACES = 5;

struct SplatPlane {
  Float4 nx;
  Float4 ny;
  Float4 nz;
  Float4 w;
};

struct ViewPlanes {
  std::array<SplatPlane, TESTED_HALF_SPACES> planes;

  explicit ViewPlanes(const Frustum& frustum) noexcept {
    for (std::size_t i = 0; i < TESTED_HALF_SPACES; ++i) {
      const vecmath::Vec4& p = frustum.half_spaces[i].normal_d;
      planes[i] = SplatPlane{Float4{} + p.x, Float4{} + p.y, Float4{} + p.z, Float4{} + p.w};
    }
  }
};

inline Float4 abs_lanes(Float4 v) noexcept { return (Float4)((Int4)v & 0x7fffffff); }

inline Float4 sqrt_lanes(Float4 v) noexcept {
#if defined(__SSE2__)
  return (Float4)_mm_sqrt_ps((__m128)v);
#else
  return Float4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

// The x, y and z of four three-float vectors (each read with its padding lane), one vector a lane.
struct Lanes3 {
  Float4 x;
  Float4 y;
  Float4 z;
};

inline Float4 load_vec3a(const vecmath::Vec3A& v) noexcept {
  Float4 lanes;
  std::memcpy(&lanes, &v, sizeof(lanes));
  return lanes;
}

inline Float4 load_floats(const float* at) noexcept {
  Float4 lanes;
  std::memcpy(&lanes, at, sizeof(lanes));
  return lanes;
}

// Bit i set for an all-ones lane i.
inline unsigned lane_bits(Int4 mask) noexcept {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_ps((__m128)mask));
#else
  return (mask[0] != 0 ? 1u : 0u) | (mask[1] != 0 ? 2u : 0u) | (mask[2] != 0 ? 4u : 0u) | (mask[3] != 0 ? 8u : 0u);
#endif
}

// All ones in the lanes where the two lists hold the same entity, four entities from each.
inline Int4 same_entities(const Entity* a, const Entity* b) noexcept {
  using Words = std::uint64_t __attribute__((vector_size(16)));
  Words a01, a23, b01, b23;
  std::memcpy(&a01, a, sizeof(a01));
  std::memcpy(&a23, a + 2, sizeof(a23));
  std::memcpy(&b01, b, sizeof(b01));
  std::memcpy(&b23, b + 2, sizeof(b23));
  // Each 64-bit answer is all ones or all zeros: its low half stands for it.
  return __builtin_shufflevector((Int4)(a01 == b01), (Int4)(a23 == b23), 0, 2, 4, 6);
}

using Ticks4 = std::uint32_t __attribute__((vector_size(16)));

inline Ticks4 load_ticks(const kelvra_ecs::Tick* at) noexcept {
  static_assert(sizeof(kelvra_ecs::Tick) == sizeof(std::uint32_t));
  Ticks4 ticks;
  std::memcpy(&ticks, at, sizeof(ticks));
  return ticks;
}

// All ones in the lanes whose tick is older than `age` ticks before `now` (modulo 2^32, as
// `Tick::elapsed_since` counts).
inline Int4 older_than(Ticks4 ticks, std::uint32_t now, std::uint32_t age) noexcept {
  return (Int4)((now - ticks) > age);
}

// One bit for each of 16 consecutive one-byte flags that is set.
inline unsigned set_bytes(const InheritedVisibility* flags) noexcept {
  static_assert(sizeof(InheritedVisibility) == 1);
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags));
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()))) & 0xffffu;
#else
  unsigned out = 0;
  for (unsigned i = 0; i < 16; ++i) out |= flags[i].get() ? 1u << i : 0u;
  return out;
#endif
}

inline Lanes3 transpose(const vecmath::Vec3A& a, const vecmath::Vec3A& b, const vecmath::Vec3A& c,
                        const vecmath::Vec3A& d) noexcept {
  const Float4 va = load_vec3a(a), vb = load_vec3a(b), vc = load_vec3a(c), vd = load_vec3a(d);
  const Float4 ab_xy = __builtin_shufflevector(va, vb, 0, 4, 1, 5);
  const Float4 cd_xy = __builtin_shufflevector(vc, vd, 0, 4, 1, 5);
  const Float4 ab_z = __builtin_shufflevector(va, vb, 2, 6, 3, 7);
  const Float4 cd_z = __builtin_shufflevector(vc, vd, 2, 6, 3, 7);
  return Lanes3{__builtin_shufflevector(ab_xy, cd_xy, 0, 1, 4, 5),
                __builtin_shufflevector(ab_xy, cd_xy, 2, 3, 6, 7),
                __builtin_shufflevector(ab_z, cd_z, 0, 1, 4, 5)};
}

// Four rows' boxes and the linear parts of their transforms, one row a lane.
struct BoxLanes {
  Lanes3 h;
  Lanes3 mx;
  Lanes3 my;
  Lanes3 mz;
};

inline BoxLanes box_lanes(const std::array<const Aabb*, 4>& boxes,
                          const std::array<const GlobalTransform*, 4>& transforms) noexcept {
  const auto m = [&](std::size_t i) -> const vecmath::Mat3A& { return transforms[i]->affine().matrix3; };
  return BoxLanes{transpose(boxes[0]->half_extents, boxes[1]->half_extents, boxes[2]->half_extents,
                            boxes[3]->half_extents),
                  transpose(m(0).x_axis, m(1).x_axis, m(2).x_axis, m(3).x_axis),
                  transpose(m(0).y_axis, m(1).y_axis, m(2).y_axis, m(3).y_axis),
                  transpose(m(0).z_axis, m(1).z_axis, m(2).z_axis, m(3).z_axis)};
}

// Four world-space bounding spheres, one row a lane.
struct SphereLanes {
  Float4 x;
  Float4 y;
  Float4 z;
  Float4 radius;
  // All ones where the box test must run even for a centre inside every tested half-space.
  Int4 box_always;
};

// The spheres of four boxes carried into world space by their transforms: centre t + M·c, radius
// |M·h|. Every sum is grouped as the frustum's own sphere and box tests group it, so that the tests
// below give their answer bit for bit.
inline SphereLanes world_spheres(const std::array<const Aabb*, 4>& boxes,
                                 const std::array<const GlobalTransform*, 4>& transforms) noexcept {
  const auto affine = [&](std::size_t i) -> const vecmath::Affine3A& { return transforms[i]->affine(); };
  const BoxLanes b = box_lanes(boxes, transforms);
  const Lanes3 c = transpose(boxes[0]->center, boxes[1]->center, boxes[2]->center, boxes[3]->center);
  const Lanes3 t =
      transpose(affine(0).translation, affine(1).translation, affine(2).translation, affine(3).translation);
  const Float4 rx = (b.mx.x * b.h.x + b.my.x * b.h.y) + b.mz.x * b.h.z;
  const Float4 ry = (b.mx.y * b.h.x + b.my.y * b.h.y) + b.mz.y * b.h.z;
  const Float4 rz = (b.mx.z * b.h.x + b.my.z * b.h.y) + b.mz.z * b.h.z;
  // The box's extent along a normal is never negative while its half extents are not, so a box
  // whose centre is strictly inside every half-space cannot be culled by the box test.
  return SphereLanes{t.x + ((b.mx.x * c.x + b.my.x * c.y) + b.mz.x * c.z),
                     t.y + ((b.mx.y * c.x + b.my.y * c.y) + b.mz.y * c.z),
                     t.z + ((b.mx.z * c.x + b.my.z * c.y) + b.mz.z * c.z),
                     sqrt_lanes((rx * rx + ry * ry) + rz * rz),
                     ~((b.h.x >= 0.0f) & (b.h.y >= 0.0f) & (b.h.z >= 0.0f))};
}

// The sphere test of four lanes: all ones in `outside` where the bounding sphere lies wholly
// outside one tested half-space, and in `undecided` where a `tested` lane's sphere is not outside
// but its box may be (its centre is not strictly inside every half-space). A comparison with a NaN
// is false, so NaN never culls; a touching sphere (distance exactly 0) is culled.
struct SphereVerdict {
  Int4 outside;
  Int4 undecided;
};

inline Float4 centre_distance(const SplatPlane& p, const SphereLanes& s) noexcept {
  return (p.nx * s.x + p.ny * s.y) + (p.nz * s.z + p.w);
}

inline SphereVerdict sphere_verdict(const ViewPlanes& view, const SphereLanes& s, Int4 tested) noexcept {
  Int4 outside{};
  Int4 centre_inside = ~s.box_always;
  for (const SplatPlane& p : view.planes) {
    const Float4 distance = centre_distance(p, s);
    outside |= distance + s.radius <= 0.0f;
    centre_inside &= distance > 0.0f;
  }
  return SphereVerdict{outside, ~(outside | centre_inside) & tested};
}

// The box test of four lanes: all ones where the oriented box lies wholly outside one tested
// half-space; a touching box is culled, NaN never is.
inline Int4 box_outside(const ViewPlanes& view, const SphereLanes& s, const BoxLanes& b) noexcept {
  Int4 outside{};
  for (const SplatPlane& p : view.planes) {
    const Float4 along_x = abs_lanes((b.mx.x * p.nx + b.mx.y * p.ny) + b.mx.z * p.nz);
    const Float4 along_y = abs_lanes((b.my.x * p.nx + b.my.y * p.ny) + b.my.z * p.nz);
    const Float4 along_z = abs_lanes((b.mz.x * p.nx + b.mz.y * p.ny) + b.mz.z * p.nz);
    const Float4 extent = b.h.z * along_z + (b.h.x * along_x + b.h.y * along_y);
    outside |= centre_distance(p, s) + extent <= 0.0f;
  }
  return outside;
}

// The ids of the entity query's components, looked up in each chunk's table.
struct ColumnIds {
  ComponentId inherited;
  ComponentId view_visibility;
  ComponentId classes;
  ComponentId layers;
  ComponentId aabb;
  ComponentId transform;
  ComponentId no_frustum_culling;
  ComponentId range;

  explicit ColumnIds(const CheckVisibilityEntityQuery& entities) noexcept {
    const auto& ids = entities.state().fetch_state();
    inherited = std::get<1>(ids);
    view_visibility = std::get<2>(ids);
    classes = std::get<3>(ids);
    layers = std::get<4>(ids);
    aabb = std::get<5>(ids);
    transform = std::get<6>(ids);
    no_frustum_culling = std::get<7>(ids);
    range = std::get<8>(ids);
  }
};

// The columns of one table that the entity pass reads, and the ticks of the one it writes.
struct TableColumns {
  const Entity* entities;
  const InheritedVisibility* inherited;
  ViewVisibility* view_visibility;
  Tick* view_visibility_added;
  Tick* view_visibility_changed;
  const VisibilityClass* classes;
  const GlobalTransform* transforms;
  const Tick* transform_changed;
  // Null for a table without the component.
  const RenderLayers* layers;
  const Aabb* aabbs;
  const Tick* aabb_changed;
  bool no_frustum_culling;
  bool has_range;

  TableColumns(kelvra_ecs::Table& table, const ColumnIds& ids) noexcept {
    const auto data = [&]<class T>(ComponentId id, T*& out) {
      kelvra_ecs::ThinColumn* column = table.get_column(id);
      out = column != nullptr ? static_cast<T*>(column->data_ptr()) : nullptr;
      return column;
    };
    entities = table.entities().data();
    data(ids.inherited, inherited);
    kelvra_ecs::ThinColumn* visibility = data(ids.view_visibility, view_visibility);
    view_visibility_added = visibility->get_added_ticks_slice(0).data();
    view_visibility_changed = visibility->get_changed_ticks_slice(0).data();
    data(ids.classes, classes);
    transform_changed = data(ids.transform, transforms)->get_changed_ticks_slice(0).data();
    data(ids.layers, layers);
    kelvra_ecs::ThinColumn* boxes = data(ids.aabb, aabbs);
    aabb_changed = boxes != nullptr ? boxes->get_changed_ticks_slice(0).data() : nullptr;
    no_frustum_culling = table.has_column(ids.no_frustum_culling);
    has_range = table.has_column(ids.range);
  }
};

// Whether the frustum tests run for a table's rows in a view that makes them.
inline bool frustum_tested(const kelvra_ecs::Table& table, const ColumnIds& ids) noexcept {
  return table.has_column(ids.aabb) && !table.has_column(ids.no_frustum_culling);
}

// What a view asks of the entities, shared by the batches of one pass.
struct ViewPass {
  ViewPlanes planes;
  Entity view;
  const RenderLayers& view_mask;
  // Whether the view's layers meet those of an entity without `RenderLayers`.
  bool meets_default_layers;
  bool frustum_tests;
  const VisibleEntityRanges* ranges;
  // Null when the record is empty: nothing found visible need be looked up in it. The batches
  // complete it as they go.
  RecordedEntityIndex* previous;
  const ColumnIds& ids;
  std::vector<RowSpheres>& spheres;
  Tick last_run;
  Tick this_run;
  const CheckVisibilityBatchObserver* on_batch;
};

// One batch of an entity pass, visiting its rows in blocks of 64 with the borrowed scratch of its
// thread: one bit a row for what passes each step, so that the only branch taken per row is the
// one that lists a visible entity.
class EntityBatch {
 public:
  EntityBatch(kelvra_tasks::Parallel<VisibleEntityScratch>::Borrow borrowed, const ViewPass& pass) noexcept
      : scratch_(std::move(borrowed)), pass_(pass), record_ready_(pass.previous == nullptr) {}
  EntityBatch(const EntityBatch&) = delete;
  EntityBatch& operator=(const EntityBatch&) = delete;
  ~EntityBatch() {
    if (pass_.on_batch != nullptr) (*pass_.on_batch)(visited_);
    // What was found before the record's index was complete is looked up now, once the index is.
    VisibleEntityScratch& found = *scratch_;
    std::vector<Entity>& unchecked = found.unchecked;
    if (unchecked.empty()) return;
    pass_.previous->finish();
    for (const Entity entity : unchecked) found.recorded += pass_.previous->contains(entity) ? 1 : 0;
    unchecked.clear();
  }

  // The blocks are pipelined: a block's sphere tests start the loads its box tests and lists need,
  // which are made while the next block's sphere tests run.
  void visit(const kelvra_ecs::QueryChunk& chunk) {
    visited_ += chunk.size();
    const TableColumns columns(*chunk.table, pass_.ids);
    RowSpheres* spheres = nullptr;
    if (pass_.frustum_tests && columns.aabbs != nullptr && !columns.no_frustum_culling)
      spheres = &pass_.spheres[chunk.table_id.index()];
    Block pending;
    for (std::size_t first = chunk.begin; first < chunk.end; first += BLOCK) {
      const std::size_t rows = std::min(BLOCK, chunk.end - first);
      if (!record_ready_) mark_record();
      if (spheres != nullptr) refresh(columns, *spheres, first, rows);
      Block next{first, rows, candidates(columns, first, rows), 0};
      if (next.kept != 0 && spheres != nullptr) sphere_tests(columns, *spheres, next);
      for (std::uint64_t k = next.kept; k != 0; k &= k - 1) {
        const std::size_t r = first + static_cast<std::size_t>(std::countr_zero(k));
        __builtin_prefetch(&columns.classes[r]);
      }
      finish(columns, spheres, pending);
      pending = next;
    }
    finish(columns, spheres, pending);
  }

 private:
  static constexpr std::size_t BLOCK = 64;
  // A part of the record's index is marked before the first block of a batch and after every
  // few blocks, until the index is complete: with each block a few hundred nanoseconds of work,
  // the threads of the pass take the parts in turns, each about as often as the others.
  static constexpr std::size_t BLOCKS_PER_RECORD_PART = 8;

  void mark_record() {
    if (blocks_ % BLOCKS_PER_RECORD_PART == 0) (void)pass_.previous->mark_next_part();
    ++blocks_;
    record_ready_ = pass_.previous->complete();
  }

  // Up to 64 rows starting at `first`, one bit a row.
  struct Block {
    std::size_t first = 0;
    std::size_t rows = 0;
    // The rows that passed the tests so far.
    std::uint64_t kept = 0;
    // Among them, those whose box test is still due.
    std::uint64_t undecided = 0;
  };

  static constexpr std::uint64_t first_bits(std::size_t n) noexcept {
    return n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  }

  // The cached spheres of four rows, of which `count` are in the block.
  static SphereLanes load_spheres(const RowSpheres& spheres, std::size_t row, std::size_t count) noexcept {
    SphereLanes s{};
    if (count == 4) {
      s.x = load_floats(&spheres.x[row]);
      s.y = load_floats(&spheres.y[row]);
      s.z = load_floats(&spheres.z[row]);
      s.radius = load_floats(&spheres.radius[row]);
    } else {
      for (std::size_t lane = 0; lane < count; ++lane) {
        s.x[lane] = spheres.x[row + lane];
        s.y[lane] = spheres.y[row + lane];
        s.z[lane] = spheres.z[row + lane];
        s.radius[lane] = spheres.radius[row + lane];
      }
    }
    s.box_always = (Int4)s.radius < 0;
    s.radius = abs_lanes(s.radius);
    return s;
  }

  // Drops the kept rows whose spheres lie outside the view and marks those whose box test is due,
  // starting the loads of their boxes and transforms.
  void sphere_tests(const TableColumns& columns, const RowSpheres& spheres, Block& block) const {
    std::uint64_t outside = 0;
    for (std::size_t i = 0; i < BLOCK && block.kept >> i != 0; i += 4) {
      const unsigned lanes = static_cast<unsigned>(block.kept >> i) & 0xfu;
      if (lanes == 0) continue;
      const std::size_t row = block.first + i;
      const SphereLanes s = load_spheres(spheres, row, std::min<std::size_t>(4, block.rows - i));
      const Int4 tested = (Int4{1, 2, 4, 8} & static_cast<std::int32_t>(lanes)) != 0;
      const SphereVerdict verdict = sphere_verdict(pass_.planes, s, tested);
      outside |= std::uint64_t{lane_bits(verdict.outside)} << i;
      const unsigned undecided = lane_bits(verdict.undecided);
      block.undecided |= std::uint64_t{undecided} << i;
      for (unsigned u = undecided; u != 0; u &= u - 1) {
        const std::size_t r = row + static_cast<std::size_t>(std::countr_zero(u));
        const char* transform = reinterpret_cast<const char*>(&columns.transforms[r]);
        __builtin_prefetch(transform);
        __builtin_prefetch(transform + sizeof(GlobalTransform) - 1);
        __builtin_prefetch(reinterpret_cast<const char*>(&columns.aabbs[r]) + sizeof(Aabb) - 1);
      }
    }
    block.kept &= ~outside;
  }

  // Runs the block's due box tests and lists what it keeps, in row order.
  void finish(const TableColumns& columns, const RowSpheres* spheres, Block& block) {
    for (std::uint64_t due = block.undecided; due != 0;) {
      const std::size_t i = static_cast<std::size_t>(std::countr_zero(due)) & ~std::size_t{3};
      const unsigned lanes = static_cast<unsigned>(due >> i) & 0xfu;
      due &= ~(std::uint64_t{0xf} << i);
      const std::size_t row = block.first + i;
      const SphereLanes s = load_spheres(*spheres, row, std::min<std::size_t>(4, block.rows - i));
      const BoxLanes b = box_lanes(lane_boxes(columns, row, lanes), lane_transforms(columns, row, lanes));
      block.kept &= ~(std::uint64_t{lane_bits(box_outside(pass_.planes, s, b)) & lanes} << i);
    }
    for (std::uint64_t k = block.kept; k != 0; k &= k - 1)
      keep(columns, block.first + static_cast<std::size_t>(std::countr_zero(k)));
    block = Block{};
  }

  // Makes again the spheres of the rows [first, first + rows) that are out of date.
  void refresh(const TableColumns& columns, RowSpheres& spheres, std::size_t first, std::size_t rows) const {
    std::uint64_t stale = first_bits(rows);
    if (spheres.trusted) {
      // A value written at or after the tick the spheres were made at may be newer than they are.
      const std::uint32_t made_age = pass_.this_run.elapsed_since(spheres.made);
      const std::uint32_t now = pass_.this_run.get();
      const Entity* made_for = spheres.entities.data() + first;
      const Entity* entities = columns.entities + first;
      const Tick* transform_changed = columns.transform_changed + first;
      const Tick* aabb_changed = columns.aabb_changed + first;
      stale = 0;
      std::size_t i = 0;
      if (first + rows <= spheres.same_rows) {
        for (; i + 4 <= rows; i += 4) {
          const Int4 fresh = older_than(load_ticks(transform_changed + i), now, made_age) &
                             older_than(load_ticks(aabb_changed + i), now, made_age);
          stale |= std::uint64_t{~lane_bits(fresh) & 0xfu} << i;
        }
      }
      for (; i + 4 <= rows; i += 4) {
        const Int4 same = same_entities(made_for + i, entities + i);
        const Int4 fresh = same & older_than(load_ticks(transform_changed + i), now, made_age) &
                           older_than(load_ticks(aabb_changed + i), now, made_age);
        stale |= std::uint64_t{~lane_bits(fresh) & 0xfu} << i;
      }
      for (; i < rows; ++i) {
        const bool out_of_date = made_for[i].to_u64() != entities[i].to_u64() ||
                                 now - transform_changed[i].get() <= made_age ||
                                 now - aabb_changed[i].get() <= made_age;
        stale |= std::uint64_t{out_of_date} << i;
      }
    }
    for (std::size_t i = 0; stale != 0 && i < rows; i += 4) {
      const unsigned lanes = static_cast<unsigned>(stale >> i) & 0xfu;
      if (lanes == 0) continue;
      const std::size_t row = first + i;
      const SphereLanes made =
          world_spheres(lane_boxes(columns, row, lanes), lane_transforms(columns, row, lanes));
      for (std::size_t lane = 0; lane < 4; ++lane) {
        if ((lanes >> lane & 1u) == 0) continue;
        const std::size_t r = row + lane;
        spheres.entities[r] = columns.entities[r];
        spheres.x[r] = made.x[lane];
        spheres.y[r] = made.y[lane];
        spheres.z[r] = made.z[lane];
        const float radius = std::fabs(made.radius[lane]);
        spheres.radius[r] = made.box_always[lane] != 0 ? -radius : radius;
      }
    }
  }

  // The rows' boxes and transforms in the lanes of `mask`; a stand-in elsewhere, so that no row
  // outside the batch is read.
  static std::array<const Aabb*, 4> lane_boxes(const TableColumns& columns, std::size_t row, unsigned mask) {
    static const Aabb NO_BOX{};
    std::array<const Aabb*, 4> out{&NO_BOX, &NO_BOX, &NO_BOX, &NO_BOX};
    for (std::size_t lane = 0; lane < 4; ++lane) {
      if ((mask >> lane & 1u) != 0) out[lane] = &columns.aabbs[row + lane];
    }
    return out;
  }
  static std::array<const GlobalTransform*, 4> lane_transforms(const TableColumns& columns, std::size_t row,
                                                               unsigned mask) {
    static const GlobalTransform NO_TRANSFORM{};
    std::array<const GlobalTransform*, 4> out{&NO_TRANSFORM, &NO_TRANSFORM, &NO_TRANSFORM, &NO_TRANSFORM};
    for (std::size_t lane = 0; lane < 4; ++lane) {
      if ((mask >> lane & 1u) != 0) out[lane] = &columns.transforms[row + lane];
    }
    return out;
  }

  // The rows whose entities pass the hierarchy, layer and range checks.
  std::uint64_t candidates(const TableColumns& columns, std::size_t first, std::size_t rows) const {
    const InheritedVisibility* inherited = columns.inherited + first;
    const bool ranged = columns.has_range && pass_.ranges != nullptr;
    if (columns.layers == nullptr && !ranged) {
      if (!pass_.meets_default_layers) return 0;
      std::uint64_t out = 0;
      std::size_t i = 0;
      for (; i + 16 <= rows; i += 16) out |= std::uint64_t{set_bytes(inherited + i)} << i;
      for (; i < rows; ++i) out |= std::uint64_t{inherited[i].get()} << i;
      return out;
    }
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      const std::size_t r = first + i;
      bool pass = inherited[i].get();
      if (pass) {
        pass = columns.layers != nullptr ? pass_.view_mask.intersects(columns.layers[r])
                                         : pass_.meets_default_layers;
      }
      if (pass && ranged) pass = pass_.ranges->in_range_of_view(columns.entities[r], pass_.view);
      out |= std::uint64_t{pass} << i;
    }
    return out;
  }

  void keep(const TableColumns& columns, std::size_t row) {
    const Entity entity = columns.entities[row];
    ViewVisibility& visibility = columns.view_visibility[row];
    if (!visibility.get()) {
      Mut<ViewVisibility>(visibility, kelvra_ecs::TickRefsMut{&columns.view_visibility_added[row],
                                                              &columns.view_visibility_changed[row],
                                                              pass_.last_run, pass_.this_run})
          .get_mut()
          .set();
    }
    VisibleEntityScratch& found = *scratch_;
    if (record_ready_) {
      found.recorded += pass_.previous != nullptr && pass_.previous->contains(entity) ? 1 : 0;
    } else {
      found.unchecked.push_back(entity);
    }
    const VisibilityClass& classes = columns.classes[row];
    if (classes.empty()) {
      found.unclassified.push_back(entity);
      return;
    }
    for (const kelvra_ecs::TypeId class_id : classes) found.list(class_id).push_back(entity);
  }

  kelvra_tasks::Parallel<VisibleEntityScratch>::Borrow scratch_;
  const ViewPass& pass_;
  std::size_t visited_ = 0;
  // Set once the record's index is complete (or there is no record): entities found visible are
  // then looked up at once.
  bool record_ready_;
  std::size_t blocks_ = 0;
};

// Takes the entities out of the set. The set is far larger than the caches close to the core, so
// the slots of the entities a little further down the list are fetched while the current ones are
// erased.
void forget(kelvra_ecs::EntityHashSet& set, std::span<const Entity> entities) {
  constexpr std::size_t AHEAD = 16;
  const std::size_t n = entities.size();
  for (std::size_t i = 0; i < std::min(AHEAD, n); ++i) set.prefetch(entities[i]);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + AHEAD < n) set.prefetch(entities[i + AHEAD]);
    set.erase(entities[i]);
  }
}

// Calls `f(table, id)` for the table of every matched storage whose rows the frustum tests visit
// (a table holding several matched archetypes comes once for each).
template <class F>
void each_tested_table(CheckVisibilityEntityQuery& entities, const ColumnIds& ids, F&& f) {
  kelvra_ecs::World& world = entities.world().world_mut();
  kelvra_ecs::Tables& tables = world.storages().tables;
  const bool dense = entities.state().is_dense();
  for (const std::uint32_t id : entities.state().matched_storage_ids()) {
    const kelvra_ecs::TableId table_id =
        dense ? kelvra_ecs::TableId{id} : world.archetypes().get(kelvra_ecs::ArchetypeId{id})->table_id();
    const kelvra_ecs::Table& table = *tables.get(table_id);
    if (frustum_tested(table, ids)) f(table, table_id);
  }
}

// Readies the spheres of the tables whose rows the pass tests: one for every row, and whether those
// made in an earlier pass can be trusted. They can when every row was brought up to date by this
// system's previous run or by an earlier view of this run: every pass visits every row of the
// tables it tests, and any write since then carries a tick at least as recent as that run's.
// (A write that leaves the ticks alone, through `bypass_change_detection` or `set_last_changed`,
// goes unseen here as it does by every `Changed` filter.)
void prepare_spheres(CheckVisibilityScratch& scratch, CheckVisibilityEntityQuery& entities,
                     const ColumnIds& ids) {
  const Tick last_run = entities.last_run();
  const Tick this_run = entities.this_run();
  const bool dense = entities.state().is_dense();
  each_tested_table(entities, ids, [&](const kelvra_ecs::Table& table, kelvra_ecs::TableId id) {
    if (scratch.spheres.size() <= id.index()) scratch.spheres.resize(id.index() + 1);
    RowSpheres& spheres = scratch.spheres[id.index()];
    // Rows past the end are dropped: an entity that later takes such a row again was not seen
    // meanwhile, so its sphere must be made anew.
    const std::size_t rows = table.entity_count();
    const std::size_t known = spheres.entities.size();
    spheres.entities.resize(rows, kelvra_ecs::PLACEHOLDER);
    spheres.x.resize(rows);
    spheres.y.resize(rows);
    spheres.z.resize(rows);
    spheres.radius.resize(rows);
    // A query that walks archetypes may skip rows of a table it matches (those of archetypes it
    // does not), whose spheres would then fall behind: it trusts nothing.
    spheres.trusted = dense && spheres.current && (spheres.made == last_run || spheres.made == this_run) &&
                      this_run.elapsed_since(spheres.made) < kelvra_ecs::MAX_TICK_AGE;
    // Without a row release since, the rows the table had then hold the same entities.
    spheres.same_rows = spheres.trusted && table.row_releases() == spheres.releases ? std::min(known, rows) : 0;
  });
}

// After a pass: every row of the tested tables is up to date as of this run.
void finish_spheres(CheckVisibilityScratch& scratch, CheckVisibilityEntityQuery& entities,
                    const ColumnIds& ids) {
  each_tested_table(entities, ids, [&](const kelvra_ecs::Table& table, kelvra_ecs::TableId id) {
    RowSpheres& spheres = scratch.spheres[id.index()];
    spheres.made = entities.this_run();
    spheres.releases = table.row_releases();
    spheres.current = true;
    spheres.trusted = false;
  });
}

}  // namespace culling_detail

void check_visibility_in(const kelvra_tasks::TaskPool& pool, CheckVisibilityScratch& scratch,
                         CheckVisibilityViewQuery& views, CheckVisibilityEntityQuery& entities,
                         const VisibleEntityRanges* ranges, PreviousVisibleEntities& previous_visible,
                         const CheckVisibilityBatchObserver* on_batch) {
  kelvra_ecs::EntityHashSet& previous = previous_visible.entities;
  const culling_detail::ColumnIds ids(entities);
  views.for_each([&](Entity view, Mut<VisibleEntities> visible_entities, const Frustum& frustum,
                     const RenderLayers* view_layers, const camera::Camera& camera, bool no_cpu_culling) {
    if (!camera.is_active) return;
    const RenderLayers& default_layers = RenderLayers::shared_default();
    const RenderLayers& view_mask = view_layers != nullptr ? *view_layers : default_layers;
    const bool frustum_tests = !no_cpu_culling;
    if (frustum_tests) culling_detail::prepare_spheres(scratch, entities, ids);
    // The batches mark the record's entities by index as they go; the set itself stays untouched
    // until the pass has finished.
    if (!previous.empty()) scratch.recorded.start(previous, entities.world().entities().total_count());
    const culling_detail::ViewPass pass{culling_detail::ViewPlanes(frustum),
                                        view,
                                        view_mask,
                                        view_mask.intersects(default_layers),
                                        frustum_tests,
                                        ranges,
                                        previous.empty() ? nullptr : &scratch.recorded,
                                        ids,
                                        scratch.spheres,
                                        entities.last_run(),
                                        entities.this_run(),
                                        on_batch};

    entities.par_iter().with_pool(pool).for_each_chunk_init(
        [&scratch, &pass] {
          return culling_detail::EntityBatch(scratch.per_thread.borrow_local_mut(), pass);
        },
        [](culling_detail::EntityBatch& batch, const kelvra_ecs::QueryChunk& chunk) { batch.visit(chunk); });
    if (frustum_tests) culling_detail::finish_spheres(scratch, entities, ids);

    VisibleEntities& lists = visible_entities.get_mut();
    lists.clear_all();
    // Every entity found visible leaves the record: all at once when that takes every entity in it.
    std::size_t recorded = 0;
    scratch.per_thread.for_each([&](VisibleEntityScratch& found) { recorded += found.recorded; });
    if (recorded != 0 && recorded == previous.size()) {
      kelvra_ecs::clear_keeping_room(previous);
    } else if (recorded != 0) {
      scratch.per_thread.for_each([&](VisibleEntityScratch& found) {
        for (const VisibleEntityScratch::Class& entry : found.classes) culling_detail::forget(previous, entry.entities);
        culling_detail::forget(previous, found.unclassified);
      });
    }
    scratch.per_thread.for_each([&](VisibleEntityScratch& found) {
      found.recorded = 0;
      found.unclassified.clear();
      for (VisibleEntityScratch::Class& entry : found.classes) {
        std::vector<Entity>& list = lists.get_mut(entry.class_id);
        list.insert(list.end(), entry.entities.begin(), entry.entities.end());
        entry.entities.clear();
      }
    });
  });
}

void check_visibility(kelvra_ecs::Local<CheckVisibilityScratch> scratch, CheckVisibilityViewQuery views,
                      CheckVisibilityEntityQuery entities,
                      std::optional<kelvra_ecs::Res<VisibleEntityRanges>> ranges,
                      kelvra_ecs::ResMut<PreviousVisibleEntities> previous_visible) {
  check_visibility_in(kelvra_tasks::ComputeTaskPool::get_or_init([] { return kelvra_tasks::TaskPool(); }),
                      *scratch, views, entities, ranges ? &ranges->get() : nullptr,
                      previous_visible.get_mut());
}

}  // namespace kelvra_camera::visibility
