#pragma once

// The shader asset, module kelvra_shader::shader: one shader source (text or bytes) with the name
// other shaders import it by, the modules it imports, the definitions that always apply to it and
// the handles that keep its imported files loaded; and the small vocabulary around it: import
// names, shader references of materials and the refusal of sources the composer cannot take.
//
// What the composer is given for a shader (descriptors, definition maps, capabilities) is in
// shader_compose.hpp, which pulls in the composer and the shader IR.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <kelvra_asset/cow_text.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_asset/id.hpp>
#include <kelvra_asset/path.hpp>
#include <kelvra_reflect/type/type_path.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include "kelvra_shader/shader_def_val.hpp"

namespace kelvra_shader::shader_cache {
// `Bool("A", true)`, `Int("B", -3)`, `UInt("C", 7)`; a list as `[Bool("A", true), UInt("C", 7)]`.
[[nodiscard]] std::string debug_string(const ShaderDefVal& def);
[[nodiscard]] std::string debug_string(std::span<const ShaderDefVal> defs);
}  // namespace kelvra_shader::shader_cache

namespace kelvra_shader::shader {

// The stage a GLSL source is written for.
enum class ShaderStage : std::uint8_t { Vertex, Fragment, Compute };

[[nodiscard]] std::string_view to_string(ShaderStage stage) noexcept;  // "Vertex", "Fragment", "Compute"

// The source of a shader: WGSL, WESL or GLSL text, or SPIR-V bytes. The text or bytes are either a
// view of data that lives for the whole run (sources compiled into the program: nothing is copied)
// or an immutable shared copy, so copying a source (as the render world's copy of a shader does)
// never copies its bytes.
class ShaderSource {
 public:
  enum class Kind : std::uint8_t { Wgsl, Wesl, Glsl, SpirV };

  // The empty WGSL text.
  ShaderSource() noexcept = default;

  // Text of no lasting life: copied once into a shared copy.
  [[nodiscard]] static ShaderSource Wgsl(std::string_view text) { return ShaderSource(Kind::Wgsl, own(text)); }
  // Static text is kept as a view; borrowed text is copied.
  [[nodiscard]] static ShaderSource Wgsl(kelvra_asset::CowText text) {
    return ShaderSource(Kind::Wgsl, std::move(text).into_owned());
  }
  [[nodiscard]] static ShaderSource Wesl(std::string_view text) { return ShaderSource(Kind::Wesl, own(text)); }
  [[nodiscard]] static ShaderSource Wesl(kelvra_asset::CowText text) {
    return ShaderSource(Kind::Wesl, std::move(text).into_owned());
  }
  [[nodiscard]] static ShaderSource Glsl(std::string_view text, ShaderStage stage) {
    return ShaderSource(Kind::Glsl, own(text), stage);
  }
  [[nodiscard]] static ShaderSource Glsl(kelvra_asset::CowText text, ShaderStage stage) {
    return ShaderSource(Kind::Glsl, std::move(text).into_owned(), stage);
  }
  // A shared copy of the bytes.
  [[nodiscard]] static ShaderSource SpirV(std::span<const std::uint8_t> bytes);
  // Bytes that live for the whole run, kept as a view.
  [[nodiscard]] static ShaderSource SpirV_static(std::span<const std::uint8_t> bytes) noexcept;

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  // The text of a WGSL, WESL or GLSL source; for SPIR-V the bytes read as characters.
  [[nodiscard]] std::string_view text() const noexcept { return data_.view(); }
  // The bytes of a SPIR-V source (any source's bytes, in fact).
  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept {
    return {reinterpret_cast<const std::uint8_t*>(data_.data()), data_.size()};
  }
  // The stage of a GLSL source; Vertex for the other kinds.
  [[nodiscard]] ShaderStage stage() const noexcept { return stage_; }
  // Whether the text or bytes are a view of static data rather than a shared copy.
  [[nodiscard]] bool is_static() const noexcept { return data_.is_static(); }
  // Whether both sources hold one shared copy of their bytes.
  [[nodiscard]] bool shares_storage_with(const ShaderSource& other) const noexcept {
    return data_.shares_storage_with(other.data_);
  }

  // "Wgsl(<n> bytes)", "Glsl(<n> bytes, Fragment)", ...: the kind and size, not the text.
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const ShaderSource& a, const ShaderSource& b) noexcept {
    return a.kind_ == b.kind_ && a.stage_ == b.stage_ && a.data_ == b.data_;
  }

