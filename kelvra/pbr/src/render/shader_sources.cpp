/*
 * Hands out the embedded WGSL sources as text, one function per source. Each function passes its
 * byte array to text_of, which wraps it in a view without copying; nothing is parsed, checked or
 * changed. The arrays have static storage, so the views stay valid for the program's run and
 * callers have nothing to free. The functions share no mutable state and can be called in any
 * order.
 */
#include "kelvra_pbr/render/shader_sources.hpp"
#include "kelvra_pbr/lightmap/shader_sources.hpp"

#include "render/mesh_types.wgsl.hpp"
#include "render/forward_io.wgsl.hpp"
#include "render/mesh_bindings.wgsl.hpp"
#include "render/morph.wgsl.hpp"
#include "render/skinning.wgsl.hpp"
#include "render/mesh_view_bindings.wgsl.hpp"
#include "render/mesh_functions.wgsl.hpp"
#include "render/mesh.wgsl.hpp"
#include "render/occlusion_culling.wgsl.hpp"
#include "render/mesh_preprocess.wgsl.hpp"
#include "render/build_indirect_params.wgsl.hpp"
#include "render/reset_indirect_batch_sets.wgsl.hpp"
#include "render/pbr_ambient.wgsl.hpp"
#include "render/pbr_bindings.wgsl.hpp"
#include "render/pbr_lighting.wgsl.hpp"
#include "render/pbr_types.wgsl.hpp"
#include "deferred/pbr_deferred_types.wgsl.hpp"
#include "render/clustered_forward.wgsl.hpp"
#include "render/rgb9e5.wgsl.hpp"
#include "render/shadow_sampling.wgsl.hpp"
#include "render/shadows.wgsl.hpp"
#include "render/utils.wgsl.hpp"
#include "render/view_transformations.wgsl.hpp"
#include "render/pbr_transmission.wgsl.hpp"
#include "deferred/pbr_deferred_functions.wgsl.hpp"
#include "render/pbr_functions.wgsl.hpp"
#include "render/pbr_fragment.wgsl.hpp"
#include "render/pbr.wgsl.hpp"
#include "render/pbr_prepass_functions.wgsl.hpp"
#include "render/pbr_prepass.wgsl.hpp"
#include "render/parallax_mapping.wgsl.hpp"
#include "meshlet/dummy_visibility_buffer_resolve.wgsl.hpp"
#include "render/fog.wgsl.hpp"
#include "ssao/ssao_utils.wgsl.hpp"
#include "prepass/prepass_bindings.wgsl.hpp"
#include "lightmap/lightmap.wgsl.hpp"

