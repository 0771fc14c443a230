#pragma once

// The per-frame visibility systems of PostUpdate, module kelvra_camera::visibility:
//
//   calculate_bounds                      gives 3D mesh entities their model-space `Aabb` once their
//                                         mesh is loaded;
//   reset_view_visibility                 records the entities that ended last frame visible;
//   check_visibility                      culls every entity against every active view, in parallel
//                                         batches, and fills the views' `VisibleEntities`;
//   mark_newly_hidden_entities_invisible  turns off the recorded entities that no view claimed.
//
// Together they write `ViewVisibility` only on the frames where it flips.

#include "kelvra_camera/camera/camera.hpp"
#include "kelvra_camera/primitives/aabb.hpp"
#include "kelvra_camera/primitives/frustum.hpp"
#include "kelvra_camera/visibility/range.hpp"
#include "kelvra_camera/visibility/render_layers.hpp"
#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_tasks/parallel.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

namespace kelvra_camera::visibility {

// What one thread found visible during one view's entity pass, by class. Between views every list
// is empty; the classes and the lists' storage stay for the next view and frame. Each thread's
// scratch has cache lines of its own: the batches of different threads append to theirs at once.
struct alignas(64) VisibleEntityScratch {
  struct Class {
    kelvra_ecs::TypeId class_id;
    std::vector<kelvra_ecs::Entity> entities;
  };

  std::vector<Class> classes;
  // Entities that passed with an empty `VisibilityClass`: listed under no class, but still taken
  // out of `PreviousVisibleEntities` at the merge so that they stay visible.
  std::vector<kelvra_ecs::Entity> unclassified;
  // How many of the entities found visible `PreviousVisibleEntities` holds.
  std::size_t recorded = 0;
  // The entities a batch found visible before the record's index was complete, looked up at the
  // batch's end; empty between batches.
  std::vector<kelvra_ecs::Entity> unchecked;

  // The list of a class, added empty the first time the class is met.
  [[nodiscard]] std::vector<kelvra_ecs::Entity>& list(kelvra_ecs::TypeId class_id);

 private:
  // Most entities carry one class and neighbours share it: the last list found is tried first.
  std::size_t last_ = 0;
};

// The world-space bounding spheres of the boxes in one table's rows, column by column so that four
// rows are tested at once. A row's sphere is made again only when its entity is not the one it was
// made for, or its `GlobalTransform` or `Aabb` changed since `made`; a static frame reads these
// columns in place of the transforms and boxes.
struct RowSpheres {
  // The entity each row's sphere belongs to; `PLACEHOLDER` for none.
  std::vector<kelvra_ecs::Entity> entities;
  // The centre and the radius. The radius has its sign bit set when the box test cannot be skipped
  // for a centre inside the view (a negative or NaN half extent).
  std::vector<float> x;
  std::vector<float> y;
  std::vector<float> z;
  std::vector<float> radius;
  // The run tick of the last pass that brought every row up to date, when `current` is set, and
  // the table's count of row releases then.
  kelvra_ecs::Tick made;
  std::uint64_t releases = 0;
  bool current = false;
  // Set for one pass: the rows may be checked against `made`; otherwise every row is made again.
  bool trusted = false;
  // For one pass: the rows before this one hold the entities they held at `made`.
  std::size_t same_rows = 0;
};

// The entities of `PreviousVisibleEntities` by index, for one view's pass. The batches ask it whether
// an entity found visible is recorded: one compare in memory that follows the rows' order, where
// asking the set itself would probe its slots at random in lines another core has just written.
// The batches also make it, between their blocks of rows: each in turn marks the entities of the
// next few thousand slots of the set until every slot is taken, so that the marking is shared by
// the threads of the pass instead of holding up the pass's start on the view's thread. It never
// answers yes for an entity the set lacks; for one of two recorded entities that share an index (one
// of them despawned) it may answer no, which only costs the pass its shortcut of emptying the whole
// record at once.
class RecordedEntityIndex {
 public:
  // Readies the index for a pass over `set`, with nothing marked yet; on the view's thread, before
  // the pass. Only entities of index below `bound` can be found visible (the world's count of
  // entity indices); the set must stay unchanged until the pass has finished.
  void start(const kelvra_ecs::EntityHashSet& set, std::size_t bound);

  // Marks the entities of the next part of the set that no thread has taken; false when every
  // part was taken already. From the pass's threads, concurrently.
  bool mark_next_part() noexcept;
  // Marks every part not taken yet, then waits until the parts other threads took are marked.
  void finish() noexcept;
  // Whether every part is marked; `contains` may be asked from then on.
  [[nodiscard]] bool complete() const noexcept { return marked_.load(std::memory_order_acquire) == parts_; }

  [[nodiscard]] bool contains(kelvra_ecs::Entity entity) const noexcept {
    const std::uint32_t index = entity.index();
    return index < marks_.size() && marks_[index] == mark_of(entity);
  }

 private:
  // About 1,600 entities of a set at its usual load: a few microseconds of marking.
  static constexpr std::size_t SLOTS_PER_PART = 2048;

