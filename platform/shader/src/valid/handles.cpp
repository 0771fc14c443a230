// Every handle of the module points at an item that exists, and items refer only to items before them
// where order matters (types, expressions, diagnostic filters), so no later pass meets a dangling
// handle or a cycle.

#include <fmt/format.h>

#include <string>

#include "internal.hpp"

namespace platform::shader::valid::detail {

namespace {

// Statements nest no deeper than this; deeper bodies are refused rather than walked.
constexpr std::size_t MAX_NESTING = 256;

// Range and order checks for handles, built up from one small method for each arena to walks over
// types, globals and function bodies. A check that fails leaves through fail, so code after a
// check may use the handle. check_types comes first and check_globals next, so function bodies are
// walked when the module-level items they name have been checked.
class HandleChecker {
 public:
  explicit HandleChecker(const ir::Module& module) : module_(module) {}

  // Tests only that the handle lies in the arena: with 5 types, index 5 is refused. Used where the
  // holder is not itself a type and so has no place in the type order.
  void type(ir::Handle<ir::Type> h) const {
    if (!module_.types.contains(h))
      fail(fmt::format("Type handle [{}] is out of range ({} types)", h.index(), module_.types.size()));
  }
  // A type another type refers to: it must come first, which also rules out cycles.
  void earlier_type(ir::Handle<ir::Type> h, ir::Handle<ir::Type> of) const {
    // Equality counts as a failure too, so a type cannot contain itself: type 3 may refer to type
    // 2 but not to 3. No separate range test is needed, because anything below a valid index is
    // also in the arena.
    if (h.index() >= of.index())
      fail(
          fmt::format("Type [{}] refers to type [{}], which does not come before it", of.index(), h.index()));
  }
  void override_(ir::Handle<ir::Override> h) const {
    if (!module_.overrides.contains(h))
      fail(fmt::format("Override handle [{}] is out of range ({} overrides)", h.index(),
                       module_.overrides.size()));
  }
  void constant(ir::Handle<ir::Constant> h) const {
    if (!module_.constants.contains(h))
      fail(fmt::format("Constant handle [{}] is out of range ({} constants)", h.index(),
                       module_.constants.size()));
  }
  void global(ir::Handle<ir::GlobalVariable> h) const {
    if (!module_.global_variables.contains(h))
      fail(fmt::format("Global variable handle [{}] is out of range ({} global variables)", h.index(),
                       module_.global_variables.size()));
  }
  void function(ir::Handle<ir::Function> h) const {
    if (!module_.functions.contains(h))
      fail(fmt::format("Function handle [{}] is out of range ({} functions)", h.index(),
                       module_.functions.size()));
  }
  void global_expression(ir::Handle<ir::Expression> h) const {
    if (!module_.global_expressions.contains(h))
      fail(fmt::format("Global expression handle [{}] is out of range ({} global expressions)", h.index(),
                       module_.global_expressions.size()));
  }
  // An array size may be given by an override, and that is the one alternative with a handle
  // checked here; the others pass untouched.
  void size(const ir::ArraySize& size) const {
    if (const auto* o = std::get_if<ir::Handle<ir::Override>>(&size)) override_(*o);
  }

  void check_types() const {
    for (const auto& entry : module_.types) {
      const auto handle = entry.handle;
      const auto& ty = entry.value;
      within([&] { return fmt::format("Type {} is invalid", type_label(module_, handle)); },
             module_.types.get_span(handle), fmt::format("type{}", quoted_name(ty.name)),
             [&] {
               // Each kind listed refers to other types and, for the two array kinds, perhaps to
               // an override as size. The generic lambda at the end accepts the remaining kinds,
               // so a new kind of type that holds handles needs its own case here or it passes
               // unchecked.
               std::visit(Overloaded{
                              [&](const ir::type::Pointer& p) { earlier_type(p.base, handle); },
                              [&](const ir::type::Array& a) {
                                earlier_type(a.base, handle);
                                size(a.size);
                              },
                              [&](const ir::type::Struct& s) {
                                // Each member is compared with the struct, not with its
                                // neighbours, so two members may share one type.
                                for (const auto& member : s.members) earlier_type(member.ty, handle);
                              },
                              [&](const ir::type::BindingArray& b) {
                                earlier_type(b.base, handle);
                                size(b.size);
                              },
                              [](const auto&) {},
                          },
                          ty.inner);
             });
    }
    const ir::SpecialTypes& special = module_.special_types;
    // These handles are held outside the type arena, so there is no order to keep and a range
    // check is enough. Each is optional, and an absent one is skipped. They have no source
    // position of their own, hence the empty span.
    for (const auto& h : {special.ray_desc, special.ray_intersection, special.ray_vertex_return}) {
      if (h)
        within([] { return std::string("Special types are invalid"); }, ir::Span{}, "", [&] { type(*h); });
    }
    for (const auto& entry : special.predeclared_types) {
      // The map's value is the type handle; the key plays no part in the check.
      const ir::Handle<ir::Type> h = entry.second;
      within([] { return std::string("Special types are invalid"); }, ir::Span{}, "", [&] { type(h); });
    }
  }

