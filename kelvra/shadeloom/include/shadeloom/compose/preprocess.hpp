#pragma once

// The shader preprocessor: the compiled line patterns, the stack of conditional levels, the
// preprocessing pass that turns one source and a def set into the text the WGSL front end reads, and
// the metadata pass that learns what a source declares and needs without evaluating any condition.
//
// Results carry a `ComposerErrorInner` on failure; include "shadeloom/compose/error.hpp" to use them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/base/expected.hpp"
#include "platform/base/hash.hpp"
#include "shadeloom/compose/shader_defs.hpp"
#include "shadeloom/compose/wgsl_directives.hpp"

namespace shadeloom::compose {
struct ComposerErrorInner;
}  // namespace shadeloom::compose

namespace shadeloom::compose::preprocess {

// The state of one conditional nesting level.
enum class ScopeLevel : std::uint8_t {
  Active = 0,        // lines of the current branch are emitted
  AlreadyTaken = 1,  // an earlier branch of this chain was emitted; this one and later ones are dropped
  Inactive = 2,      // no branch emitted yet, or the enclosing level is dropped
};

// The stack of conditional levels of one pass, innermost last. It starts as [Active] (the file level)
// and is never emptied: an operation that would empty it fails instead.
class Scope {
 public:
  Scope() = default;

  // Opens a new level (`is_else` false) or replaces the innermost level by the next branch of its
  // chain (`is_else` true). Fails with `ElseWithoutIf` at `offset` when a chained branch has no open
  // block.
  platform::base::Expected<void, ComposerErrorInner> branch(bool is_else, bool condition, std::size_t offset);

  // Closes the innermost level for an #endif; fails with `ExtraEndif` at `offset` at file level.
  platform::base::Expected<void, ComposerErrorInner> end(std::size_t offset);

  // Whether lines are emitted now: the innermost level is `Active`.
  [[nodiscard]] bool active() const noexcept { return levels_.back() == ScopeLevel::Active; }
  [[nodiscard]] const std::vector<ScopeLevel>& levels() const noexcept { return levels_; }

 private:
  std::vector<ScopeLevel> levels_{ScopeLevel::Active};
};

// What `Preprocessor::check_scope` found on a line.
struct ScopeCheck {
  bool is_conditional_directive = false;
  // The def an #ifdef, #ifndef or #if (also in their else forms) names; a view into the line.
  std::optional<std::string_view> def_name;

  friend bool operator==(const ScopeCheck&, const ScopeCheck&) = default;
};

// Compares a def's value (left) with a literal by the operator text: one of ==, !=, <, >, <=, >=.
// Anything else fails with `UnknownDefOperator` at `offset`. For booleans false orders before true.
platform::base::Expected<bool, ComposerErrorInner> act_on(bool value, bool literal, std::string_view op,
                                                          std::size_t offset);
platform::base::Expected<bool, ComposerErrorInner> act_on(std::int32_t value, std::int32_t literal,
                                                          std::string_view op, std::size_t offset);
platform::base::Expected<bool, ComposerErrorInner> act_on(std::uint32_t value, std::uint32_t literal,
                                                          std::string_view op, std::size_t offset);

// The `ImportSyntax` message of a source whose imported names, rewritten, would grow it past the
// passes' limit: about sixteen times its size for each import directive, and 256 MiB at most.
inline constexpr std::string_view EXPANSION_LIMIT_MESSAGE =
    "imported names expand the source past its size limit";

// The result of the preprocessing pass.
struct PreprocessedSource {
  // One line per input line, each ended by a line feed.
  std::string text;
  // The modules whose items the emitted code uses, in order of first use.
  std::vector<ImportDefWithOffset> imports;
};

// What a source declares and needs, read over every branch of every conditional block.
struct PreprocessorMetaData {
  std::optional<std::string> import_path;    // from the last #define_import_path line
  std::vector<ImportDefWithOffset> imports;  // modules whose items are used, in order of first use
  ShaderDefs defines;                        // from the #define lines; a later one replaces
  platform::base::HashSet<std::string> referenced_defs;  // names tested by conditions or used as #NAME
  wgsl_directives::WgslDirectives directives;            // the WGSL global directives taken out of the source
  std::string stripped_source;                           // the source with those directive lines emptied
};

namespace detail {
struct Patterns;
}  // namespace detail

// The fourteen compiled line patterns every pass over a source uses. The patterns are compiled once
// per process; a `Preprocessor` only points at that set, so it is cheap to create, copy and move, and
// safe to use from several threads at once.
class Preprocessor {
 public:
  Preprocessor();

  // Recognises a conditional directive on `line` (whose first byte is at `offset` in the source),
  // evaluates it against `shader_defs` and updates `scope`. With `scope` null nothing is evaluated and
  // nothing fails: the line is only recognised.
  [[nodiscard]] platform::base::Expected<ScopeCheck, ComposerErrorInner> check_scope(
      const ShaderDefs& shader_defs, std::string_view line, Scope* scope, std::size_t offset) const;

  // Resolves conditional blocks, blanks directive lines, replaces def uses by their values, reads the
  // #import directives and rewrites imported names into their decorated form. One output line per
  // input line.
  [[nodiscard]] platform::base::Expected<PreprocessedSource, ComposerErrorInner> preprocess(
      std::string_view source, const ShaderDefs& shader_defs) const;

  // Reads the import path, used imports, defines, referenced defs and WGSL directives of `source`,
  // evaluating no condition. A #define fails with `DefineOutsideTopLevel` unless `allow_defines`.
  [[nodiscard]] platform::base::Expected<PreprocessorMetaData, ComposerErrorInner> get_preprocessor_metadata(
      std::string_view source, bool allow_defines) const;

  // The compiled patterns, for the passes in this module's sources.
  [[nodiscard]] const detail::Patterns& patterns() const noexcept { return *patterns_; }

 private:
  const detail::Patterns* patterns_;
};

// The process-wide preprocessor, created on first use.
[[nodiscard]] const Preprocessor& PREPROCESSOR();

// The import path, imports (without offsets) and defines of a source, read with the process-wide
// preprocessor and defines allowed. Never fails: a source whose metadata cannot be read gives an empty
// result, and the error shows when the shader is composed.
[[nodiscard]] std::tuple<std::optional<std::string>, std::vector<ImportDefinition>, ShaderDefs>
get_preprocessor_data(std::string_view source);

}  // namespace shadeloom::compose::preprocess
