/*
 * Compares the extension names in a document with SUPPORTED_EXTENSIONS. An unsupported required
 * name becomes an error that ends the load, while an unsupported used one only leads to a warning.
 * Both paths gather their names through NameList, so a name given many times is reported once.
 */
#include "kelvra_gltf/loader/extension_support.hpp"

#include <platform/base/hash.hpp>
#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <optional>
#include <utility>

namespace kelvra_gltf::loader {

namespace {

constexpr std::string_view EXTENSIONS_TARGET = "kelvra_gltf::loader";

// Names in the order first given, each once (a file may name thousands).
class NameList {
 public:
  void add(std::string_view name) {
    if (seen_.contains(name)) return;
    seen_.emplace(name);
    names_.emplace_back(name);
  }
  // Callable only on an rvalue, because it empties names_ but leaves seen_ filled: a list used
  // again afterwards would drop the names it had already given away.
  [[nodiscard]] std::vector<std::string> take() && { return std::move(names_); }

 private:
  platform::base::HashSet<std::string> seen_;
  std::vector<std::string> names_;
};

void add_unsupported(NameList& out, const platform::gltf::RawExtensions& extensions) {
  for (const platform::gltf::RawExtension& extension : extensions) {
    if (!is_supported_extension(extension.name)) out.add(extension.name);
  }
}

// A texture slot that is not set adds nothing.
void add_unsupported(NameList& out, const std::optional<platform::gltf::TextureInfo>& info) {
  if (info) add_unsupported(out, info->extensions);
}

}  // namespace

bool is_supported_extension(std::string_view name) noexcept {
  return std::find(SUPPORTED_EXTENSIONS.begin(), SUPPORTED_EXTENSIONS.end(), name) != SUPPORTED_EXTENSIONS.end();
}

platform::base::Expected<void, GltfError> check_required_extensions(const platform::gltf::Document& document) {
  NameList refused;
  for (const std::string& name : document.extensions_required) {
    if (!is_supported_extension(name)) refused.add(name);
  }
  // With required names A, B, A and only B supported, names is {A}.
  std::vector<std::string> names = std::move(refused).take();
  if (names.empty()) return {};
  return platform::base::Unexpected(GltfError(GltfError::UnsupportedRequiredExtensions{std::move(names)}));
}

std::vector<std::string> unsupported_used_extensions(const platform::gltf::Document& document) {
  NameList out;
  for (const std::string& name : document.extensions_used) {
    if (!is_supported_extension(name)) out.add(name);
  }
  // The extension objects themselves are searched too, so a name that extensions_used leaves out
  // is still found. Declared names come first in the result, then those met on materials, textures
  // and primitives.
  for (const platform::gltf::Material& material : document.materials) {
    add_unsupported(out, material.extensions);
    add_unsupported(out, material.pbr.base_color_texture);
    add_unsupported(out, material.pbr.metallic_roughness_texture);
    add_unsupported(out, material.normal_texture);
    add_unsupported(out, material.occlusion_texture);
    add_unsupported(out, material.emissive_texture);
  }
  for (const platform::gltf::Texture& texture : document.textures) add_unsupported(out, texture.extensions);
  for (const platform::gltf::Mesh& mesh : document.meshes) {
    for (const platform::gltf::Primitive& primitive : mesh.primitives) add_unsupported(out, primitive.extensions);
  }
  return std::move(out).take();
}

void warn_unsupported_extensions(const platform::gltf::Document& document) {
  for (const std::string& name : unsupported_used_extensions(document)) {
    // The name is text from the file, hence the escaping before it reaches the log.
    platform::log::warn(EXTENSIONS_TARGET,
                        "The glTF extension {} is not supported; the file loads without it",
                        platform::log::escaped(name));
  }
}

}  // namespace kelvra_gltf::loader
