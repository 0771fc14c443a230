#pragma once

// Writes a shader IR module as WGSL text. The text has this shape, in this order:
//
//   enable directives the module needs (f16, subgroups, dual_source_blending, clip_distances)
//   diagnostic directives of the module's filter chain, outermost first
//   struct declarations and aliases, in type arena order
//   const, override (@id when set) and var declarations, in arena order
//   functions in arena order, then entry points (@vertex / @fragment / @compute, @workgroup_size,
//   @early_depth_test)
//
// Declarations are separated by one blank line; bodies are indented by four spaces. Every declaration
// carries its type when `explicit_types` is set, except a value of a predeclared result or abstract
// numeric type, which the text cannot spell. Expressions the source named become `let` declarations
// under that name (references and literals that no emit evaluates are bound after the function's
// variables); memory reads (loads, texture reads and queries, array lengths, derivatives) and values
// used more than once are bound to generated names `_eN` where they are emitted; everything else is
// written inline at its single use. Binary operations are always parenthesised. Struct members get
// `@size` on the member before a gap or on the last one when the struct is padded; nothing else
// changes placement.
//
// Names keep the IR's spelling. A name that is a keyword or reserved word, a type or built-in function
// name the text itself uses (it would be shadowed), not a valid identifier, or taken already (module
// items share one scope, function locals see the module's names too) gets the suffix `_N` with the
// smallest N that frees it; the choice depends on the module alone. Struct members are named per
// struct.
//
// In header mode each function and entry point keeps its signature and gets a stub body: empty for a
// function without result, `return T();` otherwise, so the text stays valid.

#include <string>

#include "platform/base/expected.hpp"
#include "platform/shader/ir/module.hpp"

namespace platform::shader::wgsl {

struct WriterOptions {
  // Every const, override, var and let declaration states its type.
  bool explicit_types = true;
  // Functions are written as stubs: their signature and no statements of their own.
  bool header_stubs = false;
};

// IR the text cannot express; the message names the item.
struct WriteError {
  std::string message;

  friend bool operator==(const WriteError&, const WriteError&) = default;
};

[[nodiscard]] base::Expected<std::string, WriteError> write_module(const ir::Module& module,
                                                                   const WriterOptions& options = {});

}  // namespace platform::shader::wgsl
