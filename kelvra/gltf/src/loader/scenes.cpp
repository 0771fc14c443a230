#include "kelvra_gltf/loader/scenes.hpp"

#include <kelvra_animation/animation_target.hpp>
#include <kelvra_animation/animation_target_id.hpp>
#include <kelvra_animation/player.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_camera/primitives/aabb.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/bundle/bundle.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_gltf/assets/extras.hpp>
#include <kelvra_gltf/label.hpp>
#include <kelvra_gltf/loader/cameras_lights.hpp>
#include <kelvra_gltf/loader/gltf_ext.hpp>
#include <kelvra_gltf/loader/import_cost.hpp>
#include <kelvra_gltf/loader/material.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/morph.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_scene/scene.hpp>
#include <platform/base/hash.hpp>
#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace kelvra_gltf::loader {

namespace {

namespace gltf = platform::gltf;
using kelvra_asset::LoadContext;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_transform::Transform;
using platform::base::Expected;
using platform::base::Unexpected;

// The animation context a node passes to its children: the player entity of the animated hierarchy
// and the hasher of the names from its root down to the node. Shared by the pending children of one
// node; the last child to be entered takes it over instead of copying it.
struct SceneAnimationContext {
  Entity player;
  kelvra_animation::AnimationTargetIdHasher hasher;
};

// One step of the walk: entering a node below `entity` (its parent) with the parent's world
// transform and animation context, or finishing the node whose entity is `entity` once everything
// below it was built (its morph weights are inserted then).
struct SceneWalkStep {
  bool enter = true;
  gltf::Index node = 0;
  Entity entity;
  Transform parent_world;
  std::shared_ptr<SceneAnimationContext> animation;
  std::optional<std::vector<float>> morph_weights;

  static SceneWalkStep entering(gltf::Index node, Entity parent, const Transform& parent_world,
                                std::shared_ptr<SceneAnimationContext> animation) {
    SceneWalkStep step;
    step.node = node;
    step.entity = parent;
    step.parent_world = parent_world;
    step.animation = std::move(animation);
    return step;
  }
  static SceneWalkStep finishing(gltf::Index node, Entity entity, std::optional<std::vector<float>> morph_weights) {
    SceneWalkStep step;
    step.enter = false;
    step.node = node;
    step.entity = entity;
    step.morph_weights = std::move(morph_weights);
    return step;
  }
};

// The budget's refusal while scene `scene` was spawning node `node`.
GltfError scene_budget_error(std::size_t scene, gltf::Index node, const gltf::ByteBudget& budget) {
  return refusal_error(budget,
                       fmt::format("the entities, names and extras of scene {} (at node {})", scene, node));
}

std::uint64_t text_bytes(const std::optional<std::string>& text) { return text ? text->size() : 0; }

// An odd number of scale components with the sign bit set (a negative zero counts) mirrors.
bool is_scale_inverted(const vecmath::Vec3& scale) {
  return (std::signbit(scale.x) != std::signbit(scale.y)) != std::signbit(scale.z);
}

// The local box of a primitive from its POSITION accessor's bounds, mirrored with the coordinates
// when they are converted; none when the accessor gives no three-component bounds.
std::optional<kelvra_camera::primitives::Aabb> primitive_aabb(const gltf::Document& document,
                                                               const gltf::Primitive& primitive, bool convert) {
  for (const gltf::Attribute& attribute : primitive.attributes) {
    if (attribute.semantic != "POSITION") continue;
    if (attribute.accessor >= document.accessors.size()) return std::nullopt;
    const gltf::Accessor& accessor = document.accessors[attribute.accessor];
    if (accessor.min.size() < 3 || accessor.max.size() < 3) return std::nullopt;
    vecmath::Vec3 lo{static_cast<float>(accessor.min[0]), static_cast<float>(accessor.min[1]),
                     static_cast<float>(accessor.min[2])};
    vecmath::Vec3 hi{static_cast<float>(accessor.max[0]), static_cast<float>(accessor.max[1]),
                     static_cast<float>(accessor.max[2])};
    if (convert) {
      lo.x = -lo.x;
      lo.z = -lo.z;
      hi.x = -hi.x;
      hi.z = -hi.z;
    }
    const vecmath::Vec3 low{std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::min(lo.z, hi.z)};
    const vecmath::Vec3 high{std::max(lo.x, hi.x), std::max(lo.y, hi.y), std::max(lo.z, hi.z)};
    kelvra_camera::primitives::Aabb box;
    box.center = vecmath::Vec3A((low.x + high.x) * 0.5F, (low.y + high.y) * 0.5F, (low.z + high.z) * 0.5F);
    box.half_extents = vecmath::Vec3A((high.x - low.x) * 0.5F, (high.y - low.y) * 0.5F, (high.z - low.z) * 0.5F);
    return box;
  }
  return std::nullopt;
}

// Builds the world of one scene.
class SceneWorldBuilder {
 public:
  SceneWorldBuilder(const SceneStepInputs& inputs, LoadContext& file_context, LoadContext& scene_context,
                    World& world, gltf::ByteBudget& budget, std::size_t scene, bool& active_camera_taken)
      : inputs_(inputs),
        document_(inputs.document),
        file_context_(file_context),
        scene_context_(scene_context),
        world_(world),
        budget_(budget),
        scene_(scene),
        active_camera_taken_(active_camera_taken) {}

