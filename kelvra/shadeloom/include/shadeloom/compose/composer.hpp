#pragma once

// The composer: a registry of importable shader modules and the builds made of them, through which
// WGSL sources with imports become one shader IR module.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/expected.hpp"
#include "platform/base/hash.hpp"
#include "platform/base/index_map.hpp"
#include "platform/shader/ir/module.hpp"
#include "shadeloom/compose/decoration.hpp"
#include "shadeloom/compose/error.hpp"
#include "shadeloom/compose/preprocess.hpp"
#include "shadeloom/compose/shader_defs.hpp"

namespace re2 {
class RE2;
}

namespace shadeloom::derive {
class DerivedModule;
}

namespace shadeloom::compose {

// Span positions in composed IR carry the index of the module an item came from in the bits from
// SPAN_SHIFT up, and the byte position in that module's parsed text below them.
inline constexpr std::uint32_t SPAN_SHIFT = 21;
// The registry takes a new definition only while it holds fewer than this many, so every index
// fits the 11 bits above SPAN_SHIFT.
inline constexpr std::size_t MAX_MODULE_DEFINITIONS = (std::size_t{1} << (32 - SPAN_SHIFT)) - 1;

// One build of a module for one key.
struct ComposableModule {
  // Appended to every item name the module owns; empty for a top-level shader.
  std::string decoration;
  // The imports the source uses for this def set, then the definition's additional imports.
  std::vector<ImportDefinition> imports;
  // Decorated name of an overridden function to the names of the functions that override it.
  platform::base::IndexMap<std::string, std::vector<std::string>> override_table;
  // Function bodies and entry points.
  platform::shader::ir::Module module_ir;
  // The owned items only, functions as bodiless stubs.
  platform::shader::ir::Module header_ir;
  // Decorated names of the items the module owns.
  platform::base::HashSet<std::string> owned_types;
  platform::base::HashSet<std::string> owned_constants;
  platform::base::HashSet<std::string> owned_globals;
  platform::base::HashSet<std::string> owned_functions;
  // Plain names of the functions declared virtual.
  platform::base::HashSet<std::string> virtual_functions;
  // Bytes of generated text put in front of the module's own source when it was parsed.
  std::size_t header_length = 0;
};

// One registered module with the builds made of it so far.
struct ComposableModuleDefinition {
  std::string name;
  // The source after automatic bindings were numbered and its global directive lines emptied.
  std::string prepared_source;
  std::string file_path;
  // The defs that can change a build; a build's key is drawn from these alone.
  std::vector<std::string> relevant_defs;
  std::vector<ImportDefinition> additional_imports;
  // Fixed values: those given at registration merged with those of everything it imports.
  ShaderDefs shader_defs;
  // Paths of every module the source uses under any def set, and of the additional imports.
  platform::base::HashSet<std::string> import_names;
  // Builds are held by pointer so that a reference to one stays valid while others are added.
  platform::base::HashMap<ModuleKey, std::unique_ptr<ComposableModule>> builds;
  // Index of the module in composed span positions; 1 or more once registered, 0 for a top-level
  // shader's definition.
  std::uint32_t span_index = 0;

  // The build for the key of `defs` restricted to `relevant_defs`, if one was made.
  [[nodiscard]] const ComposableModule* get_module(const ShaderDefs& defs) const;
  // Stores the build for the key of `defs`. The key must not have a build yet.
  ComposableModule& insert_module(const ShaderDefs& defs, ComposableModule module);
};

// A request to register a module.
struct ComposableModuleDescriptor {
  std::string_view source;
  std::string_view file_path;
  // Registers the module under this name instead of its #define_import_path.
  std::optional<std::string> name_override;
  std::vector<ImportDefinition> additional_imports;
  ShaderDefs shader_defs;
};

// A request to compose a final shader.
struct IrModuleDescriptor {
  std::string_view source;
  std::string_view file_path;
  ShaderDefs shader_defs;
  std::vector<ImportDefinition> additional_imports;
};

// The error of the pass that builds imported modules.
struct EnsureImportsError {
  // An import that is not registered, or is being built at the time.
  struct ImportMissing {
    std::string path;
  };
  // Building a module failed.
  struct Failed {
    ComposerError error;
  };

  std::variant<ImportMissing, Failed> value;

  // `ImportMissing` becomes `RequiredImportMissing` at position 0 in `source`; `Failed` gives its
  // error unchanged (and `source` is dropped).
  [[nodiscard]] ComposerError into_composer_error(ErrSource source) &&;
};

class Composer {
 public:
  // Validating, no modules, the translator's default capabilities, automatic bindings from 0.
  Composer();
  // A default composer that does not validate final modules.
  [[nodiscard]] static Composer non_validating();
  // A fresh composer with `capabilities` and this one's validation flag; the registry and the
  // automatic binding counter start over.
  [[nodiscard]] Composer with_capabilities(std::uint32_t capabilities) &&;

