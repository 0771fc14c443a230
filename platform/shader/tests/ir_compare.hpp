#pragma once

// Structural comparison of two shader IR modules, for tests that translate a module to text and back.
//
// Items that the text keeps in order are matched by position: constants, overrides, globals,
// functions, entry points, local variables, arguments and struct members. Types are compared by
// structure and name wherever a handle leads to them, so the two type arenas may be ordered
// differently. Expressions are compared as trees from the statements that use them, so their arena
// positions do not matter either. Spans are never compared.
//
// Emit statements are not compared one for one, since a writer may evaluate a pure value inline at
// its use rather than where the first module emitted it. What is compared is the order of the memory
// reads (loads, texture reads and queries, array lengths, derivatives) relative to the other
// statements of each block, which is what a reordering could change.
//
// Expression names: a name of the first module must reappear in the second, either as it is or with a
// `_N` suffix a writer adds to keep names unique, on an equal expression. Names of the second module
// of the form `_eN` are the writer's own and are ignored; an unnamed local variable of the first
// module may come back named `_lN`.

#include <string>

#include "platform/shader/ir/module.hpp"

namespace platform::shader::test {

// An empty string when the modules are equal; otherwise where they first differ and how.
[[nodiscard]] std::string compare_modules(const ir::Module& a, const ir::Module& b);

}  // namespace platform::shader::test
