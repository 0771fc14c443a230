#pragma once

// The glTF plugin. Its build registers the five glTF asset types (`Gltf`, `GltfNode`,
// `GltfPrimitive`, `GltfMesh`, `GltfSkin`, in that order) and announces the glTF loader for "gltf"
// and "glb", so loads of such files wait for it; its finish, after the renderer has said which
// compressed texture families the GPU samples, builds the loader, inserts the
// `DefaultGltfImageSampler` resource that shares its default sampler, and registers it. The
// plugin is unique. The extras and name components reach the type registry through the start-up
// registrations, not through the plugin.

#include <kelvra_app/plugin.hpp>
#include <kelvra_gltf/loader/custom_vertex_attributes.hpp>
#include <kelvra_image/image_sampler.hpp>

#include <string>

namespace kelvra_gltf {

struct GltfPlugin : kelvra_app::PluginBase<GltfPlugin> {
  // The sampler every import starts from; a texture's glTF sampler is laid on top of it.
  kelvra_image::image::ImageSamplerDescriptor default_sampler =
      kelvra_image::image::ImageSamplerDescriptor::linear();
  // Attributes beyond the standard ones that files may carry.
  loader::CustomVertexAttributes custom_vertex_attributes;
  // Whether imports whose settings leave it open convert coordinates.
  bool use_model_forward_direction = false;

  // Adds a custom attribute under its glTF name without the leading underscore.
  GltfPlugin& add_custom_vertex_attribute(std::string name,
                                          const kelvra_mesh::MeshVertexAttribute& attribute) {
    custom_vertex_attributes.insert_or_assign(std::move(name), attribute);
    return *this;
  }

  void build(kelvra_app::App& app) override;
  void finish(kelvra_app::App& app) override;
};

}  // namespace kelvra_gltf
