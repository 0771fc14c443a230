/*
 * Orders the extracted cameras by their order value and then by target, and numbers those that
 * share a target. sort_cameras rebuilds SortedCameras from the query, then walks the sorted list
 * once: comparing neighbours finds ambiguous cameras, and a counter per target writes
 * target_camera_index back through the same query. Ambiguities are gathered into a single warning,
 * with pair_debug formatting the entries. A separate component hook, warn_on_no_render_graph,
 * warns about an entity that has no CameraRenderGraph.
 */
#include "kelvra_render/camera/camera_sorting.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <platform/base/hash.hpp>
#include <fmt/format.h>

#include <kelvra_camera/camera/reflect.hpp>
#include <kelvra_reflect/debug.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

namespace kelvra_render::camera {

namespace camera_sorting {

using kelvra_camera::camera::NormalizedRenderTarget;

constexpr std::string_view LOG_TARGET = "kelvra_render::camera";

using OrderedTarget = std::pair<std::int64_t, std::optional<NormalizedRenderTarget>>;

struct TargetKey {
  NormalizedRenderTarget target;
  bool hdr = false;
  friend bool operator==(const TargetKey&, const TargetKey&) = default;
};

// The two hdr variants of a target get neighbouring hashes: a fixed hash of 10 gives 20 without
// hdr and 21 with it. Equality compares both fields, so a hash collision cannot merge two
// counters.
struct TargetKeyHash {
  std::size_t operator()(const TargetKey& key) const noexcept {
    return static_cast<std::size_t>(key.target.fixed_hash() * 2 + (key.hdr ? 1 : 0));
  }
};

// "(0, Some(Window(NormalizedWindowRef(5v1))))" or "(0, None)".
std::string pair_debug(const OrderedTarget& pair) {
  std::string target = "None";
  if (pair.second) {
    std::string inner;
    kelvra_reflect::Formatter f(inner);
    (void)kelvra_reflect::as_partial_reflect(*pair.second).debug(f);
    target = fmt::format("Some({})", inner);
  }
  return fmt::format("({}, {})", pair.first, target);
}

}  // namespace camera_sorting

void sort_cameras(kelvra_ecs::ResMut<SortedCameras> sorted_cameras, SortCamerasQuery cameras) {
  using camera_sorting::OrderedTarget;
  std::vector<SortedCamera>& sorted = sorted_cameras.get_mut().field0;
  // The list is rebuilt on every run, so cameras that left the query drop out.
  sorted.clear();
  for (auto&& [entity, camera] : cameras.iter()) {
    const ExtractedCamera& extracted = camera.get();
    sorted.push_back(SortedCamera{
        .entity = entity, .order = extracted.order, .target = extracted.target, .hdr = extracted.hdr});
  }
  // Cameras equal in both order and target keep the query's iteration order, which then also
  // decides their index.
  std::stable_sort(sorted.begin(), sorted.end(), [](const SortedCamera& a, const SortedCamera& b) {
    if (a.order != b.order) return a.order < b.order;
    return a.target < b.target;  // an absent target first, then the targets' own order
  });

  // The list is sorted by (order, target), so the cameras of one ambiguous pair stand together and
  // the pair, once listed, is the last entry.
  std::vector<OrderedTarget> ambiguities;
  // Counts start at zero for each target and hdr pair. Three cameras on one window with orders 0,
  // 1, 2 and hdr off, on, off get the indexes 0, 0 and 1.
  platform::base::HashMap<camera_sorting::TargetKey, std::uint64_t, camera_sorting::TargetKeyHash> counters;
  const SortedCamera* previous = nullptr;
  for (const SortedCamera& entry : sorted) {
    // Two absent targets compare equal, so cameras without a target can be ambiguous too, although
    // they get no index below.
    if (previous != nullptr && previous->order == entry.order && previous->target == entry.target) {
      if (ambiguities.empty() || ambiguities.back() != OrderedTarget{entry.order, entry.target})
        ambiguities.emplace_back(entry.order, entry.target);
    }
    if (entry.target) {
      std::uint64_t& counter = counters[camera_sorting::TargetKey{*entry.target, entry.hdr}];
      // The sorted list holds copies, so the index has to be written through the query. The entity
      // came from this query in the loop above, which is why a failed lookup is treated as a
      // panic.
      auto found = cameras.get(entry.entity);
      if (!found)
        platform::base::panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", found.error()));
      auto&& [entity, camera] = *found;
      camera.get_mut().target_camera_index = counter;
      ++counter;
    }
    previous = &entry;
  }

  if (ambiguities.empty()) return;
  std::string listed = "{";
  for (std::size_t i = 0; i < ambiguities.size(); ++i) {
    if (i != 0) listed += ", ";
    listed += camera_sorting::pair_debug(ambiguities[i]);
  }
  listed += "}";
  platform::log::warn(
      camera_sorting::LOG_TARGET,
      "Camera order ambiguities detected for active cameras with the following priorities: {}. To "
      "fix this, ensure there is exactly one Camera entity spawned with a given order for a given "
      "RenderTarget. Ambiguities should be resolved because either (1) multiple active cameras were "
      "spawned accidentally, which will result in rendering multiple instances of the scene or (2) "
      "for cases where multiple active cameras is intentional, ambiguities could result in "
      "unpredictable render results.",
      listed);
}

void warn_on_no_render_graph(kelvra_ecs::DeferredWorld world, kelvra_ecs::HookContext context) {
  // A present graph component is the normal case and ends the hook without a message.
  if (world.get<CameraRenderGraph>(context.entity) != nullptr) return;
  if (!platform::log::enabled(platform::log::Level::Warn, camera_sorting::LOG_TARGET)) return;
  platform::log::warn(
      camera_sorting::LOG_TARGET,
      "Entity {} has a `Camera` component, but it doesn't have a render graph configured. Usually, "
      "adding a `Camera2d` or `Camera3d` component will work.\n        However, you may instead "
      "need to enable `kelvra_core_pipeline`, or may want to manually add a `CameraRenderGraph` "
      "component to create a custom render graph.",
      context.entity);
}

}  // namespace kelvra_render::camera