  // Builds root node `root` and everything below it under the scene's root entity.
  Expected<void, GltfError> build_root(gltf::Index root, Entity root_entity) {
    std::vector<SceneWalkStep> steps;
    steps.push_back(SceneWalkStep::entering(root, root_entity, Transform{}, nullptr));
    // Once a node fails, nothing more is entered: its later siblings and those of every ancestor
    // are dropped, but the ancestors still finish, and a failure there replaces the error.
    std::optional<GltfError> failure;
    while (!steps.empty()) {
      SceneWalkStep step = std::move(steps.back());
      steps.pop_back();
      if (step.enter) {
        if (failure) continue;
        if (auto entered = enter(std::move(step), steps); !entered) failure = std::move(entered).error();
      } else if (auto finished = finish(std::move(step)); !finished) {
        failure = std::move(finished).error();
      }
    }
    if (failure) return Unexpected(std::move(*failure));
    return {};
  }

  [[nodiscard]] const Entity* node_entity(gltf::Index node) const {
    auto found = node_entities_.find(node);
    return found == node_entities_.end() ? nullptr : &found->second;
  }

  // `SkinnedMesh` on every primitive entity of a skinned node.
  Expected<void, GltfError> add_skins() {
    platform::base::HashMap<gltf::Index, std::optional<std::vector<Entity>>> joints_by_skin;
    for (const auto& [entity, skin, node] : skinned_) {
      auto [slot, made] = joints_by_skin.try_emplace(skin);
      if (made) slot->second = skin_joints(skin);
      if (!slot->second || skin >= inputs_.inverse_bindposes.size()) continue;
      if (!budget_.charge(slot->second->size(), sizeof(Entity)))
        return Unexpected(scene_budget_error(scene_, node, budget_));
      world_.entity_mut(entity).insert(kelvra_mesh::SkinnedMesh{inputs_.inverse_bindposes[skin], *slot->second});
    }
    return {};
  }

 private:
  bool charge(std::uint64_t bytes) { return budget_.charge(bytes, 1); }

  // The joints' entities in joint order; none, with a warning, when the scene does not reach one.
  std::optional<std::vector<Entity>> skin_joints(gltf::Index skin_index) {
    const gltf::Skin& skin = document_.skins[skin_index];
    std::vector<Entity> joints;
    joints.reserve(skin.joints.size());
    for (gltf::Index joint : skin.joints) {
      const Entity* entity = node_entity(joint);
      if (!entity) {
        platform::log::warn(
            "kelvra_gltf::loader",
            "The glTF skin {} has joint node {}, which scene {} does not reach: its meshes there are "
            "not skinned",
            platform::log::escaped(skin.name ? *skin.name : std::to_string(skin_index)), joint, scene_);
        return std::nullopt;
      }
      joints.push_back(*entity);
    }
    return joints;
  }