  [[nodiscard]] std::uint64_t mark_of(kelvra_ecs::Entity entity) const noexcept {
    return std::uint64_t{pass_} << 32 | entity.generation.value;
  }

  // By entity index: the number of the pass that marked the index in the high half and the
  // generation of the recorded entity in the low half; 0 for an index no pass has marked. A pass
  // needs no clearing: the next one marks with a number of its own.
  std::vector<std::uint64_t> marks_;
  std::uint32_t pass_ = 0;
  const kelvra_ecs::EntityHashSet* set_ = nullptr;
  std::size_t parts_ = 0;
  // The parts taken and the parts marked, on a cache line of their own (nothing follows them).
  alignas(64) std::atomic<std::size_t> taken_{0};
  std::atomic<std::size_t> marked_{0};
};

// The state `check_visibility` keeps between runs.
struct CheckVisibilityScratch {
  // One per thread that has run part of a pass.
  kelvra_tasks::Parallel<VisibleEntityScratch> per_thread;
  // By table id.
  std::vector<RowSpheres> spheres;
  // The record as it stands before the current view's pass.
  RecordedEntityIndex recorded;
};

using CalculateBoundsQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_mesh::Mesh3d&>,
    std::tuple<kelvra_ecs::Without<primitives::Aabb>, kelvra_ecs::Without<NoFrustumCulling>>>;

using ResetViewVisibilityQuery = kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const ViewVisibility&>>;

using CheckVisibilityViewQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Mut<VisibleEntities>,
                                 const primitives::Frustum&, kelvra_ecs::Option<const RenderLayers&>,
                                 const camera::Camera&, kelvra_ecs::Has<NoCpuCulling>>>;

using CheckVisibilityEntityQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const InheritedVisibility&, kelvra_ecs::Mut<ViewVisibility>,
               const VisibilityClass&, kelvra_ecs::Option<const RenderLayers&>,
               kelvra_ecs::Option<const primitives::Aabb&>, const kelvra_transform::GlobalTransform&,
               kelvra_ecs::Has<NoFrustumCulling>, kelvra_ecs::Has<VisibilityRange>>>;

using NewlyHiddenQuery = kelvra_ecs::Query<kelvra_ecs::Mut<ViewVisibility>>;

// The model-space box of the mesh's positions; none when the mesh has no positions, holds them in
// another format than three floats per vertex, or has no vertex.
[[nodiscard]] std::optional<primitives::Aabb> mesh_positions_aabb(const kelvra_mesh::Mesh& mesh) noexcept;

// Queues the insertion of an `Aabb` for every 3D mesh entity that has none (and no
// `NoFrustumCulling`) once its mesh is present; entities whose mesh is missing or gives no box are
// tried again next frame.
void calculate_bounds(kelvra_ecs::Commands commands,
                      kelvra_ecs::Res<kelvra_asset::Assets<kelvra_mesh::Mesh>> meshes,
                      CalculateBoundsQuery entities);

// Replaces the record with every entity whose `ViewVisibility` is true. Writes no `ViewVisibility`.
void reset_view_visibility(ResetViewVisibilityQuery entities,
                           kelvra_ecs::ResMut<PreviousVisibleEntities> previous_visible);

// Culls every entity against each active view in turn (see check_visibility_in), on the compute
// task pool.
void check_visibility(kelvra_ecs::Local<CheckVisibilityScratch> scratch, CheckVisibilityViewQuery views,
                      CheckVisibilityEntityQuery entities,
                      std::optional<kelvra_ecs::Res<VisibleEntityRanges>> ranges,
                      kelvra_ecs::ResMut<PreviousVisibleEntities> previous_visible);

// Called once per batch of an entity pass with the number of entities the batch visited; from the
// pool's threads, concurrently.
using CheckVisibilityBatchObserver = std::function<void(std::size_t)>;

// The body of check_visibility on a given pool. For each view whose camera is active: every entity
// with `InheritedVisibility` true whose render layers meet the view's, that is in range of the view
// when it has a `VisibilityRange` and a range table exists, and whose box is not outside one of the
// view's first five half-spaces (skipped for `NoFrustumCulling`, a view with `NoCpuCulling`, or no
// `Aabb`), turns `ViewVisibility` on (written only when off) and is listed in the view's
// `VisibleEntities` under each of its classes, leaving `PreviousVisibleEntities`. An inactive view
// keeps its lists. `ranges` is null when the range table does not exist.
void check_visibility_in(const kelvra_tasks::TaskPool& pool, CheckVisibilityScratch& scratch,
                         CheckVisibilityViewQuery& views, CheckVisibilityEntityQuery& entities,
                         const VisibleEntityRanges* ranges, PreviousVisibleEntities& previous_visible,
                         const CheckVisibilityBatchObserver* on_batch = nullptr);

// Empties the record and turns off the `ViewVisibility` of every recorded entity that still has one.
void mark_newly_hidden_entities_invisible(NewlyHiddenQuery entities,
                                          kelvra_ecs::ResMut<PreviousVisibleEntities> previous_visible);

}  // namespace kelvra_camera::visibility