namespace kelvra_pbr::render {

namespace {
// A template because the embedded arrays may differ in type, for instance by length; it needs only
// data() and size(). Reading bytes through a const char pointer is allowed for any object type,
// which makes the cast well defined. The length comes from the array, so the text need not end in
// a zero byte and callers must go by the view's size. An empty array gives an empty view.
template <class Bytes>
std::string_view text_of(const Bytes& bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
}  // namespace

// The array names are formed from the directory and the file name: render/mesh_types.wgsl becomes
// render_mesh_types_wgsl. A new source needs its header included above before a function here can
// name its array.
std::string_view mesh_types_shader_source() noexcept { return text_of(kestry_embedded::render_mesh_types_wgsl); }
std::string_view morph_shader_source() noexcept { return text_of(kestry_embedded::render_morph_wgsl); }
std::string_view mesh_bindings_shader_source() noexcept {
  return text_of(kestry_embedded::render_mesh_bindings_wgsl);
}
std::string_view skinning_shader_source() noexcept { return text_of(kestry_embedded::render_skinning_wgsl); }
std::string_view forward_io_shader_source() noexcept { return text_of(kestry_embedded::render_forward_io_wgsl); }
std::string_view mesh_view_bindings_shader_source() noexcept {
  return text_of(kestry_embedded::render_mesh_view_bindings_wgsl);
}
std::string_view mesh_functions_shader_source() noexcept {
  return text_of(kestry_embedded::render_mesh_functions_wgsl);
}
std::string_view mesh_shader_source() noexcept { return text_of(kestry_embedded::render_mesh_wgsl); }
std::string_view occlusion_culling_shader_source() noexcept {
  return text_of(kestry_embedded::render_occlusion_culling_wgsl);
}
std::string_view mesh_preprocess_shader_source() noexcept {
  return text_of(kestry_embedded::render_mesh_preprocess_wgsl);
}
std::string_view build_indirect_params_shader_source() noexcept {
  return text_of(kestry_embedded::render_build_indirect_params_wgsl);
}
std::string_view reset_indirect_batch_sets_shader_source() noexcept {
  return text_of(kestry_embedded::render_reset_indirect_batch_sets_wgsl);
}

std::string_view pbr_types_shader_source() noexcept { return text_of(kestry_embedded::render_pbr_types_wgsl); }
std::string_view pbr_bindings_shader_source() noexcept { return text_of(kestry_embedded::render_pbr_bindings_wgsl); }
std::string_view pbr_lighting_shader_source() noexcept { return text_of(kestry_embedded::render_pbr_lighting_wgsl); }
std::string_view pbr_ambient_shader_source() noexcept { return text_of(kestry_embedded::render_pbr_ambient_wgsl); }
std::string_view utils_shader_source() noexcept { return text_of(kestry_embedded::render_utils_wgsl); }
std::string_view rgb9e5_shader_source() noexcept { return text_of(kestry_embedded::render_rgb9e5_wgsl); }
std::string_view view_transformations_shader_source() noexcept {
  return text_of(kestry_embedded::render_view_transformations_wgsl);
}
// This source lives in the deferred directory, so its array name starts with deferred_ and not
// render_: deferred/pbr_deferred_types.wgsl gives deferred_pbr_deferred_types_wgsl.
std::string_view pbr_deferred_types_shader_source() noexcept {
  return text_of(kestry_embedded::deferred_pbr_deferred_types_wgsl);
}
std::string_view shadows_shader_source() noexcept { return text_of(kestry_embedded::render_shadows_wgsl); }
std::string_view shadow_sampling_shader_source() noexcept {
  return text_of(kestry_embedded::render_shadow_sampling_wgsl);
}
std::string_view clustered_forward_shader_source() noexcept {
  return text_of(kestry_embedded::render_clustered_forward_wgsl);
}

std::string_view pbr_transmission_shader_source() noexcept {
  return text_of(kestry_embedded::render_pbr_transmission_wgsl);
}
std::string_view pbr_deferred_functions_shader_source() noexcept {
  return text_of(kestry_embedded::deferred_pbr_deferred_functions_wgsl);
}
std::string_view pbr_functions_shader_source() noexcept {
  return text_of(kestry_embedded::render_pbr_functions_wgsl);
}
std::string_view pbr_fragment_shader_source() noexcept {
  return text_of(kestry_embedded::render_pbr_fragment_wgsl);
}
std::string_view pbr_shader_source() noexcept {
  return text_of(kestry_embedded::render_pbr_wgsl);
}
std::string_view pbr_prepass_functions_shader_source() noexcept {
  return text_of(kestry_embedded::render_pbr_prepass_functions_wgsl);
}
std::string_view pbr_prepass_shader_source() noexcept {
  return text_of(kestry_embedded::render_pbr_prepass_wgsl);
}
std::string_view parallax_mapping_shader_source() noexcept {
  return text_of(kestry_embedded::render_parallax_mapping_wgsl);
}
// The function name and the source name differ here: callers get the dummy source from the meshlet
// directory. Switching to another source means changing the include and the array name together,
// while callers keep the same function.
std::string_view meshlet_visibility_buffer_resolve_shader_source() noexcept {
  return text_of(kestry_embedded::meshlet_dummy_visibility_buffer_resolve_wgsl);
}
std::string_view fog_shader_source() noexcept {
  return text_of(kestry_embedded::render_fog_wgsl);
}
// The array name has ssao twice because both the directory and the file name contribute it:
// ssao/ssao_utils.wgsl.
std::string_view ssao_utils_shader_source() noexcept {
  return text_of(kestry_embedded::ssao_ssao_utils_wgsl);
}

// prepass appears twice for the same reason, directory plus file name.
std::string_view prepass_bindings_shader_source() noexcept {
  return text_of(kestry_embedded::prepass_prepass_bindings_wgsl);
}

}  // namespace kelvra_pbr::render

namespace kelvra_pbr::lightmap {

// Sits in another namespace but can still use text_of: the helper's unnamed namespace is visible
// throughout this translation unit, and render:: reaches into it. In another source file this
// function would need a helper of its own.
std::string_view lightmap_shader_source() noexcept {
  return render::text_of(kestry_embedded::lightmap_lightmap_wgsl);
}

}  // namespace kelvra_pbr::lightmap
