#pragma once

// Import directives and the rewriting of imported names. `parse_imports` reads one #import directive
// into the table of names the source declares; `substitute_identifiers` rewrites each identifier of a
// code line into the decorated name of the module item it denotes and records the items the line uses.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.hpp"
#include "platform/base/index_map.hpp"
#include "shadeloom/compose/shader_defs.hpp"

namespace shadeloom::compose::parse_imports {

// Used name (the short name, alias or module name the source writes) to the full paths it was
// declared with, in declaration order; a name declared more than once maps to several paths.
using DeclaredImports = platform::base::IndexMap<std::string, std::vector<std::string>>;

// Module path to the items used from it (in order of use, once per use) and the byte offset of the
// first use, in order of first use.
using UsedImports = platform::base::IndexMap<std::string, ImportDefWithOffset>;

// A static message and a byte position: inside the directive text for `parse_imports`, inside the
// source (line offset plus token position) for `substitute_identifiers`.
struct ImportError {
  std::string_view message;
  std::size_t position = 0;

  friend bool operator==(const ImportError&, const ImportError&) = default;
};

// The message of a name that maps to several imported paths.
inline constexpr std::string_view AMBIGUOUS_IMPORT_MESSAGE = "Ambiguous import path for item";

// The longest full path (module path and item) a directive may declare, in bytes. It bounds what one
// use of an imported name writes.
inline constexpr std::size_t MAX_IMPORT_PATH_BYTES = 1024;
// The declared paths of one directive may total at most this many times the directive's length.
inline constexpr std::size_t MAX_DECLARED_BYTES_PER_DIRECTIVE_BYTE = 64;

// How many bytes one byte of an identifier can become in `substitute_identifiers` for each path its
// name is declared with (see there).
inline constexpr std::size_t SUBSTITUTION_GROWTH_PER_BYTE = 3 * MAX_IMPORT_PATH_BYTES + 28;

// The most a line of `line_bytes` bytes can grow to when no used name has more than `paths_per_name`
// declared paths (a name declared by k directives has k): the memory of one substituted line is
// bounded by the line's size times the directive count.
[[nodiscard]] constexpr std::size_t substituted_line_bound(std::size_t line_bytes,
                                                           std::size_t paths_per_name) noexcept {
  return line_bytes * (paths_per_name == 0 ? 1 : paths_per_name) * SUBSTITUTION_GROWTH_PER_BYTE;
}

// Reads one import directive, `text` holding each of its lines followed by a line feed, and appends
// its declarations to `declared`. On error, `declared` keeps what was declared before the error.
[[nodiscard]] platform::base::Expected<void, ImportError> parse_imports(std::string_view text,
                                                                        DeclaredImports& declared);

// Rewrites the identifiers of one code line; `offset` is the line's byte offset in the source. Items
// of modules the line uses are appended to `used`. Fails only with `allow_ambiguous` false, for a
// name declared with several paths (AMBIGUOUS_IMPORT_MESSAGE at offset plus the token's position);
// `used` may then already hold entries from earlier tokens.
[[nodiscard]] platform::base::Expected<std::string, ImportError> substitute_identifiers(
    std::string_view line, std::size_t offset, const DeclaredImports& declared, UsedImports& used,
    bool allow_ambiguous);

}  // namespace shadeloom::compose::parse_imports
