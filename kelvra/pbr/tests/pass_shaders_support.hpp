#pragma once

// Task pools, the asset server and the shader assets for a fixture that runs a pass's start-up
// system without the pass's plugin. The plugin would have put the pass's shaders in the embedded
// source; without them each load fails on an I/O thread some time later, and its error line lands in
// whatever a later test of the program is capturing. So the entry shaders those systems load are
// embedded here, under the paths the plugins give them.

#include "kelvra_pbr/atmosphere/shaders.hpp"
#include "kelvra_pbr/light_probe/generate.hpp"
#include "kelvra_pbr/render/gpu_preprocess.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"
#include "kelvra_pbr/ssao/pipelines.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_render/shader_assets.hpp>

#include <string_view>

namespace kelvra_pbr::pass_shaders_support {

inline void add_shader_assets(kelvra_app::App& app) {
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{});
  kelvra_render::register_shader_assets(app);
  // Each under the embedded path of the plugin's source file that embeds it.
  namespace generate = light_probe::generate;
  namespace preprocess = render::gpu_preprocess;
  const struct {
    const char* plugin_file;
    std::string_view file;
    std::string_view source;
  } shaders[] = {
      {"kelvra/pbr/src/light_probe/generate.cpp", generate::DOWNSAMPLE_SHADER_FILE,
       generate::downsample_shader_source()},
      {"kelvra/pbr/src/light_probe/generate.cpp", generate::ENVIRONMENT_FILTER_SHADER_FILE,
       generate::environment_filter_shader_source()},
      {"kelvra/pbr/src/light_probe/generate.cpp", generate::COPY_SHADER_FILE, generate::copy_shader_source()},
      {"kelvra/pbr/src/render/gpu_preprocess_plugin.cpp", preprocess::MESH_PREPROCESS_SHADER_FILE,
       render::mesh_preprocess_shader_source()},
      {"kelvra/pbr/src/render/gpu_preprocess_plugin.cpp", preprocess::RESET_INDIRECT_BATCH_SETS_SHADER_FILE,
       render::reset_indirect_batch_sets_shader_source()},
      {"kelvra/pbr/src/render/gpu_preprocess_plugin.cpp", preprocess::BUILD_INDIRECT_PARAMS_SHADER_FILE,
       render::build_indirect_params_shader_source()},
      {"kelvra/pbr/src/render/mesh.cpp", "mesh.wgsl", render::mesh_shader_source()},
      {"kelvra/pbr/src/ssao/ssao.cpp", ssao::PREPROCESS_DEPTH_SHADER_FILE, ssao::preprocess_depth_shader_source()},
      {"kelvra/pbr/src/ssao/ssao.cpp", ssao::SSAO_SHADER_FILE, ssao::ssao_shader_source()},
      {"kelvra/pbr/src/ssao/ssao.cpp", ssao::SPATIAL_DENOISE_SHADER_FILE, ssao::spatial_denoise_shader_source()},
  };
  for (const auto& shader : shaders)
    kelvra_render::embed_shader(app, "kelvra_pbr", shader.file, shader.source, shader.plugin_file);
  for (const std::string_view file :
       {atmosphere::TRANSMITTANCE_LUT_SHADER_FILE, atmosphere::MULTISCATTERING_LUT_SHADER_FILE,
        atmosphere::SKY_VIEW_LUT_SHADER_FILE, atmosphere::AERIAL_VIEW_LUT_SHADER_FILE,
        atmosphere::RENDER_SKY_SHADER_FILE, atmosphere::ENVIRONMENT_SHADER_FILE}) {
    kelvra_render::embed_shader(app, "kelvra_pbr", file, atmosphere::atmosphere_shader_source(file),
                                "kelvra/pbr/src/atmosphere/plugin.cpp");
  }
}

}  // namespace kelvra_pbr::pass_shaders_support
