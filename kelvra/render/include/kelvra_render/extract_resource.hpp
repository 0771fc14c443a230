#pragma once

// Resource extraction: render-world copies of main-world resources, made when missing and
// refreshed when the source changed.

#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <kelvra_app/app.hpp>
#include <kelvra_app/plugin.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/type_name.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include "kelvra_render/extract_param.hpp"
#include "kelvra_render/render_app.hpp"

namespace kelvra_render::extract_resource {

// How a render-world resource R is made from a main-world resource. A specialisation gives
//   using Source = ...;                        the main-world resource type;
//   static R from_source(const Source& source);
// `CopyExtractResource<R>` is the usual one: the source is R itself, copied.
template <class R>
struct ExtractResource;

template <class R>
struct CopyExtractResource {
  using Source = R;
  static R from_source(const R& source) { return source; }
};

template <class R>
concept Extractable = requires {
  typename ExtractResource<R>::Source;
};

namespace detail {

// Logs at error level, the first time only, that no render sub-app existed to add the extraction
// of the resource type named `type_path` to.
void report_missing_render_app(std::string_view type_path, std::once_flag& once);

}  // namespace detail

// Inserts a copy of the main world's source when the render world has none, and overwrites the
// render copy when the source changed since the last extraction. Without a source nothing
// happens: a render copy keeps its last value.
template <Extractable R>
void extract_resource(
    kelvra_ecs::Commands commands,
    Extract<std::optional<kelvra_ecs::Res<typename ExtractResource<R>::Source>>> main_resource,
    std::optional<kelvra_ecs::ResMut<R>> target) {
  const std::optional<kelvra_ecs::Res<typename ExtractResource<R>::Source>>& source = main_resource.get();
  if (!source) return;
  if (target) {
    if (source->is_changed()) **target = ExtractResource<R>::from_source(**source);
  } else {
    commands.insert_resource(ExtractResource<R>::from_source(**source));
  }
}

// Keeps R in the render world a copy of its main-world source.
template <Extractable R>
struct ExtractResourcePlugin : kelvra_app::PluginBase<ExtractResourcePlugin<R>> {
  void build(kelvra_app::App& app) override {
    if (kelvra_app::SubApp* render_app = app.get_sub_app_mut(RenderApp{})) {
      render_app->add_systems(ExtractSchedule{}, kelvra_ecs::into_system<extract_resource<R>>());
      return;
    }
    static std::once_flag reported;
    detail::report_missing_render_app(kelvra_ecs::full_type_name<R>(), reported);
  }
};

}  // namespace kelvra_render::extract_resource

namespace kelvra_render {
using extract_resource::ExtractResourcePlugin;
}  // namespace kelvra_render
