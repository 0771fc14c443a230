/*
 * Carries Modified asset events over to the components that use the mesh, by flagging as changed
 * each Mesh3d whose handle has a modified id. The ids are gathered into a set first, then one pass
 * over the components tests them in a way chosen by the size of the set.
 */
#include "kelvra_mesh/mesh_plugin.hpp"

#include <kelvra_asset/id.hpp>

#include <platform/base/hash.hpp>

#include <algorithm>
#include <array>
#include <cstddef>

namespace kelvra_mesh {

namespace mark_meshes {
namespace {

// Up to this many modified meshes are compared one by one; a hash lookup costs more than a few
// comparisons of ids.
constexpr std::size_t LINEAR_LIMIT = 4;

}  // namespace
}  // namespace mark_meshes

void mark_3d_meshes_as_changed_if_their_assets_changed(
    kelvra_ecs::Query<kelvra_ecs::Mut<Mesh3d>> meshes,
    kelvra_ecs::MessageReader<kelvra_asset::AssetEvent<Mesh>> events) {
  // Several events for one mesh collapse into a single id here.
  platform::base::HashSet<kelvra_asset::AssetId<Mesh>> modified;
  for (const kelvra_asset::AssetEvent<Mesh>& event : events.read()) {
    if (event.kind == kelvra_asset::AssetEventKind::Modified) modified.insert(event.id);
  }
  if (modified.empty()) return;

  if (modified.size() == 1) {
    const kelvra_asset::AssetId<Mesh> only = *modified.begin();
    meshes.for_each([&](kelvra_ecs::Mut<Mesh3d> mesh) {
      if (mesh.get().handle.id() == only) mesh.set_changed();
    });
    return;
  }
  if (modified.size() <= mark_meshes::LINEAR_LIMIT) {
    // With 3 modified ids, `last` points at slot 3 and the search covers slots 0 to 2. The default
    // id left in slot 3 must stay outside the search.
    std::array<kelvra_asset::AssetId<Mesh>, mark_meshes::LINEAR_LIMIT> few{};
    const auto last = std::copy(modified.begin(), modified.end(), few.begin());
    meshes.for_each([&](kelvra_ecs::Mut<Mesh3d> mesh) {
      const kelvra_asset::AssetId<Mesh> id = mesh.get().handle.id();
      if (std::find(few.begin(), last, id) != last) mesh.set_changed();
    });
    return;
  }
  meshes.for_each([&](kelvra_ecs::Mut<Mesh3d> mesh) {
    if (modified.contains(mesh.get().handle.id())) mesh.set_changed();
  });
}

}  // namespace kelvra_mesh
