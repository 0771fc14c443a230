#pragma once

// The validator's own parts: the failure it unwinds with, the facts it keeps per type and per
// function, and the passes over a module, each in a source file of its own.

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/overloaded.hpp"
#include "platform/shader/valid/validator.hpp"

namespace platform::shader::valid::detail {

using platform::base::Overloaded;

// Thrown inside the validator only; `validate` turns it into its error value.
struct Failure {
  ValidationError error;
  bool in_statement = false;  // the innermost statement's span is in `error`
};

[[noreturn]] void fail(std::string message);
// A failure about one place of the source, e.g. the expression at fault.
[[noreturn]] void fail_at(std::string message, ir::Span span, std::string label);

// Runs `body`; a failure inside it gains `message()` as its outer context and `span` with `label` in
// front of its spans. The message is only built when something fails.
template <class Message, class Body>
void within(Message&& message, ir::Span span, const std::string& label, Body&& body) {
  try {
    body();
  } catch (Failure& failure) {
    failure.error.chain.insert(failure.error.chain.begin(), message());
    auto& spans = failure.error.spans;
    // The same place named twice, as an expression and as the operand at fault, is shown once.
    if (span.is_defined() && (spans.empty() || spans.front().span != span))
      spans.insert(spans.begin(), SpanLabel{span, label});
    throw;
  }
}

// Runs `body`, a statement's check: a failure inside gains the span of the innermost statement only,
// and no message, since the messages around and inside it say what is wrong.
template <class Body>
void within_statement(ir::Span span, Body&& body) {
  try {
    body();
  } catch (Failure& failure) {
    if (!failure.in_statement && span.is_defined()) {
      auto& spans = failure.error.spans;
      if (spans.empty() || spans.front().span != span)
        spans.insert(spans.begin(), SpanLabel{span, "statement"});
    }
    failure.in_statement = true;
    throw;
  }
}

// Runs `body`; a failure inside gains the span `span()` answers, looked up only then.
template <class SpanOf, class Body>
void with_span(SpanOf&& span, const std::string& label, Body&& body) {
  try {
    body();
  } catch (Failure& failure) {
    const ir::Span at = span();
    auto& spans = failure.error.spans;
    if (at.is_defined() && (spans.empty() || spans.front().span != at))
      spans.insert(spans.begin(), SpanLabel{at, label});
    throw;
  }
}

// "'name'" with a leading space, or nothing for an unnamed item.
std::string quoted_name(const std::optional<std::string>& name);
// "[3] 'Light'" or "[3]" for the type of a module.
std::string type_label(const ir::Module& module, ir::Handle<ir::Type> handle);
std::string capability_name(std::uint32_t flag);
const char* stage_name(ir::ShaderStage stage);
const char* space_name(ir::AddressSpaceKind space);
std::string scalar_name(ir::Scalar scalar);

// Calls `f` with every expression `e` reads, in field order.
template <class F>
void for_each_operand(const ir::Expression& e, F&& f) {
  const auto opt = [&](const std::optional<ir::Handle<ir::Expression>>& h) {
    if (h) f(*h);
  };
  std::visit(Overloaded{
                 [&](const ir::expr::Compose& k) {
                   for (const auto h : k.components) f(h);
                 },
                 [&](const ir::expr::Access& a) {
                   f(a.base);
                   f(a.index);
                 },
                 [&](const ir::expr::AccessIndex& a) { f(a.base); },
                 [&](const ir::expr::Splat& s) { f(s.value); },
                 [&](const ir::expr::Swizzle& s) { f(s.vector); },
                 [&](const ir::expr::Load& l) { f(l.pointer); },
                 [&](const ir::expr::ImageSample& s) {
                   f(s.image);
                   f(s.sampler);
                   f(s.coordinate);
                   opt(s.array_index);
                   opt(s.offset);
                   std::visit(Overloaded{[&](const ir::SampleLevelExact& l) { f(l.level); },
                                         [&](const ir::SampleLevelBias& b) { f(b.bias); },
                                         [&](const ir::SampleLevelGradient& g) {
                                           f(g.x);
                                           f(g.y);
                                         },
                                         [](const auto&) {}},
                              s.level);
                   opt(s.depth_ref);
                 },
                 [&](const ir::expr::ImageLoad& l) {
                   f(l.image);
                   f(l.coordinate);
                   opt(l.array_index);
                   opt(l.sample);
                   opt(l.level);
                 },
                 [&](const ir::expr::ImageQuery& q) {
                   f(q.image);
                   if (const auto* size = std::get_if<ir::ImageQuerySize>(&q.query)) opt(size->level);
                 },
                 [&](const ir::expr::Unary& u) { f(u.operand); },
                 [&](const ir::expr::Binary& b) {
                   f(b.left);
                   f(b.right);
                 },
                 [&](const ir::expr::Select& s) {
                   f(s.condition);
                   f(s.accept);
                   f(s.reject);
                 },
                 [&](const ir::expr::Derivative& d) { f(d.operand); },
                 [&](const ir::expr::Relational& r) { f(r.argument); },
                 [&](const ir::expr::Math& m) {
                   f(m.arg);
                   opt(m.arg1);
                   opt(m.arg2);
                   opt(m.arg3);
                 },
                 [&](const ir::expr::As& a) { f(a.operand); },
                 [&](const ir::expr::ArrayLength& a) { f(a.array); },
                 [&](const ir::expr::RayQueryVertexPositions& r) { f(r.query); },
                 [&](const ir::expr::RayQueryGetIntersection& r) { f(r.query); },
                 [](const auto&) {},
             },
             e.kind);
}

class ModuleValidator;
// Fails unless `scalar` is a concrete scalar the capabilities allow.
void check_scalar(const ModuleValidator& v, ir::Scalar scalar);

// What a type may be used for.
struct TypeFlags {
  static constexpr std::uint32_t DATA = 1;          // a value: scalar, vector, matrix, atomic, array, struct
  static constexpr std::uint32_t SIZED = 2;         // known size: no runtime-sized array anywhere
  static constexpr std::uint32_t COPY = 4;          // may be loaded and stored as a whole
  static constexpr std::uint32_t IO_SHAREABLE = 8;  // may cross pipeline stages
  static constexpr std::uint32_t HOST_SHAREABLE = 16;  // has a layout the host can read
  static constexpr std::uint32_t CONSTRUCTIBLE = 32;   // may be composed and zero-initialised
  static constexpr std::uint32_t ARGUMENT = 64;        // may be passed to a function
  static constexpr std::uint32_t CONTAINS_ATOMIC = 128;
  static constexpr std::uint32_t CREATION_FIXED = 256;  // every array count is a constant
  // Holds an abstract number: left in the arena for constant expressions, never a runtime value.
  static constexpr std::uint32_t ABSTRACT = 512;
};

// Size and alignment of a type in memory.
struct Layout {
  std::uint32_t size = 0;
  std::uint32_t align = 1;
};

// Whether a type meets the rules of an address space's memory layout; `error` says where it fails.
struct LayoutCheck {
  std::uint32_t align = 1;
  std::optional<std::string> error;
  std::vector<ir::Handle<ir::Type>> culprits;  // the types the error is about, innermost first
};

struct TypeInfo {
  std::uint32_t flags = 0;
  Layout layout;
  LayoutCheck uniform;  // the uniform address space's rules
  LayoutCheck storage;  // the storage and push constant rules
};

// What a function needs of the stage and control flow it runs in, gathered over its callees too.
struct FunctionFacts {
  bool uses_kill = false;
  bool uses_barriers = false;     // only in compute
  bool uses_derivatives = false;  // only in fragment
  bool uses_subgroups = false;
  // The first operation that needs uniform control flow, with what it is; set for callers to check.
  std::optional<ir::Span> uniform_operation_span;
  std::string uniform_operation;
  bool result_non_uniform = false;
  // Per argument of a function that is not an entry point: the operation that needs uniform control
  // flow under a condition depending on that argument, so callers must pass a uniform value.
  std::vector<std::optional<std::string>> uniform_arguments;
};

class ModuleValidator {
 public:
  ModuleValidator(const ir::Module& module, ValidationFlags flags, Capabilities capabilities)
      : module_(module), flags_(flags), caps_(capabilities) {}

