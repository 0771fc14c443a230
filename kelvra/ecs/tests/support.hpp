#pragma once

#include <platform/base/panic.hpp>
#include <platform/testing/panic_text.hpp>

#include <memory>
#include <string>

namespace kelvra_ecs::testing {

using platform::testing::panic_text;

// A value whose live instances are counted, and which owns heap memory, so
// that a value destroyed twice or never shows under ASan and in the count.
struct Tracked {
  static inline int live = 0;
  std::unique_ptr<std::string> text;

  explicit Tracked(std::string t = "tracked") : text(std::make_unique<std::string>(std::move(t))) { ++live; }
  Tracked(const Tracked& other) : text(std::make_unique<std::string>(*other.text)) { ++live; }
  Tracked(Tracked&& other) noexcept : text(std::move(other.text)) { ++live; }
  Tracked& operator=(const Tracked&) = delete;
  Tracked& operator=(Tracked&&) = delete;
  ~Tracked() { --live; }
};

}  // namespace kelvra_ecs::testing
