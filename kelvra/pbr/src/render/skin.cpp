/*
 * Keeps the joint matrices of visible skins in one CPU array and uploads it for skinning.
 * extract_skins gives each changed visible skin a fresh run of slots, refreshes skins whose joints
 * moved and frees the runs of removed ones; prepare_skins then uploads the array. In SkinUniforms,
 * skin_infos maps a skin to its run, skins_by_joint maps a joint back to its skins, and
 * allocated_joint_count steers the choice of update path. These three have to change together,
 * which add_skin and remove_skin take care of.
 */
#include "kelvra_pbr/render/skin.hpp"

#include <kelvra_ecs/world/world.hpp>

#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

namespace kelvra_pbr::render::skin {

namespace {

using kelvra_ecs::Entity;
using kelvra_mesh::SkinnedMesh;
using kelvra_mesh::SkinnedMeshInverseBindposes;
using kelvra_render::MainEntity;
using kelvra_transform::GlobalTransform;

platform::gpu::BufferUsages joint_buffer_usage(bool uniform) {
  return (uniform ? platform::gpu::BufferUsages::UNIFORM : platform::gpu::BufferUsages::STORAGE) |
         platform::gpu::BufferUsages::COPY_DST;
}

kelvra_render::render_resource::Buffer create_joint_buffer(const kelvra_render::renderer::RenderDevice& device,
                                                           std::uint64_t size) {
  return or_panic(device.create_buffer({std::string(JOINT_BUFFER_LABEL), size,
                               joint_buffer_usage(skins_use_uniform_buffers(device)), false}));
}

// The borrowed main-world parameters one extraction works with.
struct Extraction {
  SkinUniforms& uniforms;
  AllSkinsQuery& skins;
  const kelvra_asset::Assets<SkinnedMeshInverseBindposes>& inverse_bindposes;
  JointsQuery& joints;
  // Skins the changed-skins query matched this frame: handled in full by the first phase.
  const kelvra_render::sync_world::MainEntityHashSet& changed;

  // Null means the joints query doesn't match the entity; add_skin and extract_joints_for_skin
  // react to that differently.
  [[nodiscard]] const GlobalTransform* joint_transform(Entity joint) const {
    auto found = joints.get(joint);
    return found ? &found->get() : nullptr;
  }

  // Undoes add_skin in full and does nothing for a skin without a run. The joint list comes from
  // the record, not the component, since the component may have changed or gone by now. A joint
  // listed twice works out: the first visit drops all its entries for this skin and the second
  // finds none.
  void remove_skin(MainEntity skin) {
    auto record = uniforms.skin_infos.find(skin);
    if (record == uniforms.skin_infos.end()) return;
    SkinUniformInfo info = std::move(record->second);
    uniforms.skin_infos.erase(record);
    uniforms.joint_slot_allocator.free(info.slot_allocation);
    for (Entity joint : info.joint_entities) {
      auto users = uniforms.skins_by_joint.find(MainEntity{joint});
      if (users == uniforms.skins_by_joint.end()) continue;
      auto& list = users->second;
      list.erase(std::remove(list.begin(), list.end(), skin), list.end());
      if (list.empty()) uniforms.skins_by_joint.erase(users);
    }
    uniforms.allocated_joint_count -= info.joint_entities.size();
  }

  void add_skin(Entity entity, const SkinnedMesh& skin) {
    const std::size_t joint_count = skin.joints.size();
    // A skin without joints has nothing to bind and takes no run.
    if (joint_count == 0) return;
    // Rounds up to whole units: if a unit held 4 slots, 5 joints would take (5 + 3) / 4 = 2. The
    // 64-bit sum and the check below keep a huge count from being cut short by the 32-bit cast.
    const std::uint64_t units = (std::uint64_t{joint_count} + JOINTS_PER_SLOT_UNIT - 1) / JOINTS_PER_SLOT_UNIT;
    std::optional<platform::base::RangeAllocation> allocation;
    if (units <= std::numeric_limits<std::uint32_t>::max()) {
      allocation = uniforms.joint_slot_allocator.allocate(static_cast<std::uint32_t>(units));
    }
    if (!allocation) {
      platform::log::error(LOG_TARGET, "Out of space for skin: {}. Tried to allocate space for {} joints.",
                           MainEntity{entity}, joint_count);
      return;
    }
    SkinUniformInfo info{*allocation, skin.joints};
    const std::size_t base = info.first_joint();
    std::vector<vecmath::Mat4>& staged = uniforms.staged_joint_matrices;
    // New slots start as identity; the loop below then writes each joint of this run, replacing
    // what an earlier owner left.
    if (staged.size() < base + joint_count) staged.resize(base + joint_count, vecmath::Mat4::IDENTITY);

    const SkinnedMeshInverseBindposes* poses = inverse_bindposes.get(skin.inverse_bindposes.id());
    const std::span<const vecmath::Mat4> matrices = poses ? poses->matrices() : std::span<const vecmath::Mat4>{};
    const MainEntity key{entity};
    for (std::size_t j = 0; j < joint_count; ++j) {
      const GlobalTransform* transform = j < matrices.size() ? joint_transform(skin.joints[j]) : nullptr;
      // The inverse bind pose takes a vertex from mesh space to joint space, then the joint's
      // transform takes it to the world. Identity stands in when the joint has no transform or the
      // bind poses are missing or too short, so no old matrix survives in the slot.
      staged[base + j] = transform ? transform->affine() * matrices[j] : vecmath::Mat4::IDENTITY;
      uniforms.skins_by_joint[MainEntity{skin.joints[j]}].push_back(key);
    }
    uniforms.allocated_joint_count += joint_count;
    uniforms.skin_infos.insert_or_assign(key, std::move(info));
  }

