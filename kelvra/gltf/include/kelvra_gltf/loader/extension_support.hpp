#pragma once

// Which glTF extensions the import implements, and what it does with a file's others: a file that
// requires one it does not implement is refused before any of its data is read; one it merely uses
// loads without it, with a warning.

#include <kelvra_gltf/loader/gltf_error.hpp>
#include <platform/base/expected.hpp>
#include <platform/gltf/document.hpp>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_gltf::loader {

// The extensions the import reads, in name order: the punctual lights, the material extensions
// whose factors the material conversion takes, and the base colour texture's transform.
inline constexpr std::array<std::string_view, 10> SUPPORTED_EXTENSIONS = {
    "KHR_lights_punctual",
    "KHR_materials_anisotropy",
    "KHR_materials_clearcoat",
    "KHR_materials_emissive_strength",
    "KHR_materials_ior",
    "KHR_materials_specular",
    "KHR_materials_transmission",
    "KHR_materials_unlit",
    "KHR_materials_volume",
    "KHR_texture_transform",
};

[[nodiscard]] bool is_supported_extension(std::string_view name) noexcept;

// Fails with `GltfError::UnsupportedRequiredExtensions` naming, once each and in the order of
// `extensionsRequired`, every extension the file requires that the import does not implement.
[[nodiscard]] platform::base::Expected<void, GltfError> check_required_extensions(
    const platform::gltf::Document& document);

// The extensions the file uses that the import does not implement, each once, in the order first
// met: `extensionsUsed`, then the extension members of materials, their texture references,
// textures and mesh primitives, in document order.
[[nodiscard]] std::vector<std::string> unsupported_used_extensions(const platform::gltf::Document& document);

// Logs the warning "The glTF extension {} is not supported; the file loads without it" (target
// "kelvra_gltf::loader") once for every name `unsupported_used_extensions` gives.
void warn_unsupported_extensions(const platform::gltf::Document& document);

}  // namespace kelvra_gltf::loader