  // The handles one expression holds. `arena_size` bounds its operands, which must also come before
  // `self`; `function` is null for the global expressions, where function-only kinds are refused.
  void expression(const ir::Expression& e, ir::Handle<ir::Expression> self,
                  const ir::Function* function) const {
    // Being below self also proves an operand is in range, since self comes from walking the
    // arena. Expression 4 may use 0 to 3. This strict order lets a later pass go through the arena
    // once, front to back, with the operands already handled.
    for_each_operand(e, [&](ir::Handle<ir::Expression> operand) {
      if (operand.index() >= self.index())
        fail(fmt::format("Expression [{}] refers to expression [{}], which does not come before it",
                         self.index(), operand.index()));
    });
    // Besides refusing the kind, this guards the cases below that read through function: they call
    // it first and rely on fail not returning when the pointer is null.
    const auto function_only = [&](const char* what) {
      if (function == nullptr) fail(fmt::format("{} is not allowed in a global expression", what));
    };
    std::visit(Overloaded{
                   [&](const ir::expr::Constant& c) {
                     // Must come before the next test, which indexes the constants arena with this
                     // handle.
                     constant(c.constant);
                     // A constant reached from a global expression must be initialised before it.
                     if (function == nullptr && module_.constants[c.constant].init.index() >= self.index())
                       fail(
                           fmt::format("Constant [{}] is initialised by an expression that does not come "
                                       "before expression [{}]",
                                       c.constant.index(), self.index()));
                   },
                   [&](const ir::expr::Override& o) { override_(o.override_); },
                   [&](const ir::expr::ZeroValue& z) { type(z.ty); },
                   [&](const ir::expr::Compose& c) { type(c.ty); },
                   [&](const ir::expr::FunctionArgument& a) {
                     function_only("A function argument");
                     // Arguments are named by plain position, not by handle, so the bound is the
                     // argument count: with two arguments, 0 and 1 are valid.
                     if (a.index >= function->arguments.size())
                       fail(fmt::format("Function argument {} is out of range ({} arguments)", a.index,
                                        function->arguments.size()));
                   },
                   [&](const ir::expr::GlobalVariable& g) {
                     function_only("A global variable");
                     global(g.variable);
                   },
                   [&](const ir::expr::LocalVariable& l) {
                     function_only("A local variable");
                     // Local variables belong to the function, so the handle is looked up in its
                     // arena and not in the module.
                     if (!function->local_variables.contains(l.variable))
                       fail(fmt::format("Local variable handle [{}] is out of range ({} local variables)",
                                        l.variable.index(), function->local_variables.size()));
                   },
                   [&](const ir::expr::Load&) { function_only("A load"); },
                   [&](const ir::expr::CallResult& c) {
                     function_only("A call result");
                     // The parameter function hides the method of the same name, so this-> is
                     // needed to reach the range check. The callee has to exist, but no order
                     // between functions is asked for.
                     this->function(c.function);
                   },
                   [&](const ir::expr::AtomicResult& a) {
                     function_only("An atomic result");
                     type(a.ty);
                   },
                   [&](const ir::expr::WorkGroupUniformLoadResult& w) {
                     function_only("A workgroup uniform load result");
                     type(w.ty);
                   },
                   [&](const ir::expr::SubgroupOperationResult& s) {
                     function_only("A subgroup operation result");
                     type(s.ty);
                   },
                   [&](const ir::expr::ImageSample&) { function_only("An image sample"); },
                   [&](const ir::expr::ImageLoad&) { function_only("An image load"); },
                   [&](const ir::expr::ImageQuery&) { function_only("An image query"); },
                   [&](const ir::expr::Derivative&) { function_only("A derivative"); },
                   [&](const ir::expr::ArrayLength&) { function_only("An array length"); },
                   [&](const ir::expr::RayQueryVertexPositions&) { function_only("A ray query"); },
                   [&](const ir::expr::RayQueryProceedResult&) { function_only("A ray query"); },
                   [&](const ir::expr::RayQueryGetIntersection&) { function_only("A ray query"); },
                   [&](const ir::expr::SubgroupBallotResult&) { function_only("A subgroup ballot"); },
                   [](const auto&) {},
               },
               e.kind);
  }

