// Module-level items: the global expressions, constants, overrides and global variables with the
// address space rules, bindings and memory layouts they need.

#include <fmt/format.h>

#include <set>
#include <string>

#include "internal.hpp"

namespace platform::shader::valid::detail {

namespace {

using TF = TypeFlags;

// Second link of the error chain that check_global_expressions builds, between the line naming the
// expression and the resolver's own message.
const char* resolve_context = "The expression has no type";

}  // namespace

// Resolves the type of each global expression into global_types_ with one grow call. The checks of
// constants, overrides and global variables index global_types_ by initialiser handle, so they
// depend on this having run before them.
void ModuleValidator::check_global_expressions() {
  const auto& exprs = module_.global_expressions;
  // With no expressions there is no last handle: size() - 1 would wrap round and the cast would
  // give index 4294967295.
  if (exprs.empty()) return;
  // grow takes the last handle it has to cover, so five expressions give index 4 and a single call
  // resolves them all.
  const auto last = ir::Handle<ir::Expression>::from_index(static_cast<std::uint32_t>(exprs.size() - 1));
  auto grown = global_types_.grow(last, exprs, ir::ResolveContext{module_, nullptr});
  if (!grown.has_value()) {
    const ir::ResolveError& error = grown.error();
    // The error may name a handle the arena does not hold, so the span is looked up after a
    // contains test and is otherwise left undefined.
    const ir::Span span = exprs.contains(error.expression) ? exprs.get_span(error.expression) : ir::Span{};
    ValidationError out;
    // The chain runs from the outermost context to the innermost cause.
    out.chain = {fmt::format("Global expression [{}] is invalid", error.expression.index()), resolve_context,
                 error.message};
    if (span.is_defined()) out.spans.push_back(SpanLabel{span, "global expression"});
    throw Failure{std::move(out)};
  }
}

// The rule on the constant's type holds whatever flags are set, while the comparison with the
// initialiser depends on ValidationFlags::CONSTANTS.
void ModuleValidator::check_constants() {
  for (const auto& entry : module_.constants) {
    const auto handle = entry.handle;
    const auto& c = entry.value;
    within(
        [&] { return fmt::format("Constant [{}]{} is invalid", handle.index(), quoted_name(c.name)); },
        module_.constants.get_span(handle), fmt::format("constant{}", quoted_name(c.name)),
        [&] {
          if ((type_info(c.ty).flags & TF::CONSTRUCTIBLE) == 0)
            fail(fmt::format("The type {} of a constant must be constructible", type_label(module_, c.ty)));
          // The types must match exactly as same_type sees them; nothing is converted here. The
          // label goes on the initialiser's own span, not the constant's, so the report points at
          // the value that disagrees.
          if (check(ValidationFlags::CONSTANTS) && !same_type(global_types_[c.init], c.ty))
            fail_at(fmt::format("The initialiser [{}] does not have the constant's type {}", c.init.index(),
                                type_label(module_, c.ty)),
                    module_.global_expressions.get_span(c.init), "initialiser");
        });
  }
}

void ModuleValidator::check_overrides() {
  // Declared outside the loop because ids must be unique across the whole module, not within one
  // override.
  std::set<std::uint16_t> ids;
  for (const auto& entry : module_.overrides) {
    const auto handle = entry.handle;
    const auto& o = entry.value;
    within([&] { return fmt::format("Override [{}]{} is invalid", handle.index(), quoted_name(o.name)); },
           module_.overrides.get_span(handle), fmt::format("override{}", quoted_name(o.name)),
           [&] {
             // get_if gives null for anything but a scalar, so a vector or struct type is refused.
             // An abstract scalar is refused with the same message.
             const auto* scalar = std::get_if<ir::type::Scalar>(&module_.types[o.ty].inner);
             if (scalar == nullptr || (type_info(o.ty).flags & TF::ABSTRACT) != 0)
               fail(fmt::format("The type {} of an override must be a scalar", type_label(module_, o.ty)));
             // insert reports false in second when the id is already in the set: of two overrides
             // with id 7, the first passes and the second fails. Overrides without an id skip the
             // test and may be repeated freely.
             if (o.id && !ids.insert(*o.id).second) fail(fmt::format("Override id {} is used twice", *o.id));
             if (o.init && check(ValidationFlags::CONSTANTS) && !same_type(global_types_[*o.init], o.ty))
               fail_at(fmt::format("The initialiser [{}] does not have the override's type {}",
                                   o.init->index(), type_label(module_, o.ty)),
                       module_.global_expressions.get_span(*o.init), "initialiser");
           });
  }
}

// For each variable the type is tested against its address space first, then the binding and the
// initialiser are tested against what the space allows. The flag resource carries the result of
// the switch into the later tests.
void ModuleValidator::check_global_variables() {
  for (const auto& entry : module_.global_variables) {
    const auto handle = entry.handle;
    const auto& g = entry.value;
    within(
        [&] { return fmt::format("Global variable [{}]{} is invalid", handle.index(), quoted_name(g.name)); },
        module_.global_variables.get_span(handle), fmt::format("global variable{}", quoted_name(g.name)),
        [&] {
          const ir::TypeInner& inner = module_.types[g.ty].inner;
          // A binding array of buffers or handles takes the rules of what it holds.
          ir::Handle<ir::Type> element = g.ty;
          // Only one level is unwrapped. For a binding array of images, element becomes the image
          // type, so is_handle is true and the Handle space accepts it, while inner still shows
          // that the variable itself is an array.
          if (const auto* array = std::get_if<ir::type::BindingArray>(&inner)) element = array->base;
          const TypeInfo& info = type_info(element);
          if ((info.flags & TF::ABSTRACT) != 0)
            fail(fmt::format("Type {} is abstract and cannot be the type of a variable",
                             type_label(module_, g.ty)));
          const ir::TypeInner& element_inner = module_.types[element].inner;
          const bool is_handle = std::holds_alternative<ir::type::Image>(element_inner) ||
                                 std::holds_alternative<ir::type::Sampler>(element_inner) ||
                                 std::holds_alternative<ir::type::AccelerationStructure>(element_inner);
          // All the bits asked for must be present, not just one of them. A type with DATA and
          // SIZED but without CONSTRUCTIBLE passes the WorkGroup case and fails the Private one.
          const auto need = [&](std::uint32_t flags, const char* what) {
            if ((info.flags & flags) != flags)
              fail(fmt::format("Type {} is not {} and cannot be used in the {} address space",
                               type_label(module_, element), what, space_name(g.space.kind)));
          };
          const auto layout = [&](const LayoutCheck& check) {
            // The parameter is also named check and hides the member function, hence this->check.
            // A layout result without an error passes.
            if (!this->check(ValidationFlags::STRUCT_LAYOUTS) || !check.error) return;
            // Thrown directly instead of through fail, because this error carries a two-part chain
            // and one label for each culprit type.
            ValidationError error;
            error.chain = {fmt::format("Alignment requirements for address space {} are not met by type {}",
                                       space_name(g.space.kind), type_label(module_, element)),
                           *check.error};
            // The outermost type last: the innermost type at fault is the place to change.
            for (const auto culprit : check.culprits) {
              const ir::Span span = module_.types.get_span(culprit);
              // Types without a source position are left out of the labels, but the error is still
              // raised.
              if (span.is_defined())
                error.spans.push_back(
                    SpanLabel{span, fmt::format("type{}", quoted_name(module_.types[culprit].name))});
            }
            throw Failure{std::move(error)};
          };
          // Stays false for Private, WorkGroup and PushConstant. The tests after the switch use it
          // to decide whether a binding is required or forbidden.
          bool resource = false;
          switch (g.space.kind) {
            case ir::AddressSpaceKind::Function:
              // There is no break here: the case relies on fail not returning, or control would
              // run on into the Private rules.
              fail("Global variables cannot be in the Function address space");
            case ir::AddressSpaceKind::Private:
              need(TF::DATA | TF::SIZED | TF::CONSTRUCTIBLE, "constructible");
              break;
            case ir::AddressSpaceKind::WorkGroup:
              need(TF::DATA | TF::SIZED, "sized data");
              break;
            case ir::AddressSpaceKind::Uniform:
              // The strictest set of the switch. Uniform and Storage use separate layout results
              // because their alignment rules differ, so a type can suit one space and not the
              // other.
              need(TF::DATA | TF::SIZED | TF::COPY | TF::HOST_SHAREABLE | TF::CONSTRUCTIBLE,
                   "constructible and host-shareable");
              layout(info.uniform);
              resource = true;
              break;
            case ir::AddressSpaceKind::Storage:
              // SIZED is not asked for, unlike in the other data spaces, so a type without a fixed
              // size can live in a storage buffer.
              need(TF::DATA | TF::HOST_SHAREABLE, "host-shareable data");
              if ((g.space.access.bits & ir::StorageAccess::LOAD) == 0)
                fail("Storage buffers need read access");
              // Read access is already established above, so adding STORE here amounts to
              // read_write, as the message says.
              if ((info.flags & TF::CONTAINS_ATOMIC) != 0 &&
                  (g.space.access.bits & ir::StorageAccess::STORE) == 0)
                fail("Storage buffers holding atomics need read_write access");
              layout(info.storage);
              resource = true;
              break;
            case ir::AddressSpaceKind::Handle:
              if (!is_handle)
                fail(fmt::format(
                    "Type {} is not an image, sampler or acceleration structure and cannot be used "
                    "in the Handle address space",
                    type_label(module_, g.ty)));
              resource = true;
              break;
            case ir::AddressSpaceKind::PushConstant:
              require(Capabilities::PUSH_CONSTANT);
              need(TF::DATA | TF::SIZED | TF::COPY | TF::HOST_SHAREABLE, "sized host-shareable data");
              // Push constants follow the storage layout rules, yet resource stays false, so a
              // binding on one is refused below.
              layout(info.storage);
              break;
          }
          if (is_handle && g.space.kind != ir::AddressSpaceKind::Handle)
            fail(fmt::format("Type {} can only be used in the Handle address space",
                             type_label(module_, g.ty)));
          // The switch looked at the element type, so a binding array of plain sized data would
          // get through the WorkGroup case. This test on the outer type stops it.
          if (std::holds_alternative<ir::type::BindingArray>(inner) && !resource)
            fail("Binding arrays are resources and need the Uniform, Storage or Handle address space");
          // With this flag on, having a binding and being a resource must go together; either one
          // without the other is an error.
          if (check(ValidationFlags::BINDINGS)) {
            if (resource && !g.binding) fail("A resource variable needs a group and binding");
            if (!resource && g.binding)
              fail(fmt::format("Variables in the {} address space cannot have a binding",
                               space_name(g.space.kind)));
          }
          if (g.init) {
            // This rule does not depend on the flags; only the type comparison below does.
            if (g.space.kind != ir::AddressSpaceKind::Private)
              fail(fmt::format("Variables in the {} address space cannot have an initialiser",
                               space_name(g.space.kind)));
            // Compared with the declared type g.ty, not with the unwrapped element.
            if (check(ValidationFlags::CONSTANTS) && !same_type(global_types_[*g.init], g.ty))
              fail_at(fmt::format("The initialiser [{}] does not have the variable's type {}",
                                  g.init->index(), type_label(module_, g.ty)),
                      module_.global_expressions.get_span(*g.init), "initialiser");
          }
        });
  }
}

}  // namespace platform::shader::valid::detail