 private:
  ShaderSource(Kind kind, kelvra_asset::CowText data, ShaderStage stage = ShaderStage::Vertex) noexcept
      : data_(std::move(data)), kind_(kind), stage_(stage) {}
  [[nodiscard]] static kelvra_asset::CowText own(std::string_view text) { return kelvra_asset::CowText::shared(text); }

  kelvra_asset::CowText data_;
  Kind kind_ = Kind::Wgsl;
  ShaderStage stage_ = ShaderStage::Vertex;
};

[[nodiscard]] std::string_view to_string(ShaderSource::Kind kind) noexcept;  // "Wgsl", "Wesl", "Glsl", "SpirV"

// A composer module name: a view of an import's own text, or a text made for it.
class ModuleName {
 public:
  explicit ModuleName(std::string_view borrowed) noexcept : value_(borrowed) {}
  explicit ModuleName(std::string owned) noexcept : value_(std::move(owned)) {}

  [[nodiscard]] std::string_view view() const noexcept {
    return std::visit([](const auto& text) { return std::string_view(text); }, value_);
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: a name reads as its text
  [[nodiscard]] bool is_borrowed() const noexcept { return std::holds_alternative<std::string_view>(value_); }

 private:
  std::variant<std::string_view, std::string> value_;
};

// The name a shader is imported by: an asset path in its text form (written between double quotes
// as the module name of an #import), or a module name declared with #define_import_path. Two
// imports are equal when kind and text are; `AssetPath` and `Custom` of one text differ.
class ShaderImport {
 public:
  enum class Kind : std::uint8_t { AssetPath, Custom };

  // The empty `Custom` name.
  ShaderImport() = default;
  [[nodiscard]] static ShaderImport AssetPath(std::string path) { return ShaderImport(Kind::AssetPath, std::move(path)); }
  [[nodiscard]] static ShaderImport Custom(std::string name) { return ShaderImport(Kind::Custom, std::move(name)); }
  // The import a composer module name stands for: a name that starts with a double quote is an
  // asset path, the text after that quote up to the next one (or to the end when none follows);
  // any other name is `Custom` as written. Inverse of `module_name`.
  [[nodiscard]] static ShaderImport from_module_name(std::string name);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& text() const noexcept { return text_; }

  // The name the composer registers and finds the module under: a `Custom` name itself (a view,
  // no copy), an asset path between two double-quote characters (a new text), as importing sources
  // write it.
  [[nodiscard]] ModuleName module_name() const;

  // `AssetPath("shaders/a.wgsl")` or `Custom("kelvra_render::maths")`.
  [[nodiscard]] std::string debug_string() const;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
  friend bool operator==(const ShaderImport&, const ShaderImport&) = default;

 private:
  ShaderImport(Kind kind, std::string text) : text_(std::move(text)), kind_(kind) {}

  std::string text_;
  Kind kind_ = Kind::Custom;
};

// Which creation the GPU shader module of a shader gets: `Enabled`, the checked creation;
// `Disabled`, trusted code without run-time bounds checks or loop bounding.
enum class ShaderValidation : std::uint8_t { Disabled, Enabled };

// Why a source cannot be handed to the composer: only WGSL is composed. `to_string` is the refusal
// text of the kind.
struct UnsupportedShaderSource {
  ShaderSource::Kind kind = ShaderSource::Kind::Glsl;

  // "GLSL is not supported in this configuration; use the feature `shader_format_glsl`",
  // "spirv not yet implemented" or "wesl not yet implemented" ("" for WGSL, which is never refused).
  [[nodiscard]] std::string_view to_string() const noexcept;
  // "UnsupportedShaderSource(Glsl)".
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const UnsupportedShaderSource&, const UnsupportedShaderSource&) = default;
};

// One shader asset. Plain data: built on the thread that loads it, moved or copied into the render
// world, never shared mutably.
struct Shader {
  // The path the shader was made from; the composer's reports name it.
  std::string path;
  ShaderSource source;
  // The name other shaders import this one by.
  ShaderImport import_path;
  // The modules the source's code refers to, one entry per module, in order of first reference.
  std::vector<ShaderImport> imports;
  // Imports added to the module's own when it is registered as an importable module.
  std::vector<shadeloom::compose::ImportDefinition> additional_imports;
  // Definitions that always apply to this shader, on top of the requesting pipeline's.
  std::vector<ShaderDefVal> shader_defs;
  // Strong handles of the shaders this one imports by asset path: they stay loaded while it lives.
  std::vector<kelvra_asset::Handle<Shader>> file_dependencies;
  ShaderValidation validation = ShaderValidation::Disabled;

