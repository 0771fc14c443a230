#include "kelvra_shader/shader_loader.hpp"

#include <platform/base/panic.hpp>
#include <platform/base/utf8.hpp>
#include <platform/log/log.hpp>
#include <platform/serial/visitor.hpp>

#include <fmt/format.h>

#include <array>
#include <utility>

namespace kelvra_shader::shader::shader_loader {

constexpr std::string_view LOG_TARGET = "kelvra_shader::shader";
constexpr std::array<std::string_view, 6> LOADER_EXTENSIONS = {"spv", "wgsl", "vert", "frag", "comp", "wesl"};

// The text after the last dot of the path's file name; none when the name has no dot or its only
// dot is its first character (".wgsl" has no extension).
std::optional<std::string_view> file_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// The extension of the loaded file; a path without one, or with one that is not UTF-8, ends the
// load abnormally.
std::string_view extension_of(const kelvra_asset::LoadContext& context) {
  const std::string_view path = context.path().path();
  const std::optional<std::string_view> extension = file_extension(path);
  if (!extension) {
    platform::base::panic(fmt::format("a shader file needs an extension: {}", context.path().to_string()));
  }
  if (!platform::base::is_utf8(*extension)) {
    platform::base::panic(
        fmt::format("a shader file's extension must be UTF-8: {}", context.path().to_string()));
  }
  return *extension;
}

std::string_view text_of(std::span<const std::uint8_t> bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The bytes as text, or the Parse error.
platform::base::Expected<std::string_view, ShaderLoaderError> utf8_text(std::span<const std::uint8_t> bytes) {
  if (auto error = Utf8Error::check(bytes)) return platform::base::Unexpected(ShaderLoaderError{*error});
  return text_of(bytes);
}

// Whether `byte` can begin a sequence of two to four bytes.
bool is_lead_byte(std::uint8_t byte) noexcept { return byte >= 0xC2 && byte <= 0xF4; }

}  // namespace kelvra_shader::shader::shader_loader

namespace kelvra_shader::shader {

const std::span<const std::string_view> ShaderLoader::EXTENSIONS = shader_loader::LOADER_EXTENSIONS;

std::optional<Utf8Error> Utf8Error::check(std::span<const std::uint8_t> bytes) noexcept {
  const std::string_view text = shader_loader::text_of(bytes);
  for (std::size_t i = 0; i < text.size();) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const platform::base::Utf8Sequence sequence = platform::base::read_utf8_sequence(text, i);
    if (!sequence.whole) {
      // A well-formed start cut off by the end of the bytes could still be completed.
      if (i + sequence.taken == text.size() && shader_loader::is_lead_byte(bytes[i])) return Utf8Error{i, {}};
      return Utf8Error{i, sequence.taken};
    }
    i += sequence.taken;
  }
  return std::nullopt;
}

std::string Utf8Error::to_string() const {
  if (!error_len) return fmt::format("incomplete UTF-8 byte sequence from index {}", valid_up_to);
  return fmt::format("invalid UTF-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
}

std::string Utf8Error::debug_string() const {
  if (!error_len) return fmt::format("Utf8Error {{ valid_up_to: {}, error_len: None }}", valid_up_to);
  return fmt::format("Utf8Error {{ valid_up_to: {}, error_len: Some({}) }}", valid_up_to, *error_len);
}

std::string ShaderLoaderError::to_string() const {
  if (const auto* error = io()) return "Could not load shader: " + error->to_string();
  return "Could not parse shader: " + std::get<Utf8Error>(value).to_string();
}

std::string ShaderLoaderError::debug_string() const {
  if (const auto* error = io()) return "Io(" + error->debug_string() + ")";
  return "Parse(" + std::get<Utf8Error>(value).debug_string() + ")";
}

kelvra_tasks::Async<platform::base::Expected<Shader, ShaderLoaderError>> ShaderLoader::load(
    kelvra_asset::io::Reader& reader, const ShaderSettings& settings,
    kelvra_asset::LoadContext& context) const {
  using Result = platform::base::Expected<Shader, ShaderLoaderError>;
  // A path that cannot name a shader kind ends the load before anything is read.
  (void)shader_loader::extension_of(context);
  std::vector<std::uint8_t> bytes;
  auto reading = reader.read_to_end(bytes);
  auto read = co_await std::move(reading);
  if (!read) co_return Result(platform::base::Unexpected(ShaderLoaderError{std::move(read).error()}));
  co_return build(bytes, settings, context);
}

platform::base::Expected<Shader, ShaderLoaderError> ShaderLoader::build(
    std::span<const std::uint8_t> bytes, const ShaderSettings& settings,
    kelvra_asset::LoadContext& context) const {
  using platform::base::Unexpected;
  const std::string_view extension = shader_loader::extension_of(context);
  // The full path: source name, path and label, as other shaders import this one by.
  std::string path = context.asset_path().to_string();
  if (extension != "wgsl" && !settings.shader_defs.empty()) {
    platform::log::warn(shader_loader::LOG_TARGET,
                        "Tried to load a non-wgsl shader with shader defs, this isn't supported: The shader "
                        "defs will be ignored.");
  }

  Shader shader;
  if (extension == "spv") {
    // SPIR-V keeps the path inside its source only, made UTF-8.
    const std::string_view file = context.path().path();
    shader = Shader::from_spirv(
        bytes, platform::serial::lossy_text(std::as_bytes(std::span(file.data(), file.size()))));
  } else if (extension == "wgsl" || extension == "vert" || extension == "frag" || extension == "comp") {
    auto text = shader_loader::utf8_text(bytes);
    if (!text) return Unexpected(std::move(text).error());
    if (extension == "wgsl") {
      shader = Shader::from_wgsl(*text, std::move(path));
      shader.shader_defs = settings.shader_defs;
    } else {
      const ShaderStage stage = extension == "vert"   ? ShaderStage::Vertex
                                : extension == "frag" ? ShaderStage::Fragment
                                                      : ShaderStage::Compute;
      shader = Shader::from_glsl(*text, stage, std::move(path));
    }
  } else {
    platform::base::panic(fmt::format("unhandled extension: {}", extension));
  }

  // Files imported by asset path load as dependencies of this shader; names declared with
  // #define_import_path are found when the shader is composed.
  for (const ShaderImport& import : shader.imports) {
    if (import.kind() != ShaderImport::Kind::AssetPath) continue;
    shader.file_dependencies.push_back(context.loader().load<Shader>(std::string_view(import.text())));
  }
  return shader;
}

}  // namespace kelvra_shader::shader