  // Covers the module-level items that can hold handles, apart from types. Constants, overrides
  // and global variables find their initialisers in the global expression arena, whose inner order
  // the first loop checks.
  void check_globals() const {
    for (const auto& entry : module_.global_expressions) {
      const auto handle = entry.handle;
      const auto& e = entry.value;
      // The null function marks the expression as global, which turns on the function-only
      // refusals and the order test for constants.
      within([&] { return fmt::format("Global expression [{}] is invalid", handle.index()); },
             module_.global_expressions.get_span(handle), "global expression",
             [&] { expression(e, handle, nullptr); });
    }
    for (const auto& entry : module_.constants) {
      const auto handle = entry.handle;
      const auto& c = entry.value;
      within([&] { return fmt::format("Constant [{}]{} is invalid", handle.index(), quoted_name(c.name)); },
             module_.constants.get_span(handle), fmt::format("constant{}", quoted_name(c.name)),
             [&] {
               type(c.ty);
               // A constant must have an initialiser, so its handle is checked unconditionally;
               // for overrides and global variables it is optional.
               global_expression(c.init);
             });
    }
    for (const auto& entry : module_.overrides) {
      const auto handle = entry.handle;
      const auto& o = entry.value;
      within([&] { return fmt::format("Override [{}]{} is invalid", handle.index(), quoted_name(o.name)); },
             module_.overrides.get_span(handle), fmt::format("override{}", quoted_name(o.name)),
             [&] {
               type(o.ty);
               if (o.init) global_expression(*o.init);
             });
    }
    for (const auto& entry : module_.global_variables) {
      const auto handle = entry.handle;
      const auto& g = entry.value;
      within(
          [&] {
            return fmt::format("Global variable [{}]{} is invalid", handle.index(), quoted_name(g.name));
          },
          module_.global_variables.get_span(handle), fmt::format("global variable{}", quoted_name(g.name)),
          [&] {
            type(g.ty);
            if (g.init) global_expression(*g.init);
          });
    }
    for (const auto& entry : module_.diagnostic_filters) {
      const auto handle = entry.handle;
      const auto& node = entry.value;
      // Following parents therefore lowers the index at each step and must end. Filter 0 cannot
      // have a parent at all, and a filter naming itself is refused.
      if (node.parent && node.parent->index() >= handle.index())
        fail(fmt::format("Diagnostic filter [{}] has parent [{}], which does not come before it",
                         handle.index(), node.parent->index()));
    }
    // The module's own starting filter; functions may name another, which check_function passes
    // through the same test.
    filter_leaf(module_.diagnostic_filter_leaf);
  }

  // An absent leaf is valid and means there is no handle to check.
  void filter_leaf(std::optional<ir::Handle<ir::DiagnosticFilterNode>> leaf) const {
    if (leaf && !module_.diagnostic_filters.contains(*leaf))
      fail(fmt::format("Diagnostic filter handle [{}] is out of range ({} filters)", leaf->index(),
                       module_.diagnostic_filters.size()));
  }

