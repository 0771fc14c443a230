#pragma once

// Forward declarations of the shader IR, for headers that only pass handles and references around.

namespace platform::shader::ir {

struct Span;
template <class T>
class Handle;
template <class T>
class Range;
template <class T>
class Arena;
template <class T>
class UniqueArena;

struct Type;
struct Expression;
struct Statement;
class Block;
struct Constant;
struct Override;
struct GlobalVariable;
struct LocalVariable;
struct Function;
struct EntryPoint;
struct DiagnosticFilterNode;
struct SpecialTypes;
struct Module;

}  // namespace platform::shader::ir