  // Whether a module is registered under exactly this name.
  [[nodiscard]] bool contains_module(std::string_view name) const;

  // The text of an encoded path part: base32 of UTF-8. None for text the encoder never writes
  // (not base32, stray bits, or bytes that are not UTF-8).
  [[nodiscard]] std::optional<std::string> decode(std::string_view encoded) const;
  // `text` with every decorated name written as path::name and every override name as
  // "override fn path::". Matches whose encoded part does not decode stay as they are.
  [[nodiscard]] std::string undecorate(std::string_view text) const;

  // Registers a module under its name override or its #define_import_path, replacing a module of that
  // name together with every module that imports it. Every module the source could import (under
  // any def set) and every additional import must be registered already.
  platform::base::Expected<const ComposableModuleDefinition*, ComposerError> add_composable_module(
      ComposableModuleDescriptor descriptor);
  // Removes the module and, transitively, every module that imports it. An unknown name is no error.
  void remove_composable_module(std::string_view name);

  // The source with every `@binding(auto)` numbered from `auto_binding_counter`, in text order.
  [[nodiscard]] std::string sanitize_and_set_auto_bindings(std::string_view source);

  // Builds one module for `defs` from its preprocessed `source`: rewrites virtual and override
  // declarations, prepends the header of what it imports, parses, and collects the owned items.
  // `directives` is given only for a top-level shader.
  [[nodiscard]] platform::base::Expected<ComposableModule, ComposerError> create_composable_module(
      const ComposableModuleDefinition& module_def, std::string decoration, const ShaderDefs& defs,
      bool check_header_names, bool entry_points_to_functions, std::string_view source,
      std::vector<ImportDefWithOffset> imports, const wgsl_directives::WgslDirectives* directives) const;

  // Copies the items `module` owns (all, or those `items` names, plus its overriding functions) from
  // its header IR (`header`) or module IR into `derived`, spans moved by `span_offset`.
  static void add_composable_data(derive::DerivedModule& derived, const ComposableModule& module,
                                  const std::vector<std::string>* items, std::uint64_t span_offset,
                                  bool header);
  // Copies an imported module's build for `defs`, after everything it imports, into `derived`.
  // Modules named in `skip` are left out.
  void add_import(derive::DerivedModule& derived, const ImportDefinition& import, const ShaderDefs& defs,
                  bool header, const platform::base::HashSet<std::string>& skip) const;
  // Validates `module` with the composer's capabilities and writes it as WGSL with explicit types.
  [[nodiscard]] platform::base::Expected<std::string, ComposerErrorInner> ir_to_string(
      const platform::shader::ir::Module& module) const;

  // Makes sure every listed module and everything it imports has a build for `defs`.
  platform::base::Expected<void, EnsureImportsError> ensure_imports(std::span<const ImportDefinition> imports,
                                                                    const ShaderDefs& defs);
  platform::base::Expected<void, EnsureImportsError> ensure_imports(
      std::span<const ImportDefWithOffset> imports, const ShaderDefs& defs);
  // A new build of `definition` (which is out of the registry meanwhile) for `defs`.
  platform::base::Expected<ComposableModule, EnsureImportsError> ensure_import(
      const ComposableModuleDefinition& definition, const ShaderDefs& defs);
  // Composes a top-level shader with its imports into one shader IR module, validated unless the
  // composer does not validate. Imported builds are made on demand and kept.
  platform::base::Expected<platform::shader::ir::Module, ComposerError> make_ir_module(
      IrModuleDescriptor descriptor);

  // The compiled patterns, shared by every composer of the process.
  [[nodiscard]] const re2::RE2& marker_check_regex() const noexcept;
  [[nodiscard]] const re2::RE2& module_marker_regex() const noexcept;
  [[nodiscard]] const re2::RE2& virtual_decl_regex() const noexcept;
  [[nodiscard]] const re2::RE2& override_decl_regex() const noexcept;
  [[nodiscard]] const re2::RE2& virtual_marker_regex() const noexcept;
  [[nodiscard]] const re2::RE2& auto_binding_regex() const noexcept;

  // Registered modules by name; definitions are held by pointer so references survive growth.
  platform::base::HashMap<std::string, std::unique_ptr<ComposableModuleDefinition>> module_sets;
  // Span index to the name most recently registered with it; never loses entries.
  platform::base::HashMap<std::uint32_t, std::string> module_names;
  preprocess::Preprocessor preprocessor;
  std::uint32_t capabilities;
  std::uint32_t auto_binding_counter = 0;
  bool validate = true;

 private:
  struct Patterns;
  const Patterns* patterns_;
};

}  // namespace shadeloom::compose
