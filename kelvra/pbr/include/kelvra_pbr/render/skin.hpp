#pragma once

// Joint matrices on the GPU, module kelvra_pbr::render::skin.
//
// Every visible skin owns a contiguous run of joint slots in one pair of GPU buffers shared by all
// skins: this frame's matrices and the frame before's (for motion vectors). Runs are handed out in
// units of 4 joints (256 bytes), so a skin's first joint sits on a 256-byte boundary and can be
// bound as a 16384-byte uniform window where storage buffers are unavailable.
//
// `extract_skins` keeps a CPU copy of every slot in step with the main world: skins whose
// visibility, joint list or inverse bind poses changed get their run (re)allocated and all joints
// recomputed; otherwise only skins with a moved joint are refreshed, or all skins when many
// entities moved. `prepare_skins` swaps the buffers, grows them when the copy outgrew them, and
// uploads the copy in one write. `no_automatic_skin_batching` keeps skinned entities out of
// automatic batching in uniform mode, where each draw binds its own window.

#include <kelvra_asset/asset_changed.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/component/removed_components_param.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_render/batching/no_automatic_batching.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/render_resource/buffer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <platform/base/range_allocator.hpp>
#include <platform/base/small_vector.hpp>
#include <platform/vecmath/mat.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_pbr::render::skin {

inline constexpr std::string_view LOG_TARGET = "kelvra_pbr::render::skin";

// Joints per allocation unit: a unit is 256 bytes of joint matrices.
inline constexpr std::uint32_t JOINTS_PER_SLOT_UNIT = 4;
// Matrices a draw reaches through one uniform window.
inline constexpr std::uint32_t SKIN_WINDOW_JOINTS = 256;
inline constexpr std::uint64_t JOINT_MATRIX_BYTES = 64;
// Both buffers start as one window.
inline constexpr std::uint64_t INITIAL_JOINT_BUFFER_BYTES = SKIN_WINDOW_JOINTS * JOINT_MATRIX_BYTES;
// Allocation units of the slot allocator.
inline constexpr std::uint32_t JOINT_SLOT_UNITS = 1U << 30;
// Skins that can hold a run at once.
inline constexpr std::uint32_t MAX_SKINS = 1U << 17;
inline constexpr std::string_view JOINT_BUFFER_LABEL = "skin uniform buffer";

// Whether joints are bound as uniform windows: true when the device allows no storage buffers in
// shader stages. Decided by the first call of the process; later calls return that answer whatever
// device they pass.
[[nodiscard]] bool skins_use_uniform_buffers(const kelvra_render::renderer::RenderDevice& device);

// The run of one skin and the joints it was added with, in joint order.
struct SkinUniformInfo {
  platform::base::RangeAllocation slot_allocation;
  std::vector<kelvra_ecs::Entity> joint_entities;

  [[nodiscard]] std::uint32_t first_joint() const noexcept {
    return slot_allocation.offset * JOINTS_PER_SLOT_UNIT;
  }
  [[nodiscard]] std::uint32_t byte_offset() const noexcept {
    return slot_allocation.offset * static_cast<std::uint32_t>(JOINTS_PER_SLOT_UNIT * JOINT_MATRIX_BYTES);
  }
};

struct SkinUniforms {
  // Reads `RenderDevice` (aborting with the world's missing-resource message without one).
  [[nodiscard]] static SkinUniforms from_world(kelvra_ecs::World& world);
  explicit SkinUniforms(const kelvra_render::renderer::RenderDevice& device);

  // The CPU copy of every joint slot. Grows with identity matrices; never shrinks, and the slots of
  // a removed skin keep their last values.
  std::vector<vecmath::Mat4> staged_joint_matrices;
  kelvra_render::render_resource::Buffer current_joint_buffer;
  kelvra_render::render_resource::Buffer previous_joint_buffer;
  platform::base::RangeAllocator joint_slot_allocator;
  kelvra_render::sync_world::MainEntityHashMap<SkinUniformInfo> skin_infos;
  // Joint entity -> the skins using it, a skin once per occurrence of the joint in its list.
  kelvra_render::sync_world::MainEntityHashMap<platform::base::SmallVector<kelvra_render::MainEntity, 1>>
      skins_by_joint;
  // Joints of all skins in `skin_infos`.
  std::size_t allocated_joint_count = 0;