  // Each constructor takes the import path and imports from `preprocess` of the source (a SPIR-V
  // shader: the path as asset path, no imports) and leaves the rest empty or disabled. Static text
  // (`CowText::from_static`) is kept as a view; any other text is copied once.
  [[nodiscard]] static Shader from_wgsl(std::string_view source, std::string path);
  [[nodiscard]] static Shader from_wgsl(kelvra_asset::CowText source, std::string path);
  [[nodiscard]] static Shader from_glsl(std::string_view source, ShaderStage stage, std::string path);
  [[nodiscard]] static Shader from_glsl(kelvra_asset::CowText source, ShaderStage stage, std::string path);
  [[nodiscard]] static Shader from_spirv(std::span<const std::uint8_t> bytes, std::string path);
  [[nodiscard]] static Shader from_spirv_static(std::span<const std::uint8_t> bytes, std::string path);

  // "Shader { path: \"a.wgsl\", source: Wgsl(12 bytes), import_path: ..., imports: [...], ... }".
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const Shader&, const Shader&) = default;
};

// What a source names: the name it is imported by and the modules it imports.
struct PreprocessedImports {
  ShaderImport import_path;
  std::vector<ShaderImport> imports;
};

// The import path and imports of a source. The import path is the declared #define_import_path
// (`Custom`) or else `AssetPath(path)`; each module the code refers to, in order of first
// reference, gives `ShaderImport::from_module_name` of its name, its item names dropped. Never fails: a source whose directives
// cannot be read names no import path of its own and no imports, and the problem shows when it is
// composed.
[[nodiscard]] PreprocessedImports preprocess(std::string_view source, std::string_view path);

// How a material or pipeline names a shader: the context's default shader, a handle, or a path.
class ShaderRef {
 public:
  enum class Kind : std::uint8_t { Default, Handle, Path };

  ShaderRef() noexcept = default;
  ShaderRef(kelvra_asset::Handle<Shader> handle) noexcept : value_(std::move(handle)) {}  // NOLINT: converts
  // Borrowed parts of the path are copied.
  ShaderRef(kelvra_asset::AssetPath path) : value_(std::move(path).into_owned()) {}  // NOLINT: converts
  // A path written in code: parsed without copying; a malformed text stops the program.
  [[nodiscard]] static ShaderRef from_static(std::string_view text) {
    return ShaderRef(kelvra_asset::AssetPath::parse_static(text));
  }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] const kelvra_asset::Handle<Shader>* handle() const noexcept {
    return std::get_if<kelvra_asset::Handle<Shader>>(&value_);
  }
  [[nodiscard]] const kelvra_asset::AssetPath* path() const noexcept {
    return std::get_if<kelvra_asset::AssetPath>(&value_);
  }

  // "Default", "Handle(<handle debug text>)" or "Path(<path text>)".
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const ShaderRef&, const ShaderRef&) = default;

 private:
  std::variant<std::monostate, kelvra_asset::Handle<Shader>, kelvra_asset::AssetPath> value_;
};

}  // namespace kelvra_shader::shader

namespace kelvra_shader {
using shader::Shader;
using shader::ShaderImport;
using shader::ShaderRef;
using shader::ShaderSource;
using shader::ShaderStage;
using shader::ShaderValidation;
}  // namespace kelvra_shader

namespace kelvra_shader::shader::shader_path {
inline constexpr kelvra_reflect::NamedPath SHADER = KELVRA_NAMED_PATH("kelvra_shader::shader", "Shader");
inline constexpr kelvra_reflect::NamedPath SHADER_IMPORT = KELVRA_NAMED_PATH("kelvra_shader::shader", "ShaderImport");
inline constexpr kelvra_reflect::NamedPath SHADER_REF = KELVRA_NAMED_PATH("kelvra_shader::shader", "ShaderRef");
}  // namespace kelvra_shader::shader::shader_path

template <>
struct kelvra_reflect::TypePath<kelvra_shader::shader::Shader>
    : kelvra_reflect::NamedTypePath<kelvra_shader::shader::shader_path::SHADER> {};
template <>
struct kelvra_reflect::TypePath<kelvra_shader::shader::ShaderImport>
    : kelvra_reflect::NamedTypePath<kelvra_shader::shader::shader_path::SHADER_IMPORT> {};
template <>
struct kelvra_reflect::TypePath<kelvra_shader::shader::ShaderRef>
    : kelvra_reflect::NamedTypePath<kelvra_shader::shader::shader_path::SHADER_REF> {};