  Expected<void, GltfError> enter(SceneWalkStep step, std::vector<SceneWalkStep>& steps) {
    const gltf::Node& node = document_.nodes[step.node];
    const Transform local = gltf_ext::node_transform(node, inputs_.convert_coordinates);
    const Transform world = step.parent_world * local;
    const bool inverted = is_scale_inverted(world.scale);
    kelvra_ecs::Name name = gltf_ext::node_name(node, step.node);
    if (!charge(SCENE_ENTITY_BYTES + name.as_str().size() + text_bytes(node.extras)))
      return Unexpected(scene_budget_error(scene_, step.node, budget_));

    // One spawn for the transform, visibility, parent, name and animation target (in this order):
    // the entity moves between tables once, not once per component.
    std::shared_ptr<SceneAnimationContext> animation = std::move(step.animation);
    const bool starts_animation = !animation && inputs_.animation_roots.contains(step.node);
    if (animation) {
      // Siblings still to come share the parent's context: this node hashes on from a copy.
      if (animation.use_count() > 1) animation = std::make_shared<SceneAnimationContext>(*animation);
      animation->hasher.push(name.as_str());
    }
    auto spawn = [&](auto&&... more) {
      return world_
          .spawn(kelvra_ecs::bundle(local, kelvra_camera::visibility::Visibility{}, kelvra_ecs::ChildOf(step.entity),
                                    std::move(name), std::move(more)...))
          .id();
    };
    Entity entity;
    if (animation) {
      entity = spawn(kelvra_animation::AnimationTarget{animation->hasher.finish(), animation->player});
    } else if (starts_animation) {
      // The player is this node's own entity, known once it is spawned.
      kelvra_animation::AnimationTargetIdHasher hasher;
      hasher.push(name.as_str());
      const kelvra_animation::AnimationTargetId id = hasher.finish();
      entity = spawn();
      animation = std::make_shared<SceneAnimationContext>(SceneAnimationContext{entity, std::move(hasher)});
      world_.entity_mut(entity).insert(kelvra_animation::AnimationTarget{id, entity});
    } else {
      entity = spawn();
    }
    if (node.extras) world_.entity_mut(entity).insert(assets::GltfExtras{*node.extras});
    if (inputs_.settings.load_cameras && node.camera && *node.camera < document_.cameras.size()) {
      if (!charge(SCENE_ENTITY_BYTES)) return Unexpected(scene_budget_error(scene_, step.node, budget_));
      insert_camera(world_, entity, document_.cameras[*node.camera], local, active_camera_taken_);
    }
    node_entities_.insert_or_assign(step.node, entity);

    // The children: primitives, the light, then the child nodes.
    std::optional<std::vector<float>> morph_weights;
    std::optional<GltfError> failure;
    if (!inputs_.settings.load_meshes.is_empty() && node.mesh && *node.mesh < document_.meshes.size()) {
      const gltf::Mesh& mesh = document_.meshes[*node.mesh];
      for (std::size_t p = 0; p < mesh.primitives.size() && !failure; ++p) {
        if (auto spawned = spawn_primitive(step.node, entity, *node.mesh, p, inverted, morph_weights); !spawned)
          failure = std::move(spawned).error();
      }
    }
    if (!failure && inputs_.settings.load_lights && node.light && *node.light < document_.lights.size()) {
      const gltf::Light& light = document_.lights[*node.light];
      if (charge(SCENE_ENTITY_BYTES + text_bytes(light.name) + text_bytes(light.extras))) {
        spawn_light(world_, entity, light);
      } else {
        failure = scene_budget_error(scene_, step.node, budget_);
      }
    }
    steps.push_back(SceneWalkStep::finishing(step.node, entity, std::move(morph_weights)));
    if (failure) return Unexpected(std::move(*failure));

    const std::size_t children = static_cast<std::size_t>(std::count_if(
        node.children.begin(), node.children.end(), [&](gltf::Index c) { return c < document_.nodes.size(); }));
    // A context shared by several pending children is held until the last of them is entered.
    if (animation && children > 1 && !charge(sizeof(SceneAnimationContext)))
      return Unexpected(scene_budget_error(scene_, step.node, budget_));
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
      if (*child >= document_.nodes.size()) continue;
      steps.push_back(SceneWalkStep::entering(*child, entity, world, animation));
    }
    return {};
  }

  // The node's morph weights, from the weights of its first primitive with morph targets.
  Expected<void, GltfError> finish(SceneWalkStep step) {
    const gltf::Node& node = document_.nodes[step.node];
    if (inputs_.settings.load_meshes.is_empty() || !node.mesh || *node.mesh >= document_.meshes.size() ||
        !step.morph_weights)
      return {};
    const gltf::Mesh& mesh = document_.meshes[*node.mesh];
    std::optional<kelvra_asset::Handle<kelvra_mesh::Mesh>> first_mesh;
    if (!mesh.primitives.empty()) {
      first_mesh = scene_context_.get_label_handle<kelvra_mesh::Mesh>(
          GltfAssetLabel(GltfAssetLabel::Primitive{*node.mesh, 0}).to_string());
    }
    auto weights = kelvra_mesh::MorphWeights::make(std::move(*step.morph_weights), std::move(first_mesh));
    if (!weights) return Unexpected(GltfError(GltfError::MorphTarget{weights.error()}));
    world_.entity_mut(step.entity).insert(std::move(*weights));
    return {};
  }

