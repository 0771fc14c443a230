#pragma once

// The water material's machinery, for what instantiates it (its plugin, bind groups or
// preparation): the extended material over the standard material and `VedevEdedu`, and the
// render-world parameters the water's bindings read. The pair's type path is composed from both
// sides' paths, so their reflection comes with it.

#include "ostrel_client/environment/water.hpp"
#include "ostrel_client/environment/water_reflect.hpp"

#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_pbr/extended_material.hpp>
#include <kelvra_pbr/pbr_material/bind_group.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/texture/gpu_image.hpp>

#include <tuple>
#include <utility>

namespace ostrel_client::environment {

// System parameter: the render world's prepared images, among which the grid image's view is found.
class WaterBindGroupParam {
 public:
  using Images = kelvra_render::render_asset::RenderAssets<kelvra_render::texture::GpuImage>;
  using Params = kelvra_render::render_asset::StaticParams<kelvra_ecs::Res<Images>>;

  explicit WaterBindGroupParam(Params params) noexcept : params_(std::move(params)) {}
  explicit WaterBindGroupParam(kelvra_ecs::Res<Images> images) noexcept
      : params_(std::tuple<kelvra_ecs::Res<Images>>{std::move(images)}) {}

  [[nodiscard]] const Images& images() noexcept { return *params_.get<0>(); }

 private:
  Params params_;
};

}  // namespace ostrel_client::environment

template <>
struct kelvra_ecs::SystemParamTraits<ostrel_client::environment::WaterBindGroupParam>
    : SystemParamTraits<ostrel_client::environment::WaterBindGroupParam::Params> {
  using Group = SystemParamTraits<ostrel_client::environment::WaterBindGroupParam::Params>;
  [[nodiscard]] static ostrel_client::environment::WaterBindGroupParam get_param(State& state,
                                                                                const SystemMetadata& meta,
                                                                                UnsafeWorldCell world,
                                                                                Tick this_run) {
    return ostrel_client::environment::WaterBindGroupParam(Group::get_param(state, meta, world, this_run));
  }
};

static_assert(kelvra_pbr::extended_material::MaterialExtension<ostrel_client::environment::VedevEdedu>);
