/*
 * Checks a module from start to finish and answers either the facts gathered about it or a single
 * error. `validate` builds a ModuleValidator and calls `run`, which takes the module-level passes
 * first, then the functions, then the entry points, with results shared through the validator's
 * tables. A broken rule throws a Failure by way of `fail` or `fail_at`, the wrappers it passes add
 * context, and `validate` catches it, so the first failure ends the run. The remaining functions
 * put names into messages, compare types and look up diagnostic severities.
 */
#include "platform/shader/valid/validator.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <utility>

#include "internal.hpp"

namespace platform::shader::valid {

// The chain runs from the outermost context to the cause, because `within` inserts at the front:
// "Type [3] 'Light' is invalid", then "Array count must not be zero" on the next line. Spans are
// not part of the text.
std::string ValidationError::describe() const {
  std::string text;
  for (const std::string& message : chain) {
    if (!text.empty()) text += '\n';
    text += message;
  }
  return text;
}

namespace detail {

void fail(std::string message) { throw Failure{ValidationError{{}, {std::move(message)}}}; }

void fail_at(std::string message, ir::Span span, std::string label) {
  ValidationError error{{}, {std::move(message)}};
  // An undefined span is dropped, so the message still goes out but without a place to show.
  if (span.is_defined()) error.spans.push_back(SpanLabel{span, std::move(label)});
  throw Failure{std::move(error)};
}

std::string quoted_name(const std::optional<std::string>& name) {
  if (!name) return {};
  return fmt::format(" '{}'", *name);
}

// Tests the handle before the lookup, so a message can also name a handle that points outside the
// arena, by its index alone.
std::string type_label(const ir::Module& module, ir::Handle<ir::Type> handle) {
  if (!module.types.contains(handle)) return fmt::format("[{}]", handle.index());
  return fmt::format("[{}]{}", handle.index(), quoted_name(module.types[handle].name));
}

std::string capability_name(std::uint32_t flag) {
  // A name's position is the bit number of its flag, so the order must follow the Capabilities
  // constants: flag 2 is bit 1 and gives "FLOAT64". An inserted or moved entry would make messages
  // name the wrong capability.
  static constexpr std::array<const char*, 25> NAMES = {
      "PUSH_CONSTANT",
      "FLOAT64",
      "PRIMITIVE_INDEX",
      "SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING",
      "STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING",
      "UNIFORM_BUFFER_ARRAY_NON_UNIFORM_INDEXING",
      "SAMPLER_NON_UNIFORM_INDEXING",
      "CLIP_DISTANCE",
      "CULL_DISTANCE",
      "STORAGE_TEXTURE_16BIT_NORM_FORMATS",
      "MULTIVIEW",
      "EARLY_DEPTH_TEST",
      "MULTISAMPLED_SHADING",
      "RAY_QUERY",
      "DUAL_SOURCE_BLENDING",
      "CUBE_ARRAY_TEXTURES",
      "SHADER_INT64",
      "SUBGROUP",
      "SUBGROUP_BARRIER",
      "SUBGROUP_VERTEX_STAGE",
      "SHADER_INT64_ATOMIC_MIN_MAX",
      "SHADER_INT64_ATOMIC_ALL_OPS",
      "SHADER_FLOAT32_ATOMIC",
      "TEXTURE_ATOMIC",
      "TEXTURE_INT64_ATOMIC",
  };
  std::string names;
  // A mask with several bits lists them all: 3 gives "PUSH_CONSTANT | FLOAT64". Bits past the end
  // of the table add nothing.
  for (std::size_t bit = 0; bit < NAMES.size(); ++bit) {
    if ((flag & (1U << bit)) == 0) continue;
    if (!names.empty()) names += " | ";
    names += NAMES[bit];
  }
  return names;
}

const char* stage_name(ir::ShaderStage stage) {
  switch (stage) {
    case ir::ShaderStage::Vertex:
      return "Vertex";
    case ir::ShaderStage::Fragment:
      return "Fragment";
    case ir::ShaderStage::Compute:
      return "Compute";
    case ir::ShaderStage::Task:
      return "Task";
    case ir::ShaderStage::Mesh:
      return "Mesh";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

const char* space_name(ir::AddressSpaceKind space) {
  switch (space) {
    case ir::AddressSpaceKind::Function:
      return "Function";
    case ir::AddressSpaceKind::Private:
      return "Private";
    case ir::AddressSpaceKind::WorkGroup:
      return "WorkGroup";
    case ir::AddressSpaceKind::Uniform:
      return "Uniform";
    case ir::AddressSpaceKind::Storage:
      return "Storage";
    case ir::AddressSpaceKind::Handle:
      return "Handle";
    case ir::AddressSpaceKind::PushConstant:
      return "PushConstant";
  }
  return "unknown";
}

std::string scalar_name(ir::Scalar scalar) {
  switch (scalar.kind) {
    case ir::ScalarKind::Sint:
      // Widths are bytes while the names count bits, so width 4 prints as "i32".
      return fmt::format("i{}", scalar.width * 8);
    case ir::ScalarKind::Uint:
      return fmt::format("u{}", scalar.width * 8);
    case ir::ScalarKind::Float:
      return fmt::format("f{}", scalar.width * 8);
    case ir::ScalarKind::Bool:
      return "bool";
    case ir::ScalarKind::AbstractInt:
      return "abstract int";
    case ir::ScalarKind::AbstractFloat:
      return "abstract float";
  }
  return "unknown";
}

void ModuleValidator::require(std::uint32_t capability) const {
  if (!caps_.contains(capability))
    fail(fmt::format("Capability {} is required", capability_name(capability)));
}

// Plain equality is tried first; only pointers to scalars or vectors get a second chance, by
// rewriting both sides as value pointers. A Pointer to an arena vector of three f32 thus equals a
// ValuePointer with the same size, scalar and address space, but not one in another space.
bool ModuleValidator::same_inner(const ir::TypeInner& a, const ir::TypeInner& b) const {
  // Pointers compare by what they point at, whichever of the two forms spells them.
  const auto as_value_pointer = [this](const ir::TypeInner& t) -> std::optional<ir::type::ValuePointer> {
    if (const auto* vp = std::get_if<ir::type::ValuePointer>(&t)) return *vp;
    if (const auto* p = std::get_if<ir::type::Pointer>(&t)) {
      if (!module_.types.contains(p->base)) return std::nullopt;
      const auto& base = module_.types[p->base].inner;
      if (const auto* s = std::get_if<ir::type::Scalar>(&base))
        return ir::type::ValuePointer{{}, s->scalar, p->space};
      if (const auto* v = std::get_if<ir::type::Vector>(&base))
        return ir::type::ValuePointer{v->size, v->scalar, p->space};
    }
    return std::nullopt;
  };
  if (a == b) return true;
  const auto pa = as_value_pointer(a);
  const auto pb = as_value_pointer(b);
  // Both sides must have converted: two empty optionals compare equal, which would make any two
  // unrelated types match.
  return pa && pb && *pa == *pb;
}

// Different handles can still hold equal types, so unequal handles fall through to a comparison by
// structure. `ty` must lie in the arena, as it is looked up unchecked.
bool ModuleValidator::same_type(const ir::TypeResolution& value, ir::Handle<ir::Type> ty) const {
  if (const auto handle = value.handle()) {
    if (*handle == ty) return true;
  }
  return same_inner(value.inner_with(module_.types), module_.types[ty].inner);
}

// Searches from the function's own filter up through its parents, then from the module's filter,
// and falls back to Error. The nearest matching filter wins.
ir::Severity ModuleValidator::derivative_severity(
    std::optional<ir::Handle<ir::DiagnosticFilterNode>> leaf) const {
  // Parents always come before their children (the handle check makes sure), so the walk ends.
  const auto search =
      [this](std::optional<ir::Handle<ir::DiagnosticFilterNode>> at) -> std::optional<ir::Severity> {
    while (at) {
      const ir::DiagnosticFilterNode& node = module_.diagnostic_filters[*at];
      const auto* rule = std::get_if<ir::StandardRule>(&node.inner.triggering_rule);
      if (rule && *rule == ir::StandardRule::DerivativeUniformity) return node.inner.new_severity;
      at = node.parent;
    }
    return std::nullopt;
  };
  if (const auto severity = search(leaf)) return *severity;
  if (const auto severity = search(module_.diagnostic_filter_leaf)) return *severity;
  return ir::Severity::Error;
}

// The order matters: the handle check comes first because later passes index arenas directly, and
// the types come next because their table is read through `type_info`.
ModuleInfo ModuleValidator::run() {
  check_handles();
  check_types();
  check_global_expressions();
  check_constants();
  check_overrides();
  check_global_variables();

  ModuleInfo info;
  const std::size_t count = module_.functions.size();
  // Both tables get their full length up front, since functions are visited in the order
  // `function_order` gives but stored under their arena index.
  function_facts_.assign(count, FunctionFacts{});
  function_infos_.assign(count, FunctionInfo{});
  for (const std::uint32_t index : function_order()) {
    const auto handle = ir::Handle<ir::Function>::from_index(index);
    const ir::Function& function = module_.functions[handle];
    within([&] { return fmt::format("Function [{}]{} is invalid", index, quoted_name(function.name)); },
           module_.functions.get_span(handle), fmt::format("function{}", quoted_name(function.name)),
           [&] { function_infos_[index] = check_function(function, std::nullopt, function_facts_[index]); });
  }

  for (std::size_t i = 0; i < module_.entry_points.size(); ++i) {
    const ir::EntryPoint& ep = module_.entry_points[i];
    FunctionFacts facts;
    FunctionInfo ep_info;
    // The undefined span makes `within` add only the message; any spans come from the failure
    // inside. The facts of an entry point are not kept, just handed to the interface check.
    within(
        [&] { return fmt::format("Entry point '{}' ({} stage) is invalid", ep.name, stage_name(ep.stage)); },
        ir::Span{}, "",
        [&] {
          ep_info = check_function(ep.function, ep.stage, facts);
          check_entry_point(i, ep_info, facts);
        });
    info.entry_points.push_back(std::move(ep_info));
  }
  // Moving the results out leaves the validator spent, and a second run would also append to
  // `types_` again, so each validator is meant for one call.
  info.functions = std::move(function_infos_);
  info.global_expressions = std::move(global_types_);
  return info;
}

}  // namespace detail

base::Expected<ModuleInfo, ValidationError> validate(const ir::Module& module, ValidationFlags flags,
                                                     Capabilities capabilities) {
  // Only Failure becomes an error value; other exceptions, such as running out of memory, pass
  // through to the caller.
  try {
    return detail::ModuleValidator(module, flags, capabilities).run();
  } catch (detail::Failure& failure) {
    return base::Unexpected(std::move(failure.error));
  }
}

}  // namespace platform::shader::valid
