/*
 * Builds Shader values from WGSL, GLSL or SPIR-V and renders them, their defs, imports and errors
 * as text. Text sources pass through from_source, which fills path and source, and then
 * with_preprocessed, which scans the stored text for the import path and the imports. SPIR-V skips
 * that scan and is named by its path alone. A ShaderImport is either an asset path or a custom
 * name, and quotes around the module name tell the two apart.
 */
#include "kelvra_shader/shader.hpp"

#include <shadeloom/compose/preprocess.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace kelvra_shader::shader_cache {

// Renders the kind, the quoted name and the value, so an Int def named N with value 4 gives
// Int("N", 4). The kind is part of the text, which keeps Int 4 and UInt 4 distinguishable.
std::string debug_string(const ShaderDefVal& def) {
  std::string out;
  switch (def.kind()) {
    case ShaderDefVal::Kind::Bool: out = "Bool("; break;
    case ShaderDefVal::Kind::Int: out = "Int("; break;
    case ShaderDefVal::Kind::UInt: out = "UInt("; break;
  }
  out += '"';
  for (const char c : def.name()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\", ";
  switch (def.kind()) {
    case ShaderDefVal::Kind::Bool: out += def.as_bool() ? "true" : "false"; break;
    case ShaderDefVal::Kind::Int: out += std::to_string(def.as_int()); break;
    case ShaderDefVal::Kind::UInt: out += std::to_string(def.as_uint()); break;
  }
  out += ')';
  return out;
}

std::string debug_string(std::span<const ShaderDefVal> defs) {
  std::string out = "[";
  for (std::size_t i = 0; i < defs.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_string(defs[i]);
  }
  out += ']';
  return out;
}

}  // namespace kelvra_shader::shader_cache

