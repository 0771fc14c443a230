/*
 * Checks how a window's stored resolution and its outgoing messages respond to a new physical size
 * or a new backend scale factor. In the two app-driven tests, each table row builds a fresh app
 * with a single window, runs one update in which a system hands that window to the function under
 * test, then reads back the component and the message stores. Rebuilding the app per row keeps
 * messages of one case out of the next. The last test calls the tolerance comparison directly,
 * without an app.
 */
#include "kelvra_os_window/state.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

namespace kelvra_os_window::state_test {

using kelvra_app::App;
using kelvra_ecs::Entity;
using kelvra_ecs::Messages;
using kelvra_ecs::Mut;
using kelvra_window::event::WindowBackendScaleFactorChanged;
using kelvra_window::event::WindowResized;
using kelvra_window::event::WindowScaleFactorChanged;
using kelvra_window::window::Window;
using state::react_to_resize;
using state::react_to_scale_factor_change;
using state::scale_factors_relatively_equal;

// Returns the stored messages as a vector, so one comparison covers their count, order and
// contents.
template <class T>
std::vector<T> held(App& app) {
  std::vector<T> out;
  for (const T& message : app.world().resource<Messages<T>>().iter()) out.push_back(message);
  return out;
}

// One window with the given factors, and one update whose only system hands it to `react`.
struct OneWindow {
  App app;
  Entity window;

  // Registers the message types before a test adds its system, because the system's writers and
  // the later reads both work on these stores.
  OneWindow(float scale_factor, std::optional<float> override_factor) {
    app.add_message<WindowResized>();
    app.add_message<WindowBackendScaleFactorChanged>();
    app.add_message<WindowScaleFactorChanged>();
    Window w;
    w.resolution.scale_factor = scale_factor;
    w.resolution.scale_factor_override = override_factor;
    window = app.world().spawn(std::move(w)).id();
  }

  // Dereferences the lookup directly, so the window must still exist and carry its Window
  // component.
  const Window& get() { return *app.world().entity(window).get<Window>(); }
};

TEST(ReactToResize, StoresThePhysicalSizeAndAnnouncesTheLogicalOne) {
  struct Case {
    float scale_factor;
    std::optional<float> override_factor;
    std::uint32_t width, height;
    float logical_width, logical_height;
  };
  // Logical size is physical size divided by the effective factor, and an override wins over the
  // window's own factor: 2560 / 2.0 gives 1280, but 1500 / 1.5 gives 1000 although scale_factor is
  // 2.0. A zero width stays 0 and the resize is still announced.
  const Case cases[] = {
      {2.0F, std::nullopt, 2560, 1440, 1280.0F, 720.0F},
      {2.0F, 1.5F, 1500, 900, 1000.0F, 600.0F},
      {1.0F, std::nullopt, 0, 7, 0.0F, 7.0F},
  };
  for (const Case& c : cases) {
    OneWindow fixture(c.scale_factor, c.override_factor);
    // The system runs later, inside update(), so it captures the case by copy.
    fixture.app.add_systems(
        kelvra_app::Update{},
        kelvra_ecs::into_system([c](kelvra_ecs::Query<std::tuple<Entity, Mut<Window>>> windows,
                                    kelvra_ecs::MessageWriter<WindowResized> resized) {
          for (auto [entity, window] : windows.iter()) {
            react_to_resize(entity, window, c.width, c.height, resized);
          }
        }));
    fixture.app.update();
    EXPECT_EQ(fixture.get().resolution.physical_width, c.width);
    EXPECT_EQ(fixture.get().resolution.physical_height, c.height);
    EXPECT_EQ(held<WindowResized>(fixture.app),
              (std::vector<WindowResized>{{fixture.window, c.logical_width, c.logical_height}}))
        << c.width << " x " << c.height;
  }
}

TEST(ReactToScaleFactorChange, AnnouncesAChangedEffectiveFactorOnly) {
  struct Case {
    float before;
    std::optional<float> override_factor;
    double after;
    bool changed;
  };
  // A change counts only if the effective factor moves. 1.0000001 becomes the float one epsilon
  // above 1.0, which is stored but not announced as a change. In the third row the stored factor
  // goes from 1.0 to 2.0 while the override holds the effective one at 1.0.
  const Case cases[] = {
      {1.0F, std::nullopt, 1.0000001, false},  // within the single-precision tolerance
      {1.0F, std::nullopt, 2.0, true},
      {1.0F, 1.0F, 2.0, false},  // the override keeps the effective factor
      {2.0F, std::nullopt, 2.0, false},
  };
  for (const Case& c : cases) {
    OneWindow fixture(c.before, c.override_factor);
    fixture.app.add_systems(
        kelvra_app::Update{},
        kelvra_ecs::into_system([c](kelvra_ecs::Query<std::tuple<Entity, Mut<Window>>> windows,
                                    kelvra_ecs::MessageWriter<WindowBackendScaleFactorChanged> backend,
                                    kelvra_ecs::MessageWriter<WindowScaleFactorChanged> changed) {
          for (auto [entity, window] : windows.iter()) {
            react_to_scale_factor_change(entity, window, c.after, backend, changed);
          }
        }));
    fixture.app.update();
    // The stored factor is narrowed to float in each row, changed or not, while the expected
    // messages carry the double as it was passed in.
    EXPECT_EQ(fixture.get().resolution.scale_factor, static_cast<float>(c.after));
    EXPECT_EQ(fixture.get().resolution.scale_factor_override, c.override_factor);
    EXPECT_EQ(held<WindowBackendScaleFactorChanged>(fixture.app),
              (std::vector<WindowBackendScaleFactorChanged>{{fixture.window, c.after}}));
    const std::vector<WindowScaleFactorChanged> expected =
        c.changed ? std::vector<WindowScaleFactorChanged>{{fixture.window, c.after}}
                  : std::vector<WindowScaleFactorChanged>{};
    EXPECT_EQ(held<WindowScaleFactorChanged>(fixture.app), expected) << c.before << " -> " << c.after;
  }
}

TEST(ReactToScaleFactorChange, RelativeEquality) {
  constexpr float EPS = std::numeric_limits<float>::epsilon();
  constexpr float INF = std::numeric_limits<float>::infinity();
  struct Case {
    float a, b;
    bool equal;
  };
  // The rows rule out simpler comparisons. Next to 100 the float spacing is about 7.6e-6, or 64
  // epsilons, so a fixed tolerance of one epsilon would reject neighbours; zero against epsilon
  // has a relative difference of 1, so a purely relative one would fail there. Infinity minus
  // itself is NaN, so equal infinities need an exact match, and a tolerance scaled by infinity
  // would accept any finite number.
  const Case cases[] = {
      {1.0F, 1.0F + EPS, true},
      {1.0F, 1.0F + 4 * EPS, false},
      {100.0F, std::nextafter(100.0F, 200.0F), true},
      {100.0F, 100.1F, false},
      {0.0F, EPS, true},
      {INF, INF, true},
      {INF, 3.0e38F, false},
      {-INF, INF, false},
      {std::numeric_limits<float>::quiet_NaN(), 1.0F, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scale_factors_relatively_equal(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
    // The swapped call requires symmetry, so the tolerance may not depend on which argument comes
    // first.
    EXPECT_EQ(scale_factors_relatively_equal(c.b, c.a), c.equal) << c.b << " ~ " << c.a;
  }
}

}  // namespace kelvra_os_window::state_test