  ModuleInfo run();

  // handles.cpp
  void check_handles() const;
  // types.cpp
  void check_types();
  // globals.cpp
  void check_global_expressions();
  void check_constants();
  void check_overrides();
  void check_global_variables();
  // function.cpp
  FunctionInfo check_function(const ir::Function& function, std::optional<ir::ShaderStage> stage,
                              FunctionFacts& facts);
  std::vector<std::uint32_t> function_order() const;
  // interface.cpp
  void check_entry_point(std::size_t index, const FunctionInfo& info, const FunctionFacts& facts);

  void require(std::uint32_t capability) const;
  [[nodiscard]] bool check(std::uint8_t flag) const { return (flags_.bits & flag) != 0; }
  [[nodiscard]] const ir::Module& module() const { return module_; }
  [[nodiscard]] const TypeInfo& type_info(ir::Handle<ir::Type> handle) const {
    return types_[handle.index()];
  }
  [[nodiscard]] const Capabilities& capabilities() const { return caps_; }

  // True when the resolved `value` type is the arena type `ty`.
  [[nodiscard]] bool same_type(const ir::TypeResolution& value, ir::Handle<ir::Type> ty) const;
  [[nodiscard]] bool same_inner(const ir::TypeInner& a, const ir::TypeInner& b) const;

  // The derivative uniformity severity in force for a function's filters.
  [[nodiscard]] ir::Severity derivative_severity(
      std::optional<ir::Handle<ir::DiagnosticFilterNode>> leaf) const;

  std::vector<FunctionFacts> function_facts_;
  std::vector<FunctionInfo> function_infos_;

 private:
  void check_type(ir::Handle<ir::Type> handle, const ir::Type& ty);

  const ir::Module& module_;
  ValidationFlags flags_;
  Capabilities caps_;
  std::vector<TypeInfo> types_;
  ir::Typifier global_types_;
  std::set<std::pair<std::string, ir::ShaderStage>> entry_point_names_;

  friend class FunctionValidator;
};

}  // namespace platform::shader::valid::detail
