/*
 * Wraps the embedded bytes of the two shader files as string views, with no copy and no
 * terminating null, so callers must go by the view's size.
 */
#include "kelvra_pbr/ssr/pipeline.hpp"

#include "ssr/raymarch.wgsl.hpp"
#include "ssr/ssr.wgsl.hpp"

namespace kelvra_pbr::ssr {

std::string_view ssr_shader_source() noexcept {
  return {reinterpret_cast<const char*>(kestry_embedded::ssr_ssr_wgsl.data()), kestry_embedded::ssr_ssr_wgsl.size()};
}

std::string_view raymarch_shader_source() noexcept {
  return {reinterpret_cast<const char*>(kestry_embedded::ssr_raymarch_wgsl.data()),
          kestry_embedded::ssr_raymarch_wgsl.size()};
}

}  // namespace kelvra_pbr::ssr