namespace kelvra_shader::shader {

namespace shader_text {

// Appends `text` between double quotes, with quotes and backslashes escaped.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// The view borrows the bytes: it carries a pointer and a size, so zero bytes inside the data do
// not end it.
std::string_view as_chars(std::span<const std::uint8_t> bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Shader from_source(ShaderSource source, std::string path) {
  Shader shader;
  shader.path = std::move(path);
  shader.source = std::move(source);
  return shader;
}

Shader with_preprocessed(Shader shader) {
  // The scan reads the text and path already stored in the shader, so from_source has to run
  // first. The two names are then moved in together and replace whatever the shader held.
  PreprocessedImports names = preprocess(shader.source.text(), shader.path);
  shader.import_path = std::move(names.import_path);
  shader.imports = std::move(names.imports);
  return shader;
}

Shader spirv(ShaderSource source, std::string path) {
  Shader shader = from_source(std::move(source), std::move(path));
  // Binary code has no import directives to scan, so the imports stay as a new Shader has them.
  // The path is read back from the shader because the parameter was moved from above.
  shader.import_path = ShaderImport::AssetPath(shader.path);
  return shader;
}

}  // namespace shader_text

std::string_view to_string(ShaderStage stage) noexcept {
  switch (stage) {
    case ShaderStage::Vertex: return "Vertex";
    case ShaderStage::Fragment: return "Fragment";
    case ShaderStage::Compute: return "Compute";
  }
  return "Vertex";
}

std::string_view to_string(ShaderSource::Kind kind) noexcept {
  switch (kind) {
    case ShaderSource::Kind::Wgsl: return "Wgsl";
    case ShaderSource::Kind::Wesl: return "Wesl";
    case ShaderSource::Kind::Glsl: return "Glsl";
    case ShaderSource::Kind::SpirV: return "SpirV";
  }
  return "Wgsl";
}

ShaderSource ShaderSource::SpirV(std::span<const std::uint8_t> bytes) {
  return ShaderSource(Kind::SpirV, kelvra_asset::CowText::shared(shader_text::as_chars(bytes)));
}

ShaderSource ShaderSource::SpirV_static(std::span<const std::uint8_t> bytes) noexcept {
  return ShaderSource(Kind::SpirV, kelvra_asset::CowText::from_static(shader_text::as_chars(bytes)));
}

// Gives the size instead of the content, for example Wgsl(120 bytes) or Glsl(120 bytes, Vertex).
// The stage is printed for GLSL alone.
std::string ShaderSource::debug_string() const {
  std::string out(to_string(kind_));
  out += '(';
  out += std::to_string(data_.size());
  out += " bytes";
  if (kind_ == Kind::Glsl) {
    out += ", ";
    out += to_string(stage_);
  }
  out += ')';
  return out;
}

// A leading quote marks an asset path; an empty name or one without that quote is Custom. Anything
// after the closing quote is dropped, and without a closing quote the whole rest is the path.
ShaderImport ShaderImport::from_module_name(std::string name) {
  if (name.empty() || name.front() != '"') return Custom(std::move(name));
  const std::size_t close = name.find('"', 1);
  const std::size_t end = close == std::string::npos ? name.size() : close;
  // The tail is cut before the leading quote, since removing the front first would shift end by
  // one. For "a.wgsl"::f the closing quote is at 7: cutting there leaves "a.wgsl and removing the
  // first character leaves a.wgsl.
  name.erase(end);
  name.erase(0, 1);
  return AssetPath(std::move(name));
}

// The counterpart of from_module_name: asset paths get quotes and custom names go out bare, so a
// path and a custom name with equal text remain different modules. The text is not escaped here,
// unlike in debug_string.
ModuleName ShaderImport::module_name() const {
  if (kind_ == Kind::Custom) return ModuleName(std::string_view(text_));
  std::string quoted;
  quoted.reserve(text_.size() + 2);
  quoted += '"';
  quoted += text_;
  quoted += '"';
  return ModuleName(std::move(quoted));
}

std::string ShaderImport::debug_string() const {
  std::string out = kind_ == Kind::AssetPath ? "AssetPath(" : "Custom(";
  shader_text::append_quoted(out, text_);
  out += ')';
  return out;
}

std::uint64_t ShaderImport::fixed_hash() const noexcept {
  // The kind is mixed in because an asset path and a custom name may share the same text. Its
  // numeric value takes part, so reordering the enumerators changes the hashes.
  return platform::base::hash_combine(platform::base::hash_bytes(text_), static_cast<std::uint64_t>(kind_));
}

std::string_view UnsupportedShaderSource::to_string() const noexcept {
  switch (kind) {
    case ShaderSource::Kind::Glsl: return "GLSL is not supported in this configuration; use the feature `shader_format_glsl`";
    case ShaderSource::Kind::SpirV: return "spirv not yet implemented";
    case ShaderSource::Kind::Wesl: return "wesl not yet implemented";
    // WGSL is the supported kind, so it has no message and yields the empty text below.
    case ShaderSource::Kind::Wgsl: break;
  }
  return "";
}

std::string UnsupportedShaderSource::debug_string() const {
  std::string out = "UnsupportedShaderSource(";
  // The namespace must be spelled out: inside this class the member to_string hides the free
  // functions of that name.
  out += shader::to_string(kind);
  out += ')';
  return out;
}

Shader Shader::from_wgsl(std::string_view source, std::string path) {
  return shader_text::with_preprocessed(shader_text::from_source(ShaderSource::Wgsl(source), std::move(path)));
}

Shader Shader::from_wgsl(kelvra_asset::CowText source, std::string path) {
  return shader_text::with_preprocessed(
      shader_text::from_source(ShaderSource::Wgsl(std::move(source)), std::move(path)));
}

Shader Shader::from_glsl(std::string_view source, ShaderStage stage, std::string path) {
  return shader_text::with_preprocessed(
      shader_text::from_source(ShaderSource::Glsl(source, stage), std::move(path)));
}

Shader Shader::from_glsl(kelvra_asset::CowText source, ShaderStage stage, std::string path) {
  return shader_text::with_preprocessed(
      shader_text::from_source(ShaderSource::Glsl(std::move(source), stage), std::move(path)));
}

Shader Shader::from_spirv(std::span<const std::uint8_t> bytes, std::string path) {
  return shader_text::spirv(ShaderSource::SpirV(bytes), std::move(path));
}

Shader Shader::from_spirv_static(std::span<const std::uint8_t> bytes, std::string path) {
  return shader_text::spirv(ShaderSource::SpirV_static(bytes), std::move(path));
}

std::string Shader::debug_string() const {
  std::string out = "Shader { path: ";
  shader_text::append_quoted(out, path);
  out += ", source: ";
  out += source.debug_string();
  out += ", import_path: ";
  out += import_path.debug_string();
  out += ", imports: [";
  for (std::size_t i = 0; i < imports.size(); ++i) {
    if (i > 0) out += ", ";
    out += imports[i].debug_string();
  }
  out += "], additional_imports: [";
  for (std::size_t i = 0; i < additional_imports.size(); ++i) {
    if (i > 0) out += ", ";
    // Only the path of an additional import is shown, and file dependencies below appear just as a
    // count.
    shader_text::append_quoted(out, additional_imports[i].path);
  }
  out += "], shader_defs: ";
  out += shader_cache::debug_string(shader_defs);
  out += ", file_dependencies: ";
  out += std::to_string(file_dependencies.size());
  out += ", validation: ";
  out += validation == ShaderValidation::Enabled ? "Enabled" : "Disabled";
  out += " }";
  return out;
}

// Works out under which name a shader can be imported and what it imports itself. A name declared
// in the source wins; without one the shader is known by its path.
PreprocessedImports preprocess(std::string_view source, std::string_view path) {
  auto [import_path, definitions, defines] = shadeloom::compose::preprocess::get_preprocessor_data(source);
  PreprocessedImports out;
  out.import_path =
      import_path ? ShaderImport::Custom(std::move(*import_path)) : ShaderImport::AssetPath(std::string(path));
  out.imports.reserve(definitions.size());
  for (shadeloom::compose::ImportDefinition& definition : definitions) {
    // Imports keep the order in which the preprocessor lists them, and nothing is merged here.
    // Each path is moved out of definitions, which is a local that is not read again.
    out.imports.push_back(ShaderImport::from_module_name(std::move(definition.path)));
  }
  return out;
}

std::string ShaderRef::debug_string() const {
  switch (kind()) {
    case Kind::Default: return "Default";
    case Kind::Handle: return "Handle(" + handle()->debug_string() + ")";
    case Kind::Path: return "Path(" + path()->to_string() + ")";
  }
  return "Default";
}

}  // namespace kelvra_shader::shader