  Expected<void, GltfError> spawn_primitive(gltf::Index node_index, Entity node_entity, gltf::Index mesh_index,
                                            std::size_t p, bool inverted,
                                            std::optional<std::vector<float>>& morph_weights) {
    const gltf::Node& node = document_.nodes[node_index];
    const gltf::Mesh& mesh = document_.meshes[mesh_index];
    const gltf::Primitive& primitive = mesh.primitives[p];
    // A primitive the mesh step left out (its indices could not be read) has no entity.
    if (const auto* left_out = inputs_.left_out_primitives;
        left_out != nullptr &&
        std::find(left_out->begin(), left_out->end(), std::pair<std::size_t, std::size_t>(mesh_index, p)) !=
            left_out->end()) {
      return {};
    }
    const gltf::Material* material = primitive.material && *primitive.material < document_.materials.size()
                                         ? &document_.materials[*primitive.material]
                                         : nullptr;
    std::string name = primitive_name(mesh, material);
    std::uint64_t bytes = SCENE_ENTITY_BYTES + name.size() + text_bytes(primitive.extras) + text_bytes(mesh.extras) +
                          2 * text_bytes(mesh.name);
    if (material) bytes += text_bytes(material->extras) + text_bytes(material->name);
    if (!primitive.targets.empty()) {
      bytes += 2 * sizeof(float) * (mesh.weights.empty() ? primitive.targets.size() : mesh.weights.size());
    }
    if (!charge(bytes)) return Unexpected(scene_budget_error(scene_, node_index, budget_));

    std::optional<kelvra_asset::Handle<StandardMaterial>> material_handle =
        this->material_handle(material ? primitive.material : std::nullopt, inverted);
    if (!material_handle) return Unexpected(scene_budget_error(scene_, node_index, budget_));
    kelvra_mesh::Mesh3d mesh3d{scene_context_.get_label_handle<kelvra_mesh::Mesh>(
        GltfAssetLabel(GltfAssetLabel::Primitive{mesh_index, p}).to_string())};
    const Entity entity =
        world_
            .spawn(kelvra_ecs::bundle(
                std::move(mesh3d),
                kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>{std::move(*material_handle)},
                kelvra_ecs::ChildOf(node_entity)))
            .id();
    kelvra_ecs::EntityWorldMut out = world_.entity_mut(entity);
    if (!primitive.targets.empty()) {
      std::vector<float> weights =
          mesh.weights.empty() ? std::vector<float>(primitive.targets.size(), 0.0F) : mesh.weights;
      if (!morph_weights) morph_weights = weights;
      auto mesh_weights = kelvra_mesh::MeshMorphWeights::make(std::move(weights));
      if (!mesh_weights) return Unexpected(GltfError(GltfError::MorphTarget{mesh_weights.error()}));
      out.insert(std::move(*mesh_weights));
    }
    if (auto box = primitive_aabb(document_, primitive, inputs_.convert_coordinates)) out.insert(*box);
    if (primitive.extras) out.insert(assets::GltfExtras{*primitive.extras});
    if (mesh.extras) out.insert(assets::GltfMeshExtras{*mesh.extras});
    if (material && material->extras) out.insert(assets::GltfMaterialExtras{*material->extras});
    if (mesh.name) out.insert(assets::GltfMeshName{*mesh.name});
    if (material && material->name) out.insert(assets::GltfMaterialName{*material->name});
    out.insert(kelvra_ecs::Name(std::move(name)));
    if (node.skin && *node.skin < document_.skins.size()) skinned_.emplace_back(entity, *node.skin, node_index);
    return {};
  }