  // Serves both ordinary functions and entry points. Signature, locals and expressions are checked
  // before the body, so the statement walk only has to test handles into an expression arena
  // already known to be well ordered.
  void check_function(const ir::Function& f) const {
    for (const auto& argument : f.arguments) type(argument.ty);
    if (f.result) type(f.result->ty);
    filter_leaf(f.diagnostic_filter_leaf);
    for (const auto& entry : f.local_variables) {
      const auto handle = entry.handle;
      const auto& local = entry.value;
      within(
          [&] {
            return fmt::format("Local variable [{}]{} is invalid", handle.index(), quoted_name(local.name));
          },
          f.local_variables.get_span(handle), fmt::format("local variable{}", quoted_name(local.name)),
          [&] {
            type(local.ty);
            // A local's initialiser is an expression of the function, not a global one. Only its
            // range is tested here.
            if (local.init && !f.expressions.contains(*local.init))
              fail(fmt::format("Expression handle [{}] is out of range ({} expressions)", local.init->index(),
                               f.expressions.size()));
          });
    }
    for (const auto& entry : f.expressions) {
      const auto handle = entry.handle;
      const auto& e = entry.value;
      // Passing the function allows the function-only kinds and gives their cases the arguments
      // and locals to test against.
      within([&] { return fmt::format("Expression [{}] is invalid", handle.index()); },
             f.expressions.get_span(handle), "expression", [&] { expression(e, handle, &f); });
    }
    // The keys are handles held outside the arena, so they need a range check of their own.
    for (const auto& [handle, name] : f.named_expressions) {
      if (!f.expressions.contains(handle))
        fail(fmt::format("Named expression [{}] '{}' is out of range ({} expressions)", handle.index(), name,
                         f.expressions.size()));
    }
    // The function body itself counts as depth 0.
    block(f, f.body, 0);
  }

  // Calls statement, which calls back here with depth + 1 for each nested block, so the recursion
  // is as deep as the nesting in the input.
  void block(const ir::Function& f, const ir::Block& b, std::size_t depth) const {
    // Tested on entry, before any statement is looked at, so the recursion is bounded. Depth 256
    // is still accepted and 257 is refused, even when that block is empty.
    if (depth > MAX_NESTING) fail(fmt::format("Statements nest deeper than {} levels", MAX_NESTING));
    for (std::size_t i = 0; i < b.size(); ++i) {
      // Spans are kept by position beside the statements, so the same index gives the statement
      // and its place in the source.
      within_statement(b.span(i), [&] { statement(f, b[i], depth); });
    }
  }