  // The skin's first joint slot, none without a run.
  [[nodiscard]] std::optional<std::uint32_t> skin_joint_offset(kelvra_render::MainEntity skin) const;
  // The byte offset of the skin's first joint, none without a run.
  [[nodiscard]] std::optional<std::uint32_t> skin_joint_byte_offset(kelvra_render::MainEntity skin) const;
  // The skins holding a run, in no particular order.
  class SkinnedEntities;
  [[nodiscard]] SkinnedEntities skinned_entities() const noexcept;
};

// The keys of `skin_infos`, iterated in place.
class SkinUniforms::SkinnedEntities {
 public:
  using Map = kelvra_render::sync_world::MainEntityHashMap<SkinUniformInfo>;

  class Iterator {
   public:
    using value_type = kelvra_render::MainEntity;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    explicit Iterator(Map::const_iterator at) noexcept : at_(at) {}
    [[nodiscard]] kelvra_render::MainEntity operator*() const noexcept { return at_->first; }
    Iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    Iterator operator++(int) noexcept {
      Iterator old = *this;
      ++at_;
      return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.at_ == b.at_; }

   private:
    Map::const_iterator at_{};
  };

  explicit SkinnedEntities(const Map& map) noexcept : map_(&map) {}
  [[nodiscard]] Iterator begin() const noexcept { return Iterator(map_->begin()); }
  [[nodiscard]] Iterator end() const noexcept { return Iterator(map_->end()); }
  [[nodiscard]] std::size_t size() const noexcept { return map_->size(); }

 private:
  const Map* map_;
};

inline SkinUniforms::SkinnedEntities SkinUniforms::skinned_entities() const noexcept {
  return SkinnedEntities(skin_infos);
}

using AllSkinsQuery = kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_mesh::SkinnedMesh&>>;
using ChangedSkinsQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_camera::visibility::ViewVisibility&, const kelvra_mesh::SkinnedMesh&>,
    kelvra_ecs::Or<kelvra_ecs::Changed<kelvra_camera::visibility::ViewVisibility>,
                   kelvra_ecs::Changed<kelvra_mesh::SkinnedMesh>, kelvra_asset::AssetChanged<kelvra_mesh::SkinnedMesh>>>;
using InverseBindposesAssets = kelvra_ecs::Res<kelvra_asset::Assets<kelvra_mesh::SkinnedMeshInverseBindposes>>;
using ChangedTransformsQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_transform::GlobalTransform&>,
                      kelvra_ecs::Changed<kelvra_transform::GlobalTransform>>;
using JointsQuery = kelvra_ecs::Query<const kelvra_transform::GlobalTransform&>;

// Brings the CPU copy in step with the main world: (re)adds changed skins, refreshes the joints of
// moved skins, and drops the runs of skins that lost `SkinnedMesh` or were despawned.
void extract_skins(kelvra_ecs::ResMut<SkinUniforms> uniforms, kelvra_render::Extract<AllSkinsQuery> skins,
                   kelvra_render::Extract<ChangedSkinsQuery> changed_skins,
                   kelvra_render::Extract<InverseBindposesAssets> inverse_bindposes,
                   kelvra_render::Extract<ChangedTransformsQuery> changed_transforms,
                   kelvra_render::Extract<JointsQuery> joints,
                   kelvra_render::Extract<kelvra_ecs::RemovedComponents<kelvra_mesh::SkinnedMesh>> removed);

// With anything staged: swaps the buffers, grows both when the copy plus one window does not fit,
// and uploads the copy (into the new previous buffer too after growing, which has nothing older).
void prepare_skins(kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                   kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                   kelvra_ecs::ResMut<SkinUniforms> uniforms);

using UnbatchedSkinsQuery =
    kelvra_ecs::Query<kelvra_ecs::Entity, std::tuple<kelvra_ecs::With<kelvra_mesh::SkinnedMesh>,
                                                     kelvra_ecs::Without<kelvra_render::batching::NoAutomaticBatching>>>;

// In uniform mode, marks every skinned entity `NoAutomaticBatching`; an entity gone when the
// command applies is left. In storage mode skins stay batchable and nothing happens.
void no_automatic_skin_batching(kelvra_ecs::Commands commands, UnbatchedSkinsQuery skinned,
                                kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device);

}  // namespace kelvra_pbr::render::skin
