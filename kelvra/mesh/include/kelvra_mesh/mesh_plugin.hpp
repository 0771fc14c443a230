#pragma once

// The plugin of the mesh subsystem and the system it schedules.

#include "kelvra_mesh/components.hpp"

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query_param.hpp>

namespace kelvra_mesh {

class Mesh;

// A `Mesh3d` keeps its handle when the mesh behind it is edited, so change detection on the
// component alone misses the edit. Run after the frame's asset events are sent, this marks every
// `Mesh3d` whose mesh was modified as changed (its value untouched), so systems filtering on a
// changed `Mesh3d` see those entities too. Events of the other kinds are read and ignored; a run
// without a modified mesh visits no entity.
void mark_3d_meshes_as_changed_if_their_assets_changed(
    kelvra_ecs::Query<kelvra_ecs::Mut<Mesh3d>> meshes,
    kelvra_ecs::MessageReader<kelvra_asset::AssetEvent<Mesh>> events);

// The plugin of the mesh subsystem, "kelvra_mesh::MeshPlugin", unique. Its build registers the
// asset types `Mesh` and `SkinnedMeshInverseBindposes`, then the reflection of the `Mesh` asset,
// then adds the marking system above to `PostUpdate`, after `AssetEventSystems`. Needs the asset
// plugin built first. The mesh components reach the type registry through start-up registration.
struct MeshPlugin : kelvra_app::PluginBase<MeshPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_mesh
