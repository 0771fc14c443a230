#pragma once

// The small value records the composer passes around: the value of one shader definition, the set
// of definitions, one import of a module, and the key under which a module's build is cached.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/hash.hpp"

namespace shadeloom::compose {

// The value of one shader definition. `Int` 1 and `UInt` 1 differ: equality compares the kind too.
class ShaderDefValue {
 public:
  enum class Kind : std::uint8_t { Bool, Int, UInt };

  constexpr ShaderDefValue() = default;
  [[nodiscard]] static constexpr ShaderDefValue Bool(bool value) noexcept {
    return {Kind::Bool, value ? 1U : 0U};
  }
  [[nodiscard]] static constexpr ShaderDefValue Int(std::int32_t value) noexcept {
    return {Kind::Int, static_cast<std::uint32_t>(value)};
  }
  [[nodiscard]] static constexpr ShaderDefValue UInt(std::uint32_t value) noexcept {
    return {Kind::UInt, value};
  }

  [[nodiscard]] constexpr Kind kind() const noexcept { return kind_; }
  // The payload; only meaningful for the value's own kind.
  [[nodiscard]] constexpr bool as_bool() const noexcept { return bits_ != 0; }
  [[nodiscard]] constexpr std::int32_t as_int() const noexcept { return static_cast<std::int32_t>(bits_); }
  [[nodiscard]] constexpr std::uint32_t as_uint() const noexcept { return bits_; }

  // "true"/"false", or the decimal digits with a minus sign when negative; no plus sign, no leading
  // zeros. This is the text a def use is replaced with.
  [[nodiscard]] std::string value_as_string() const;

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return platform::base::hash_u64((std::uint64_t{static_cast<std::uint8_t>(kind_)} << 32) | bits_);
  }
  friend constexpr bool operator==(ShaderDefValue, ShaderDefValue) = default;

 private:
  constexpr ShaderDefValue(Kind kind, std::uint32_t bits) noexcept : kind_(kind), bits_(bits) {}

  Kind kind_ = Kind::Bool;
  std::uint32_t bits_ = 0;
};

// The kind's name as conditions and errors spell it: "bool", "int" or "uint".
[[nodiscard]] std::string_view kind_name(ShaderDefValue::Kind kind) noexcept;

// A def set: def name to value.
using ShaderDefs = platform::base::HashMap<std::string, ShaderDefValue>;

// A def set in debug form for logs, sorted by name: {A: UInt(1), B: Bool(true)}.
[[nodiscard]] std::string debug_form(const ShaderDefs& defs);

// One import of a module: its path (`kelvra_pbr::pbr_types`) and the names used from it, in order.
struct ImportDefinition {
  std::string path;
  std::vector<std::string> items;

  friend bool operator==(const ImportDefinition&, const ImportDefinition&) = default;
};

// An import with the byte offset of its first use in the importing source (0 when it does not come
// from the text).
struct ImportDefWithOffset {
  ImportDefinition definition;
  std::size_t offset = 0;

  friend bool operator==(const ImportDefWithOffset&, const ImportDefWithOffset&) = default;
};

// The key of one build of a module: (name, value) pairs sorted by name, byte-wise. Keys made from the
// same pairs in any order are equal.
class ModuleKey {
 public:
  ModuleKey() = default;

  // The values `defs` holds for `names`; names the set does not define are left out, so "not defined"
  // is a value of its own.
  [[nodiscard]] static ModuleKey from_members(const ShaderDefs& defs, const std::vector<std::string>& names);

  [[nodiscard]] const std::vector<std::pair<std::string, ShaderDefValue>>& pairs() const noexcept {
    return pairs_;
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
  friend bool operator==(const ModuleKey&, const ModuleKey&) = default;

 private:
  std::vector<std::pair<std::string, ShaderDefValue>> pairs_;
};

}  // namespace shadeloom::compose