  // The material of a primitive, made in the scene's context when the load has none of that label
  // yet (the import's material step makes only the plain ones, and not at all when materials are
  // not loaded), charged to the budget first; none when the budget does not take it.
  std::optional<kelvra_asset::Handle<StandardMaterial>> material_handle(std::optional<gltf::Index> material,
                                                                        bool inverted) {
    const std::size_t key = (material ? *material + 1 : 0) * 2 + (inverted ? 1 : 0);
    if (auto found = materials_.find(key); found != materials_.end()) return found->second;
    const GltfAssetLabel label = material ? GltfAssetLabel(GltfAssetLabel::Material{*material, inverted})
                                          : GltfAssetLabel(GltfAssetLabel::DefaultMaterial{inverted});
    const std::string text = label.to_string();
    if (!file_context_.has_labeled_asset(text) && !scene_context_.has_labeled_asset(text)) {
      const std::uint64_t bytes =
          material_bytes(material ? document_.materials[*material] : gltf::Material{});
      if (!charge(bytes)) return std::nullopt;
      (void)load_material(document_, material, inverted, scene_context_, inputs_.texture_files);
    }
    kelvra_asset::Handle<StandardMaterial> handle = scene_context_.get_label_handle<StandardMaterial>(text);
    materials_.emplace(key, handle);
    return handle;
  }

  const SceneStepInputs& inputs_;
  const gltf::Document& document_;
  LoadContext& file_context_;
  LoadContext& scene_context_;
  World& world_;
  gltf::ByteBudget& budget_;
  std::size_t scene_;
  bool& active_camera_taken_;
  // The entity of every node the scene reached (the last, for a node reached twice).
  platform::base::HashMap<gltf::Index, Entity> node_entities_;
  // Primitive entities of skinned nodes with their node's skin and the node, in spawn order.
  std::vector<std::tuple<Entity, gltf::Index, gltf::Index>> skinned_;
  // The material handles this scene used, by (material + 1, or 0 for the default) x 2 + inverted.
  platform::base::HashMap<std::size_t, kelvra_asset::Handle<StandardMaterial>> materials_;
};

}  // namespace

std::string primitive_name(const gltf::Mesh& mesh, const gltf::Material* material) {
  std::string name = mesh.name ? *mesh.name : std::string("Mesh");
  if (material && material->name) {
    name += '.';
    name += *material->name;
  }
  return name;
}

Expected<SceneStepOutput, GltfError> build_scenes(const SceneStepInputs& inputs, LoadContext& context,
                                                  gltf::ByteBudget& budget) {
  const gltf::Document& document = inputs.document;
  SceneStepOutput out;
  bool active_camera_taken = false;
  for (std::size_t s = 0; s < document.scenes.size(); ++s) {
    const gltf::Scene& scene = document.scenes[s];
    if (!budget.charge(SCENE_ENTITY_BYTES + text_bytes(scene.extras), 1))
      return Unexpected(scene_budget_error(s, scene.nodes.empty() ? 0 : scene.nodes.front(), budget));
    LoadContext scene_context = context.begin_labeled_asset();
    auto world = std::make_unique<World>();
    const Entity root =
        world->spawn(kelvra_ecs::bundle(Transform{}, kelvra_camera::visibility::Visibility{})).id();
    SceneWorldBuilder builder(inputs, context, scene_context, *world, budget, s, active_camera_taken);
    std::optional<GltfError> failure;
    for (gltf::Index node : scene.nodes) {
      if (node >= document.nodes.size()) continue;
      if (auto built = builder.build_root(node, root); !built) {
        failure = std::move(built).error();
        break;
      }
    }
    if (scene.extras) world->entity_mut(root).insert(assets::GltfSceneExtras{*scene.extras});
    if (failure) return Unexpected(std::move(*failure));
    for (gltf::Index node : scene.nodes) {
      if (!inputs.animation_roots.contains(node)) continue;
      if (const Entity* entity = builder.node_entity(node))
        world->entity_mut(*entity).insert(kelvra_animation::player::AnimationPlayer{});
    }
    if (auto skins = builder.add_skins(); !skins) return Unexpected(std::move(skins).error());
    const std::string label = GltfAssetLabel(GltfAssetLabel::Scene{s}).to_string();
    kelvra_asset::Handle<kelvra_scene::Scene> handle = context.add_loaded_labeled_asset<kelvra_scene::Scene>(
        label, std::move(scene_context).finish(kelvra_scene::Scene(std::move(world))));
    if (scene.name) assets::insert_by_name(out.scenes_by_name, *scene.name, handle);
    out.scenes.push_back(std::move(handle));
  }
  return out;
}

}  // namespace kelvra_gltf::loader
