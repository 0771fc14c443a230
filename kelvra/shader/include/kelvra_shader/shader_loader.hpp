#pragma once

// The shader loader, module kelvra_shader::shader: turns "wgsl", "vert", "frag", "comp" and "spv"
// files into `Shader` assets, applies the shader definitions of its settings to WGSL shaders and
// starts the loads of the files a shader imports by asset path ("wesl" is claimed but refused).
// Loads run on the IO task pool; one loader value serves them all and holds nothing.
//
// Settings text (the `settings` of a `Load` action in a `.meta` file):
//   (shader_defs: [Bool("SKINNED", true), Int("LEVEL", -2), UInt("MAX_LIGHTS", 10)])
// `shader_defs` is required; fields of other names are skipped.

#include "kelvra_shader/shader.hpp"
#include "kelvra_shader/shader_def_val.hpp"

#include <kelvra_asset/io/reader.hpp>
#include <kelvra_asset/io_errors.hpp>
#include <kelvra_asset/loader.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <kelvra_tasks/async.hpp>
#include <platform/base/expected.hpp>
#include <platform/serial/form.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra_shader::shader {

// The settings of one shader load.
struct ShaderSettings {
  // Given to a WGSL shader as its own definitions; ignored, with a warning, for other kinds.
  std::vector<ShaderDefVal> shader_defs;

  friend bool operator==(const ShaderSettings&, const ShaderSettings&) = default;
};

// Why the bytes of a text shader are not UTF-8: how many bytes before the fault are, and the
// length of the sequence that is not (none when the bytes end inside a sequence).
struct Utf8Error {
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> error_len;

  // The fault of the first sequence that is not UTF-8; none when all of `bytes` are.
  [[nodiscard]] static std::optional<Utf8Error> check(std::span<const std::uint8_t> bytes) noexcept;

  // "invalid UTF-8 sequence of 1 bytes from index 5" or "incomplete UTF-8 byte sequence from
  // index 5".
  [[nodiscard]] std::string to_string() const;
  // "Utf8Error { valid_up_to: 5, error_len: Some(1) }".
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// Why a shader load failed: `Io` (the file's bytes could not be read) or `Parse` (a text shader
// that is not UTF-8). The held error is the source of either.
struct ShaderLoaderError {
  std::variant<kelvra_asset::IoError, Utf8Error> value;

  [[nodiscard]] const kelvra_asset::IoError* io() const noexcept {
    return std::get_if<kelvra_asset::IoError>(&value);
  }
  [[nodiscard]] const Utf8Error* parse() const noexcept { return std::get_if<Utf8Error>(&value); }
  // "Could not load shader: {io error}" or "Could not parse shader: {utf-8 error}".
  [[nodiscard]] std::string to_string() const;
  // "Io(...)" or "Parse(...)".
  [[nodiscard]] std::string debug_string() const;
};

class ShaderLoader {
 public:
  using Asset = Shader;
  using Settings = ShaderSettings;
  using Error = ShaderLoaderError;

  // "spv", "wgsl", "vert", "frag", "comp", "wesl".
  static const std::span<const std::string_view> EXTENSIONS;

  [[nodiscard]] std::span<const std::string_view> extensions() const noexcept { return EXTENSIONS; }

  // Reads the whole file and builds the shader by the extension of the context's path (compared
  // exactly): WGSL with a copy of the settings' definitions, GLSL of the stage "vert", "frag" or
  // "comp" names, or SPIR-V bytes. Each import named by asset path becomes a deferred load of a
  // `Shader` whose strong handle goes to `file_dependencies` and whose id the context records as
  // a dependency. Definitions given to any other kind are dropped with a warning. A path without
  // extension, an extension that is not UTF-8 or not one of those five ("wesl" included), and an
  // import path that does not parse end the load abnormally (a panic).
  [[nodiscard]] kelvra_tasks::Async<platform::base::Expected<Shader, ShaderLoaderError>> load(
      kelvra_asset::io::Reader& reader, const ShaderSettings& settings,
      kelvra_asset::LoadContext& context) const;

  // The building step of a load, on bytes already read, for the file of `context`.
  [[nodiscard]] platform::base::Expected<Shader, ShaderLoaderError> build(
      std::span<const std::uint8_t> bytes, const ShaderSettings& settings,
      kelvra_asset::LoadContext& context) const;
};

}  // namespace kelvra_shader::shader

namespace kelvra_shader {
using shader::ShaderLoader;
using shader::ShaderLoaderError;
using shader::ShaderSettings;
}  // namespace kelvra_shader

namespace kelvra_shader::shader::shader_loader_path {
inline constexpr kelvra_reflect::NamedPath LOADER =
    KELVRA_NAMED_PATH("kelvra_shader::shader", "ShaderLoader");
inline constexpr kelvra_reflect::NamedPath SETTINGS =
    KELVRA_NAMED_PATH("kelvra_shader::shader", "ShaderSettings");
inline constexpr kelvra_reflect::NamedPath LOADER_ERROR =
    KELVRA_NAMED_PATH("kelvra_shader::shader", "ShaderLoaderError");
}  // namespace kelvra_shader::shader::shader_loader_path

template <>
struct kelvra_reflect::TypePath<kelvra_shader::shader::ShaderLoader>
    : kelvra_reflect::NamedTypePath<kelvra_shader::shader::shader_loader_path::LOADER> {};
template <>
struct kelvra_reflect::TypePath<kelvra_shader::shader::ShaderSettings>
    : kelvra_reflect::NamedTypePath<kelvra_shader::shader::shader_loader_path::SETTINGS> {};
template <>
struct kelvra_reflect::TypePath<kelvra_shader::shader::ShaderLoaderError>
    : kelvra_reflect::NamedTypePath<kelvra_shader::shader::shader_loader_path::LOADER_ERROR> {};

// The settings-text forms. A definition is a tuple variant of the enum "ShaderDefVal", its name and
// its value: `Bool("A", true)`, `Int("B", -3)`, `UInt("C", 7)`. The settings are the record
// "ShaderSettings" with its one required field; unknown fields are skipped when read.
template <>
struct platform::serial::Form<kelvra_shader::ShaderDefVal> {
  static Status write(const kelvra_shader::ShaderDefVal& value, Writer& writer);
  static Result<kelvra_shader::ShaderDefVal> read(Reader& reader);
};
template <>
struct platform::serial::Form<kelvra_shader::shader::ShaderSettings> {
  static Status write(const kelvra_shader::shader::ShaderSettings& value, Writer& writer);
  static Result<kelvra_shader::shader::ShaderSettings> read(Reader& reader);
};