  // Checks the handles a statement holds and descends into its nested blocks. Whether operands
  // have fitting types is not looked at here.
  void statement(const ir::Function& f, const ir::Statement& s, std::size_t depth) const {
    // Statements have no index in the expression arena, so the test is for range alone, without
    // the order rule that expressions follow.
    const auto e = [&](ir::Handle<ir::Expression> h) {
      if (!f.expressions.contains(h))
        fail(fmt::format("Expression handle [{}] is out of range ({} expressions)", h.index(),
                         f.expressions.size()));
    };
    const auto opt = [&](const std::optional<ir::Handle<ir::Expression>>& h) {
      if (h) e(*h);
    };
    // Of an atomic function only the optional comparison value is checked; the main operand is the
    // statement's value, checked by the caller.
    const auto atomic_fun = [&](const ir::AtomicFunction& fun) { opt(fun.compare); };
    std::visit(
        Overloaded{
            [&](const ir::stmt::Emit& emit) {
              // The end is exclusive, so it may equal the arena size: with 10 expressions, [7, 10)
              // passes and [7, 11) fails.
              if (emit.range.end_index() > f.expressions.size())
                fail(fmt::format("Emitted range [{}, {}) is out of range ({} expressions)",
                                 emit.range.first_index(), emit.range.end_index(), f.expressions.size()));
            },
            [&](const ir::stmt::Block& inner) { block(f, inner.block, depth + 1); },
            [&](const ir::stmt::If& i) {
              e(i.condition);
              block(f, i.accept, depth + 1);
              block(f, i.reject, depth + 1);
            },
            [&](const ir::stmt::Switch& sw) {
              e(sw.selector);
              // Case bodies are siblings at one depth, so many cases do not use up the nesting
              // limit; only blocks within blocks do.
              for (const auto& c : sw.cases) block(f, c.body, depth + 1);
            },
            [&](const ir::stmt::Loop& l) {
              block(f, l.body, depth + 1);
              block(f, l.continuing, depth + 1);
              // The condition is optional; a loop without one has nothing more to check.
              opt(l.break_if);
            },
            [&](const ir::stmt::Return& r) { opt(r.value); },
            [&](const ir::stmt::Store& st) {
              e(st.pointer);
              e(st.value);
            },
            [&](const ir::stmt::ImageStore& st) {
              e(st.image);
              e(st.coordinate);
              opt(st.array_index);
              e(st.value);
            },
            [&](const ir::stmt::Atomic& a) {
              e(a.pointer);
              atomic_fun(a.fun);
              e(a.value);
              // The result is optional, since an atomic operation need not have its old value
              // used.
              opt(a.result);
            },
            [&](const ir::stmt::ImageAtomic& a) {
              e(a.image);
              e(a.coordinate);
              opt(a.array_index);
              atomic_fun(a.fun);
              e(a.value);
            },
            [&](const ir::stmt::WorkGroupUniformLoad& w) {
              e(w.pointer);
              e(w.result);
            },
            [&](const ir::stmt::Call& c) {
              // The statement names its callee separately from any call result expression, so the
              // handle is checked here as well. This method has no parameter called function, so
              // the name reaches the range check directly.
              function(c.function);
              for (const auto h : c.arguments) e(h);
              opt(c.result);
            },
            [&](const ir::stmt::RayQuery& r) {
              e(r.query);
              // The operands depend on which ray query operation is asked for, so a second visit
              // picks them out. Operations without a case here fall through to the empty lambda.
              std::visit(Overloaded{[&](const ir::RayQueryInitialize& i) {
                                      e(i.acceleration_structure);
                                      e(i.descriptor);
                                    },
                                    [&](const ir::RayQueryProceed& p) { e(p.result); },
                                    [&](const ir::RayQueryGenerateIntersection& g) { e(g.hit_t); },
                                    [](const auto&) {}},
                         r.fun);
            },
            [&](const ir::stmt::SubgroupBallot& b) {
              e(b.result);
              // A ballot may come without a predicate, but it must have a result.
              opt(b.predicate);
            },
            [&](const ir::stmt::SubgroupGather& g) {
              // The modes differ in the name of their operand, yet each one listed holds a single
              // expression handle. The last lambda lets through a mode without a case here.
              std::visit(
                  Overloaded{[&](const ir::GatherBroadcast& m) { e(m.index); },
                             [&](const ir::GatherShuffle& m) { e(m.index); },
                             [&](const ir::GatherShuffleDown& m) { e(m.delta); },
                             [&](const ir::GatherShuffleUp& m) { e(m.delta); },
                             [&](const ir::GatherShuffleXor& m) { e(m.mask); },
                             [&](const ir::GatherQuadBroadcast& m) { e(m.index); }, [](const auto&) {}},
                  g.mode);
              e(g.argument);
              e(g.result);
            },
            [&](const ir::stmt::SubgroupCollectiveOperation& c) {
              e(c.argument);
              e(c.result);
            },
            [](const auto&) {},
        },
        s.kind);
  }

 private:
  // A reference, not a copy, so the module must outlive the checker and stay unchanged while it
  // runs.
  const ir::Module& module_;
};

}  // namespace

// Runs types, then globals, then functions and entry points. Function bodies refer to module-level
// items, so a bad item is reported under its own name before anything that uses it.
void ModuleValidator::check_handles() const {
  HandleChecker checker(module_);
  checker.check_types();
  checker.check_globals();
  for (const auto& entry : module_.functions) {
    const auto handle = entry.handle;
    const auto& f = entry.value;
    within([&] { return fmt::format("Function [{}]{} is invalid", handle.index(), quoted_name(f.name)); },
           module_.functions.get_span(handle), fmt::format("function{}", quoted_name(f.name)),
           [&] { checker.check_function(f); });
  }
  for (const ir::EntryPoint& ep : module_.entry_points) {
    // Entry points are not walked through handles, so messages identify them by name and stage,
    // and no span is given.
    within(
        [&] { return fmt::format("Entry point '{}' ({} stage) is invalid", ep.name, stage_name(ep.stage)); },
        ir::Span{}, "",
        [&] {
          // Both the whole set and each entry in it are optional, so a dimension without an
          // override is skipped. The handles point into the global expressions, not into those of
          // the entry point's function.
          if (ep.workgroup_size_overrides) {
            for (const auto& h : *ep.workgroup_size_overrides) {
              if (h) checker.global_expression(*h);
            }
          }
          checker.check_function(ep.function);
        });
  }
}

}  // namespace platform::shader::valid::detail
