#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/index_map.hpp"
#include "platform/shader/ir/arena.hpp"
#include "platform/shader/ir/expressions.hpp"
#include "platform/shader/ir/handle.hpp"
#include "platform/shader/ir/statements.hpp"
#include "platform/shader/ir/types.hpp"

namespace platform::shader::ir {

// A named value fixed when the module is written; `init` is in the module's global expressions.
struct Constant {
  std::optional<std::string> name;
  Handle<Type> ty;
  Handle<Expression> init;

  friend bool operator==(const Constant&, const Constant&) = default;
};

// A constant the pipeline may set when it is created, addressed by name or by its numeric id.
struct Override {
  std::optional<std::string> name;
  std::optional<std::uint16_t> id;
  Handle<Type> ty;
  std::optional<Handle<Expression>> init;

  friend bool operator==(const Override&, const Override&) = default;
};

struct GlobalVariable {
  std::optional<std::string> name;
  AddressSpace space;
  std::optional<ResourceBinding> binding;
  Handle<Type> ty;
  std::optional<Handle<Expression>> init;

  friend bool operator==(const GlobalVariable&, const GlobalVariable&) = default;
};

// A variable of a function; `init` is in the function's own expressions.
struct LocalVariable {
  std::optional<std::string> name;
  Handle<Type> ty;
  std::optional<Handle<Expression>> init;

  friend bool operator==(const LocalVariable&, const LocalVariable&) = default;
};

enum class Severity : std::uint8_t { Off, Info, Warning, Error };

enum class StandardRule : std::uint8_t { DerivativeUniformity };

struct UnknownRule {
  std::string name;
  friend bool operator==(const UnknownRule&, const UnknownRule&) = default;
};
// A rule named by a two-part name, kept for tools that understand it.
struct UserRule {
  std::string prefix;
  std::string name;
  friend bool operator==(const UserRule&, const UserRule&) = default;
};
using TriggeringRule = std::variant<StandardRule, UnknownRule, UserRule>;

// Sets the severity of one diagnostic rule for the code the filter covers.
struct DiagnosticFilter {
  Severity new_severity = Severity::Off;
  TriggeringRule triggering_rule = StandardRule::DerivativeUniformity;
  friend bool operator==(const DiagnosticFilter&, const DiagnosticFilter&) = default;
};

// Filters nest: a node applies its filter over whatever its parent chain sets.
struct DiagnosticFilterNode {
  DiagnosticFilter inner;
  std::optional<Handle<DiagnosticFilterNode>> parent;
};

struct FunctionArgument {
  std::optional<std::string> name;
  Handle<Type> ty;
  std::optional<Binding> binding;
};

struct FunctionResult {
  Handle<Type> ty;
  std::optional<Binding> binding;
};

struct Function {
  std::optional<std::string> name;
  std::vector<FunctionArgument> arguments;
  std::optional<FunctionResult> result;
  Arena<LocalVariable> local_variables;
  Arena<Expression> expressions;
  // Names the source gave to expressions, in the order they were given.
  base::IndexMap<Handle<Expression>, std::string> named_expressions;
  Block body;
  std::optional<Handle<DiagnosticFilterNode>> diagnostic_filter_leaf;
};

enum class ShaderStage : std::uint8_t { Vertex, Fragment, Compute, Task, Mesh };

enum class ConservativeDepth : std::uint8_t { GreaterEqual, LessEqual, Unchanged };

// Depth testing before the fragment runs: forced, or allowed with a promise about the written depth.
struct EarlyDepthTestForce {
  friend bool operator==(EarlyDepthTestForce, EarlyDepthTestForce) = default;
};
struct EarlyDepthTestAllow {
  ConservativeDepth conservative = ConservativeDepth::Unchanged;
  friend bool operator==(EarlyDepthTestAllow, EarlyDepthTestAllow) = default;
};
using EarlyDepthTest = std::variant<EarlyDepthTestForce, EarlyDepthTestAllow>;

struct EntryPoint {
  std::string name;
  ShaderStage stage = ShaderStage::Vertex;
  std::optional<EarlyDepthTest> early_depth_test;
  std::array<std::uint32_t, 3> workgroup_size{0, 0, 0};
  // Per dimension, the global expression an override sets the size from, when one does.
  std::optional<std::array<std::optional<Handle<Expression>>, 3>> workgroup_size_overrides;
  Function function;
};

// Types the module needs a single handle for, created on first use.
struct SpecialTypes {
  std::optional<Handle<Type>> ray_desc;
  std::optional<Handle<Type>> ray_intersection;
  std::optional<Handle<Type>> ray_vertex_return;
  base::IndexMap<PredeclaredType, Handle<Type>> predeclared_types;
};

// Documentation comments kept from the source, one list of lines per item.
struct DocComments {
  std::map<Handle<Type>, std::vector<std::string>> types;
  std::map<std::pair<Handle<Type>, std::uint32_t>, std::vector<std::string>> struct_members;
  std::map<Handle<Function>, std::vector<std::string>> functions;
  std::map<std::size_t, std::vector<std::string>> entry_points;  // by entry point index
  std::map<Handle<Constant>, std::vector<std::string>> constants;
  std::map<Handle<GlobalVariable>, std::vector<std::string>> global_variables;
  std::vector<std::string> module;
};

// A whole shader: everything a writer needs to produce one output.
struct Module {
  UniqueArena<Type> types;
  SpecialTypes special_types;
  Arena<Constant> constants;
  Arena<Override> overrides;
  Arena<GlobalVariable> global_variables;
  // The expressions constants, overrides, global initialisers and workgroup sizes refer to.
  Arena<Expression> global_expressions;
  Arena<Function> functions;
  std::vector<EntryPoint> entry_points;
  Arena<DiagnosticFilterNode> diagnostic_filters;
  std::optional<Handle<DiagnosticFilterNode>> diagnostic_filter_leaf;
  std::optional<DocComments> doc_comments;
};

}  // namespace platform::shader::ir
