// Applying and converting a full window through reflection, against the same work on a typed copy:
// `try_apply` of a dynamic copy of a `Window` (all 39 fields, the nested records and enums as
// dynamic values) onto a window against assigning a `Window`, and `from_reflect` of the same
// dynamic value against copy-constructing a `Window`.

#include "kelvra_window/reflect/window.hpp"

#include <kelvra_reflect/kinds/dynamic_struct.hpp>

#include <benchmark/benchmark.h>

namespace window_reflect_bench {

namespace kr = kelvra_reflect;
using kelvra_window::window::Window;

// A window with every kind of field set away from its default.
Window sample() {
  using namespace kelvra_window::window;
  Window w;
  w.title = "A window with a title long enough to leave the short-string buffer";
  w.name = "main";
  w.mode = WindowMode::Fullscreen{MonitorSelection::Index{1}, VideoModeSelection::Current{}};
  w.position = WindowPosition::At{vecmath::IVec2{10, 20}};
  w.resolution.scale_factor_override = 2.0F;
  w.window_theme = WindowTheme::Dark;
  w.recognize_pan_gesture = std::tuple<std::uint8_t, std::uint8_t>{1, 2};
  w.internal.physical_cursor_position = vecmath::DVec2{1.5, 2.5};
  return w;
}

void BM_WindowTryApplyDynamic(benchmark::State& state) {
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(sample()).to_dynamic();
  Window target;
  for (auto _ : state) {
    auto applied = kr::as_partial_reflect_mut(target).try_apply(dynamic.as_ref());
    benchmark::DoNotOptimize(applied);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WindowTryApplyDynamic);

// The same apply through reflection from a concrete window: taken whole.
void BM_WindowTryApplyConcrete(benchmark::State& state) {
  const Window source = sample();
  Window target;
  for (auto _ : state) {
    auto applied = kr::as_partial_reflect_mut(target).try_apply(kr::as_partial_reflect(source));
    benchmark::DoNotOptimize(applied);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WindowTryApplyConcrete);

void BM_WindowAssignTyped(benchmark::State& state) {
  const Window source = sample();
  Window target;
  for (auto _ : state) {
    target = source;
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WindowAssignTyped);

void BM_WindowFromReflectDynamic(benchmark::State& state) {
  const kr::PartialReflectBox dynamic = kr::as_partial_reflect(sample()).to_dynamic();
  (void)kelvra_window::window::DEFAULT_WINDOW_TITLE.get();
  for (auto _ : state) {
    std::optional<Window> built = kr::FromReflect<Window>::from_reflect(dynamic.as_ref());
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_WindowFromReflectDynamic);

void BM_WindowCopyTyped(benchmark::State& state) {
  const Window source = sample();
  for (auto _ : state) {
    Window copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_WindowCopyTyped);

}  // namespace window_reflect_bench
