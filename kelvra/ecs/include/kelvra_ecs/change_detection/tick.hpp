#pragma once

#include <fmt/core.h>

#include <cstdint>

namespace kelvra_ecs {

// The world clamps every stored tick once its change tick has advanced by at
// least this much since the previous clamp.
inline constexpr std::uint32_t TICK_CHECK_INTERVAL = 518'400'000;
// The largest age a tick may have: 2^32 - 1 - (2 * TICK_CHECK_INTERVAL - 1).
inline constexpr std::uint32_t MAX_TICK_AGE = 3'258'167'296;

// One value of a world's change counter. All arithmetic is modulo 2^32.
struct Tick {
  std::uint32_t tick = 0;

  [[nodiscard]] constexpr std::uint32_t get() const noexcept { return tick; }

  // This tick minus `earlier`, modulo 2^32.
  [[nodiscard]] constexpr std::uint32_t elapsed_since(Tick earlier) const noexcept {
    return tick - earlier.tick;
  }

  // True when this tick was set after `last_run`, judged from `this_run`. Ages
  // are clamped to MAX_TICK_AGE, so the answer does not depend on whether the
  // periodic clamp has already run.
  [[nodiscard]] constexpr bool is_more_recent(Tick last_run, Tick this_run) const noexcept {
    const std::uint32_t since_set = min_age(this_run.elapsed_since(*this));
    const std::uint32_t since_run = min_age(this_run.elapsed_since(last_run));
    return since_run > since_set;
  }

  // Clamps this tick when it is older than MAX_TICK_AGE; reports whether it did.
  constexpr bool clamp_to_max_age(Tick present) noexcept {
    if (present.elapsed_since(*this) > MAX_TICK_AGE) {
      tick = present.tick - MAX_TICK_AGE;
      return true;
    }
    return false;
  }

  friend constexpr bool operator==(Tick, Tick) = default;

 private:
  static constexpr std::uint32_t min_age(std::uint32_t age) noexcept {
    return age < MAX_TICK_AGE ? age : MAX_TICK_AGE;
  }
};

// The last-run tick a system starts with when it is initialised while the world
// is at `change_tick`: MAX_TICK_AGE behind it, so the first run sees every
// stored value as added and changed.
[[nodiscard]] constexpr Tick initial_last_run_tick(Tick change_tick) noexcept {
  return Tick{change_tick.tick - MAX_TICK_AGE};
}

// The pair of ticks kept next to one stored value.
struct ComponentTicks {
  Tick added;
  Tick changed;

  [[nodiscard]] constexpr bool is_added(Tick last_run, Tick this_run) const noexcept {
    return added.is_more_recent(last_run, this_run);
  }
  [[nodiscard]] constexpr bool is_changed(Tick last_run, Tick this_run) const noexcept {
    return changed.is_more_recent(last_run, this_run);
  }
  friend constexpr bool operator==(ComponentTicks, ComponentTicks) = default;
};

}  // namespace kelvra_ecs

// Debug form: "Tick { tick: 5 }".
template <>
struct fmt::formatter<kelvra_ecs::Tick> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(kelvra_ecs::Tick value, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "Tick {{ tick: {} }}", value.tick);
  }
};