  // Refreshes an existing run in place. Skins in changed were already handled this frame, and
  // skins without a run have nothing to refresh. Unlike in add_skin, a joint without a transform
  // or bind pose keeps its earlier matrix.
  void extract_joints_for_skin(Entity entity, const SkinnedMesh& skin) {
    const MainEntity key{entity};
    if (changed.contains(key)) return;
    auto record = uniforms.skin_infos.find(key);
    if (record == uniforms.skin_infos.end()) return;
    const SkinnedMeshInverseBindposes* poses = inverse_bindposes.get(skin.inverse_bindposes.id());
    if (poses == nullptr) return;
    // The joints the run was made for: the component cannot have changed since without the skin
    // being re-added this frame.
    const SkinUniformInfo& info = record->second;
    const std::span<const vecmath::Mat4> matrices = poses->matrices();
    const std::size_t count = std::min(info.joint_entities.size(), matrices.size());
    vecmath::Mat4* slots = uniforms.staged_joint_matrices.data() + info.first_joint();
    for (std::size_t j = 0; j < count; ++j) {
      if (const GlobalTransform* transform = joint_transform(info.joint_entities[j])) {
        slots[j] = transform->affine() * matrices[j];
      }
    }
  }
};

}  // namespace

bool skins_use_uniform_buffers(const kelvra_render::renderer::RenderDevice& device) {
  // The static is set on the first call, so the first device decides for the rest of the process.
  // With zero storage buffers per stage, the joints have to go into uniform buffers.
  static const bool USE_UNIFORM_BUFFERS = device.limits().max_storage_buffers_per_shader_stage == 0;
  return USE_UNIFORM_BUFFERS;
}

// The allocator's records count free runs too: MAX_SKINS runs handed out plus the free remainder.
SkinUniforms::SkinUniforms(const kelvra_render::renderer::RenderDevice& device)
    : current_joint_buffer(create_joint_buffer(device, INITIAL_JOINT_BUFFER_BYTES)),
      previous_joint_buffer(create_joint_buffer(device, INITIAL_JOINT_BUFFER_BYTES)),
      joint_slot_allocator(JOINT_SLOT_UNITS, MAX_SKINS + 1) {}

SkinUniforms SkinUniforms::from_world(kelvra_ecs::World& world) {
  return SkinUniforms(world.resource<kelvra_render::renderer::RenderDevice>());
}

// Gives no value for a skin without a run, such as a hidden one, one without joints or one that
// found no space.
std::optional<std::uint32_t> SkinUniforms::skin_joint_offset(kelvra_render::MainEntity skin) const {
  auto record = skin_infos.find(skin);
  if (record == skin_infos.end()) return std::nullopt;
  return record->second.first_joint();
}

std::optional<std::uint32_t> SkinUniforms::skin_joint_byte_offset(kelvra_render::MainEntity skin) const {
  auto record = skin_infos.find(skin);
  if (record == skin_infos.end()) return std::nullopt;
  return record->second.byte_offset();
}

void extract_skins(kelvra_ecs::ResMut<SkinUniforms> uniforms_res, kelvra_render::Extract<AllSkinsQuery> skins,
                   kelvra_render::Extract<ChangedSkinsQuery> changed_skins,
                   kelvra_render::Extract<InverseBindposesAssets> inverse_bindposes,
                   kelvra_render::Extract<ChangedTransformsQuery> changed_transforms,
                   kelvra_render::Extract<JointsQuery> joints,
                   kelvra_render::Extract<kelvra_ecs::RemovedComponents<SkinnedMesh>> removed) {
  SkinUniforms& uniforms = *uniforms_res;
  // Filled by the first phase and read through extraction in the later ones, so that phase has to
  // run first.
  kelvra_render::sync_world::MainEntityHashSet changed;
  Extraction extraction{uniforms, skins.get(), *inverse_bindposes, joints.get(), changed};

  // Skins whose visibility, joints or bind poses changed: a fresh run with every joint computed.
  changed_skins->for_each(
      [&](Entity entity, const kelvra_camera::visibility::ViewVisibility& visibility, const SkinnedMesh& skin) {
        changed.insert(MainEntity{entity});
        extraction.remove_skin(MainEntity{entity});
        if (visibility.get()) extraction.add_skin(entity, skin);
      });

  // Moved joints. Many moved entities (joints or not) make one pass over all skins cheaper than
  // gathering the skins each of them touches.
  const auto threshold = static_cast<std::size_t>(static_cast<double>(uniforms.allocated_joint_count) * 0.25);
  std::size_t moved = 0;
  kelvra_render::sync_world::MainEntityHashSet dirty;
  bool full_pass = false;
  for (auto&& [entity, transform] : changed_transforms->iter()) {
    (void)transform;
    // With 100 allocated joints the threshold is 25, and the 26th moved entity switches to the
    // full pass. With fewer than 4 it is 0, so the first one does. What dirty holds by then goes
    // unused.
    if (++moved > threshold) {
      full_pass = true;
      break;
    }
    auto users = uniforms.skins_by_joint.find(MainEntity{entity});
    if (users != uniforms.skins_by_joint.end()) dirty.insert(users->second.begin(), users->second.end());
  }
  if (full_pass) {
    skins->for_each([&](Entity entity, const SkinnedMesh& skin) { extraction.extract_joints_for_skin(entity, skin); });
  } else {
    for (MainEntity skin : dirty) {
      auto found = skins->get(skin.entity);
      // A despawned skin can still be listed in dirty, because its run is freed only at the end.
      if (!found) continue;
      const auto& [entity, mesh] = *found;
      extraction.extract_joints_for_skin(entity, mesh);
    }
  }

  // Skins that lost `SkinnedMesh` or were despawned; one that got it back this frame is re-added
  // already.
  for (Entity entity : removed->read()) {
    if (!changed.contains(MainEntity{entity})) extraction.remove_skin(MainEntity{entity});
  }
}

void prepare_skins(kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                   kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                   kelvra_ecs::ResMut<SkinUniforms> uniforms_res) {
  SkinUniforms& uniforms = *uniforms_res;
  const std::vector<vecmath::Mat4>& staged = uniforms.staged_joint_matrices;
  if (staged.empty()) return;
  // Last frame's upload becomes the previous buffer, and the other one is overwritten below.
  std::swap(uniforms.current_joint_buffer, uniforms.previous_joint_buffer);

  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(staged.data()),
                                            staged.size() * JOINT_MATRIX_BYTES);
  const platform::gpu::Queue& gpu_queue = queue->value();
  // One window past the last slot, so that a window starting at any skin stays inside.
  const std::uint64_t needed = (staged.size() + SKIN_WINDOW_JOINTS) * JOINT_MATRIX_BYTES;
  std::uint64_t size = uniforms.current_joint_buffer.value().size();
  // Grows by half at a time, rounded up to a multiple of 4: 100 bytes becomes 152, then 228. A
  // size of zero would never grow, so the starting buffers must not be empty. Both are replaced,
  // which keeps them the same size across swaps.
  if (size < needed) {
    while (size < needed) size = (size + size / 2 + 3) / 4 * 4;
    uniforms.current_joint_buffer = create_joint_buffer(*device, size);
    uniforms.previous_joint_buffer = create_joint_buffer(*device, size);
    // Nothing older exists for the new previous buffer.
    gpu_queue.write_buffer(uniforms.previous_joint_buffer.value(), 0, bytes);
  }
  gpu_queue.write_buffer(uniforms.current_joint_buffer.value(), 0, bytes);
}

void no_automatic_skin_batching(kelvra_ecs::Commands commands, UnbatchedSkinsQuery skinned,
                                kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device) {
  // With storage buffers this system leaves skinned entities open to automatic batching.
  if (!skins_use_uniform_buffers(*device)) return;
  skinned.for_each([&](Entity entity) {
    commands.entity(entity).try_insert(kelvra_render::batching::NoAutomaticBatching{});
  });
}

}  // namespace kelvra_pbr::render::skin
