/*
 * Hands out the embedded prepass shader files as text views.
 */
#include "kelvra_pbr/prepass/shader_sources.hpp"

#include "prepass/prepass.wgsl.hpp"
#include "prepass/prepass_io.wgsl.hpp"
#include "prepass/prepass_utils.wgsl.hpp"

namespace kelvra_pbr::prepass {

namespace {
// The view borrows the bytes without copying them. Its length comes from the array, so callers
// must not count on a terminating zero.
template <class Bytes>
std::string_view prepass_text_of(const Bytes& bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
}  // namespace

std::string_view prepass_shader_source() noexcept { return prepass_text_of(kestry_embedded::prepass_prepass_wgsl); }
std::string_view prepass_io_shader_source() noexcept {
  return prepass_text_of(kestry_embedded::prepass_prepass_io_wgsl);
}
std::string_view prepass_utils_shader_source() noexcept {
  return prepass_text_of(kestry_embedded::prepass_prepass_utils_wgsl);
}

}  // namespace kelvra_pbr::prepass
