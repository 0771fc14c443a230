#pragma once

// A shader definition: a name with a boolean, signed or unsigned value, as pipelines and shader
// settings give them to the shader composer.

#include <cstdint>
#include <string>
#include <utility>

#include <platform/base/hash.hpp>

namespace kelvra_shader::shader_cache {

class ShaderDefVal {
 public:
  enum class Kind : std::uint8_t { Bool, Int, UInt };

  [[nodiscard]] static ShaderDefVal Bool(std::string name, bool value) {
    return ShaderDefVal(Kind::Bool, std::move(name), value ? 1U : 0U);
  }
  [[nodiscard]] static ShaderDefVal Int(std::string name, std::int32_t value) {
    return ShaderDefVal(Kind::Int, std::move(name), static_cast<std::uint32_t>(value));
  }
  [[nodiscard]] static ShaderDefVal UInt(std::string name, std::uint32_t value) {
    return ShaderDefVal(Kind::UInt, std::move(name), value);
  }
  // A bare name defines it as true.
  explicit ShaderDefVal(std::string name) : ShaderDefVal(Kind::Bool, std::move(name), 1U) {}

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  // The value; only meaningful for the definition's own kind.
  [[nodiscard]] bool as_bool() const noexcept { return bits_ != 0; }
  [[nodiscard]] std::int32_t as_int() const noexcept { return static_cast<std::int32_t>(bits_); }
  [[nodiscard]] std::uint32_t as_uint() const noexcept { return bits_; }

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return platform::base::hash_combine(platform::base::hash_bytes(name_),
                                        (std::uint64_t{static_cast<std::uint8_t>(kind_)} << 32) | bits_);
  }
  friend bool operator==(const ShaderDefVal&, const ShaderDefVal&) = default;

 private:
  ShaderDefVal(Kind kind, std::string name, std::uint32_t bits) : name_(std::move(name)), kind_(kind), bits_(bits) {}

  std::string name_;
  Kind kind_;
  std::uint32_t bits_;
};

}  // namespace kelvra_shader::shader_cache

namespace kelvra_shader {
using shader_cache::ShaderDefVal;
}  // namespace kelvra_shader
