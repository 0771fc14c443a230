/*
 * Compares two IR modules and describes the first difference found, or returns an empty string
 * when there is none. Module items come first, then functions and entry points. Types and
 * expressions are compared by structure, starting from whatever refers to them, so their handles
 * may be numbered differently in the two modules, while constants, overrides, globals, functions
 * and locals are paired by index. The walk reads expressions through a pointer to the current pair
 * of arenas, which has to be set before any expression is compared. Pairs already found equal are
 * remembered, and a stack of labels tells where a failure happened.
 */
#include "ir_compare.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>
#include "platform/base/overloaded.hpp"

namespace platform::shader::test {

namespace ir_compare {

using namespace ir;

using platform::base::Overloaded;

// Trees deeper than this are reported rather than followed; no corpus program comes near it.
constexpr int MAX_DEPTH = 512;

// Indexed with kind.index(), so the order has to follow the alternatives of Expression::Kind. Too
// many names do not compile, but too few leave null pointers at the end, and a wrong order
// mislabels messages without any error.
constexpr std::array<const char*, std::variant_size_v<Expression::Kind>> EXPRESSION_KINDS = {
    "Literal",
    "Constant",
    "Override",
    "ZeroValue",
    "Compose",
    "Access",
    "AccessIndex",
    "Splat",
    "Swizzle",
    "FunctionArgument",
    "GlobalVariable",
    "LocalVariable",
    "Load",
    "ImageSample",
    "ImageLoad",
    "ImageQuery",
    "Unary",
    "Binary",
    "Select",
    "Derivative",
    "Relational",
    "Math",
    "As",
    "CallResult",
    "AtomicResult",
    "WorkGroupUniformLoadResult",
    "ArrayLength",
    "RayQueryVertexPositions",
    "RayQueryProceedResult",
    "RayQueryGetIntersection",
    "SubgroupBallotResult",
    "SubgroupOperationResult",
};

// Has to follow the order of Statement::Kind in the same way; statement() uses it for its labels
// and mismatch messages.
constexpr std::array<const char*, std::variant_size_v<Statement::Kind>> STATEMENT_KINDS = {
    "Emit",
    "Block",
    "If",
    "Switch",
    "Loop",
    "Break",
    "Continue",
    "Return",
    "Kill",
    "ControlBarrier",
    "MemoryBarrier",
    "Store",
    "ImageStore",
    "Atomic",
    "ImageAtomic",
    "WorkGroupUniformLoad",
    "Call",
    "RayQuery",
    "SubgroupBallot",
    "SubgroupGather",
    "SubgroupCollectiveOperation",
};

// Picks the expressions whose place among the statements matters. events() keeps these from the
// emit statements and drops the others, which are compared when something that uses them is
// reached. A new kind that depends on when it is evaluated belongs in this list.
bool reads_memory(const Expression& e) {
  return std::holds_alternative<expr::Load>(e.kind) || std::holds_alternative<expr::ImageLoad>(e.kind) ||
         std::holds_alternative<expr::ImageSample>(e.kind) ||
         std::holds_alternative<expr::ImageQuery>(e.kind) ||
         std::holds_alternative<expr::ArrayLength>(e.kind) ||
         std::holds_alternative<expr::Derivative>(e.kind);
}

// `_` and `letter` followed by digits: a name the writer made up, `_eN` for a value it had to bind,
// `_lN` for an unnamed local variable.
bool is_generated_name(const std::string& name, char letter = 'e') {
  // At least one digit is required: "_e12" passes, while "_e" is too short and "_ex" fails in the
  // loop.
  if (name.size() < 3 || name[0] != '_' || name[1] != letter) return false;
  for (std::size_t i = 2; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// `second` is `first`, or `first` with the `_N` suffix that keeps a name unique.
bool same_name(const std::string& first, const std::string& second) {
  if (first == second) return true;
  // The suffix needs an underscore and at least one digit, hence the two extra characters. "x_1"
  // is accepted for "x", but "x_" is too short. The test works in one direction: "x" is not
  // accepted for "x_1".
  if (second.size() < first.size() + 2 || second.compare(0, first.size(), first) != 0) return false;
  // Rejects longer names that merely share the beginning, such as "abc1" for "ab".
  if (second[first.size()] != '_') return false;
  for (std::size_t i = first.size() + 1; i < second.size(); ++i) {
    if (second[i] < '0' || second[i] > '9') return false;
  }
  return true;
}

std::string show(const std::optional<std::string>& name) { return name ? "'" + *name + "'" : "(unnamed)"; }

// Holds the state of one comparison. The checking methods return true when the two sides agree; on
// a difference they record it through fail() and return false, and callers stop at once.
class Comparer {
 public:
  // Both modules are kept by reference and have to outlive the comparer.
  Comparer(const Module& a, const Module& b) : a_(a), b_(b) {}

  // The outcome is read from error_ and not from a return value, so a path that finds a difference
  // has to go through fail(); otherwise the modules would pass as equal.
  std::string run() {
    module();
    return error_;
  }

 private:
  // The expression arenas being compared and what is known equal between them.
  struct Sides {
    const Arena<Expression>* a = nullptr;
    const Arena<Expression>* b = nullptr;
    // Pairs of an index in a and an index in b. They let a shared subexpression be walked once:
    // without them, 30 additions that each use the previous one twice would take about 2^30
    // visits. The indices mean something only for these two arenas, which is why the set is stored
    // beside them.
    std::set<std::pair<std::uint32_t, std::uint32_t>> same;
  };

  // Adds a label for as long as the object lives, so each early return removes it again. Copying
  // is disabled because a copy would pop a second label.
  class Scope {
   public:
    Scope(Comparer& c, std::string what) : c_(c) { c_.context_.push_back(std::move(what)); }
    ~Scope() { c_.context_.pop_back(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Comparer& c_;
  };

  // Returns false so that callers can write "return fail(...)". Just the first failure is kept,
  // recorded while the enclosing labels are still on the stack. A message can read "function 'f':
  // body: statement 2: Store: expression [5] Literal: different literals".
  bool fail(const std::string& what) {
    if (error_.empty()) {
      for (const auto& c : context_) error_ += c + ": ";
      error_ += what;
    }
    return false;
  }

  // Runs `f` without recording a failure; answers whether it found the two sides equal.
  template <class F>
  bool probe(F f) {
    // An earlier error is set aside and restored afterwards. The clear() is needed because a
    // moved-from string has no guaranteed content, and fail() records only into an empty one.
    // Labels need no saving, as Scope removes its own, and pairs found equal during the probe
    // remain valid knowledge.
    std::string saved = std::move(error_);
    error_.clear();
    const bool equal = f();
    error_ = std::move(saved);
    return equal;
  }

  // ---- types

  bool types(Handle<Type> x, Handle<Type> y, int depth = 0) {
    if (!a_.types.contains(x) || !b_.types.contains(y)) return fail("a type handle is out of range");
    // A pair enters this set after a full successful comparison, so a hit needs no further look.
    if (same_types_.count({x.index(), y.index()}) != 0) return true;
    if (depth > MAX_DEPTH) return fail("types nest too deeply");
    const Type& tx = a_.types[x];
    const Type& ty = b_.types[y];
    // Type names have to match exactly; the numeric suffix that names() accepts is not accepted
    // here.
    if (tx.name != ty.name) return fail("type " + show(tx.name) + " against " + show(ty.name));
    Scope scope(*this, "type " + show(tx.name));
    if (!type_inner(tx.inner, ty.inner, depth)) return false;
    // Recorded last, since an earlier entry would let a pair pass whose members are still
    // unchecked.
    same_types_.insert({x.index(), y.index()});
    return true;
  }

  bool array_size(const ArraySize& x, const ArraySize& y) {
    // Equal alternatives are established first, because std::get on the wrong one throws. An
    // alternative that is neither a number nor an override carries nothing further that is
    // compared.
    if (x.index() != y.index()) return fail("array sizes of different kinds");
    if (const auto* n = std::get_if<std::uint32_t>(&x); n && *n != std::get<std::uint32_t>(y))
      return fail("array size " + std::to_string(*n) + " against " +
                  std::to_string(std::get<std::uint32_t>(y)));
    // Comparing the handles is enough because module_items() pairs overrides by index and compares
    // them itself.
    if (const auto* o = std::get_if<Handle<Override>>(&x); o && *o != std::get<Handle<Override>>(y))
      return fail("arrays sized by different overrides");
    return true;
  }

  bool type_inner(const TypeInner& x, const TypeInner& y, int depth) {
    // The lambdas below call std::get on y for the alternative found in x, which throws unless
    // this check comes first.
    if (x.index() != y.index()) return fail("types of different structure");
    return std::visit(
        Overloaded{
            [&](const type::Pointer& p) {
              // Pointer, Array, BindingArray and Struct get their own cases because they refer to
              // other types by handle, and equal types may have different indices in the two
              // modules. Their own equality would compare those indices.
              const auto& q = std::get<type::Pointer>(y);
              if (!(p.space == q.space)) return fail("pointers into different address spaces");
              return types(p.base, q.base, depth + 1);
            },
            [&](const type::Array& p) {
              const auto& q = std::get<type::Array>(y);
              if (p.stride != q.stride)
                return fail("array stride " + std::to_string(p.stride) + " against " +
                            std::to_string(q.stride));
              return array_size(p.size, q.size) && types(p.base, q.base, depth + 1);
            },
            [&](const type::BindingArray& p) {
              const auto& q = std::get<type::BindingArray>(y);
              return array_size(p.size, q.size) && types(p.base, q.base, depth + 1);
            },
            [&](const type::Struct& p) {
              const auto& q = std::get<type::Struct>(y);
              // Size and member count come before the members; the loop indexes q.members by p's
              // count and depends on them being equal.
              if (p.span != q.span)
                return fail("struct size " + std::to_string(p.span) + " against " + std::to_string(q.span));
              if (p.members.size() != q.members.size()) return fail("structs with different member counts");
              for (std::size_t i = 0; i < p.members.size(); ++i) {
                const auto& m = p.members[i];
                const auto& n = q.members[i];
                // Labelled with the name from the first module before the names are compared, so
                // the message shows both.
                Scope scope(*this, "member " + show(m.name));
                if (m.name != n.name) return fail("member named " + show(n.name));
                if (m.offset != n.offset)
                  return fail("offset " + std::to_string(m.offset) + " against " + std::to_string(n.offset));
                if (m.binding != n.binding) return fail("different bindings");
                if (!types(m.ty, n.ty, depth + 1)) return false;
              }
              return true;
            },
            [&](const auto& p) {
              // Handles the remaining alternatives through their own equality. The cases above win
              // over this generic one for their types, as overload resolution prefers a
              // non-template match.
              if (!(p == std::get<std::remove_cvref_t<decltype(p)>>(y))) return fail("different types");
              return true;
            },
        },
        x);
  }

  // ---- expressions

  bool exprs(Handle<Expression> x, Handle<Expression> y, int depth = 0) {
    // Module-level items and functions use different arenas, and a handle does not say which one
    // it belongs to. Without a current pair there is nothing to look it up in.
    if (sides_ == nullptr) return fail("an expression outside any arena");
    if (!sides_->a->contains(x) || !sides_->b->contains(y))
      return fail("an expression handle is out of range");
    if (sides_->same.count({x.index(), y.index()}) != 0) return true;
    if (depth > MAX_DEPTH) return fail("expressions nest too deeply");
    const Expression& ex = (*sides_->a)[x];
    const Expression& ey = (*sides_->b)[y];
    // The label is pushed before the kinds are compared, so a mismatch names both sides, as in
    // "expression [3] Load: against Binary [7]".
    Scope scope(*this, "expression [" + std::to_string(x.index()) + "] " + EXPRESSION_KINDS[ex.kind.index()]);
    if (ex.kind.index() != ey.kind.index())
      return fail(std::string("against ") + EXPRESSION_KINDS[ey.kind.index()] + " [" +
                  std::to_string(y.index()) + "]");
    if (!expression_fields(ex, ey, depth + 1)) return false;
    // Reached only when the kind, the fields and the operands agree.
    sides_->same.insert({x.index(), y.index()});
    return true;
  }

  bool exprs(const std::optional<Handle<Expression>>& x, const std::optional<Handle<Expression>>& y,
             int depth = 0) {
    // Seen from the first module: an operand that only it has is missing in the second, one that
    // only the second has is extra. Two absent operands are equal.
    if (x.has_value() != y.has_value()) return fail(x ? "an operand is missing" : "an extra operand");
    return !x || exprs(*x, *y, depth);
  }

  bool exprs(const std::vector<Handle<Expression>>& x, const std::vector<Handle<Expression>>& y, int depth) {
    // The loop indexes y by the size of x, so unequal counts have to be ruled out first. Operands
    // are paired by position.
    if (x.size() != y.size()) return fail("different operand counts");
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (!exprs(x[i], y[i], depth)) return false;
    }
    return true;
  }

  // Turns a plain comparison into one that reports, so it can be chained with &&. The chains stop
  // at the first false, which leaves one recorded reason and spares the later operand walks.
  bool equal(bool same, const char* what) { return same || fail(what); }

  bool sample_level(const SampleLevel& x, const SampleLevel& y, int d) {
    // Once the alternatives agree, only those with operands need a closer look; the generic case
    // below accepts the others.
    if (x.index() != y.index()) return fail("different sample levels");
    return std::visit(
        Overloaded{
            [&](const SampleLevelExact& l) { return exprs(l.level, std::get<SampleLevelExact>(y).level, d); },
            [&](const SampleLevelBias& l) { return exprs(l.bias, std::get<SampleLevelBias>(y).bias, d); },
            [&](const SampleLevelGradient& l) {
              const auto& m = std::get<SampleLevelGradient>(y);
              return exprs(l.x, m.x, d) && exprs(l.y, m.y, d);
            },
            [](const auto&) { return true; },
        },
        x);
  }

  // Expects both expressions to be of the same kind, which exprs() checks before the call; the
  // std::get calls on ey.kind would throw otherwise. Type operands go to types() and expression
  // operands to exprs(), while handles to constants, overrides, globals, locals and functions are
  // compared directly, as those items are paired by index.
  bool expression_fields(const Expression& ex, const Expression& ey, int d) {
    return std::visit(
        Overloaded{
            [&](const expr::Literal& p) {
              return equal(p.value == std::get<expr::Literal>(ey.kind).value, "different literals");
            },
            [&](const expr::Constant& p) {
              return equal(p.constant == std::get<expr::Constant>(ey.kind).constant, "different constants");
            },
            [&](const expr::Override& p) {
              return equal(p.override_ == std::get<expr::Override>(ey.kind).override_, "different overrides");
            },
            [&](const expr::ZeroValue& p) { return types(p.ty, std::get<expr::ZeroValue>(ey.kind).ty); },
            [&](const expr::Compose& p) {
              const auto& q = std::get<expr::Compose>(ey.kind);
              // The type walk starts again at depth 0, so type nesting and expression nesting are
              // limited separately.
              return types(p.ty, q.ty) && exprs(p.components, q.components, d);
            },
            [&](const expr::Access& p) {
              const auto& q = std::get<expr::Access>(ey.kind);
              return exprs(p.base, q.base, d) && exprs(p.index, q.index, d);
            },
            [&](const expr::AccessIndex& p) {
              const auto& q = std::get<expr::AccessIndex>(ey.kind);
              return equal(p.index == q.index, "different indices") && exprs(p.base, q.base, d);
            },
            [&](const expr::Splat& p) {
              const auto& q = std::get<expr::Splat>(ey.kind);
              return equal(p.size == q.size, "different sizes") && exprs(p.value, q.value, d);
            },
            [&](const expr::Swizzle& p) {
              const auto& q = std::get<expr::Swizzle>(ey.kind);
              if (p.size != q.size) return fail("different swizzle sizes");
              // The enum's value serves as the count, so a swizzle of two compares pattern[0] and
              // pattern[1]. Entries beyond the size are left out and may differ.
              for (std::size_t i = 0; i < static_cast<std::size_t>(p.size); ++i) {
                if (p.pattern[i] != q.pattern[i]) return fail("different swizzle patterns");
              }
              return exprs(p.vector, q.vector, d);
            },
            [&](const expr::FunctionArgument& p) {
              return equal(p.index == std::get<expr::FunctionArgument>(ey.kind).index, "different arguments");
            },
            [&](const expr::GlobalVariable& p) {
              return equal(p.variable == std::get<expr::GlobalVariable>(ey.kind).variable,
                           "different globals");
            },
            [&](const expr::LocalVariable& p) {
              return equal(p.variable == std::get<expr::LocalVariable>(ey.kind).variable, "different locals");
            },
            [&](const expr::Load& p) { return exprs(p.pointer, std::get<expr::Load>(ey.kind).pointer, d); },
            [&](const expr::ImageSample& p) {
              const auto& q = std::get<expr::ImageSample>(ey.kind);
              // The plain fields are compared before the operands. The optional ones, such as the
              // array index and the offset, have to be present on both sides or on neither.
              return equal(p.gather == q.gather, "different gather components") &&
                     equal(p.clamp_to_edge == q.clamp_to_edge, "different edge clamping") &&
                     exprs(p.image, q.image, d) && exprs(p.sampler, q.sampler, d) &&
                     exprs(p.coordinate, q.coordinate, d) && exprs(p.array_index, q.array_index, d) &&
                     exprs(p.offset, q.offset, d) && sample_level(p.level, q.level, d) &&
                     exprs(p.depth_ref, q.depth_ref, d);
            },
            [&](const expr::ImageLoad& p) {
              const auto& q = std::get<expr::ImageLoad>(ey.kind);
              return exprs(p.image, q.image, d) && exprs(p.coordinate, q.coordinate, d) &&
                     exprs(p.array_index, q.array_index, d) && exprs(p.sample, q.sample, d) &&
                     exprs(p.level, q.level, d);
            },
            [&](const expr::ImageQuery& p) {
              const auto& q = std::get<expr::ImageQuery>(ey.kind);
              if (p.query.index() != q.query.index()) return fail("different image queries");
              // The size query is the one whose operand is compared here; for other queries the
              // matching alternative is enough.
              if (const auto* size = std::get_if<ImageQuerySize>(&p.query)) {
                if (!exprs(size->level, std::get<ImageQuerySize>(q.query).level, d)) return false;
              }
              return exprs(p.image, q.image, d);
            },
            [&](const expr::Unary& p) {
              const auto& q = std::get<expr::Unary>(ey.kind);
              return equal(p.op == q.op, "different unary operators") && exprs(p.operand, q.operand, d);
            },
            [&](const expr::Binary& p) {
              const auto& q = std::get<expr::Binary>(ey.kind);
              return equal(p.op == q.op, "different binary operators") && exprs(p.left, q.left, d) &&
                     exprs(p.right, q.right, d);
            },
            [&](const expr::Select& p) {
              const auto& q = std::get<expr::Select>(ey.kind);
              return exprs(p.condition, q.condition, d) && exprs(p.accept, q.accept, d) &&
                     exprs(p.reject, q.reject, d);
            },
            [&](const expr::Derivative& p) {
              const auto& q = std::get<expr::Derivative>(ey.kind);
              return equal(p.axis == q.axis && p.control == q.control, "different derivatives") &&
                     exprs(p.operand, q.operand, d);
            },
            [&](const expr::Relational& p) {
              const auto& q = std::get<expr::Relational>(ey.kind);
              return equal(p.fun == q.fun, "different relational functions") &&
                     exprs(p.argument, q.argument, d);
            },
            [&](const expr::Math& p) {
              const auto& q = std::get<expr::Math>(ey.kind);
              // The first argument is required and the other three are optional, so a function
              // with fewer arguments compares absent operands, which are equal.
              return equal(p.fun == q.fun, "different math functions") && exprs(p.arg, q.arg, d) &&
                     exprs(p.arg1, q.arg1, d) && exprs(p.arg2, q.arg2, d) && exprs(p.arg3, q.arg3, d);
            },
            [&](const expr::As& p) {
              const auto& q = std::get<expr::As>(ey.kind);
              return equal(p.kind == q.kind && p.convert == q.convert, "different conversions") &&
                     exprs(p.operand, q.operand, d);
            },
            [&](const expr::CallResult& p) {
              // The call's identity is its function handle. The link between a call and its result
              // expression is followed from the other end, where statement() compares the result
              // operands of the two Call statements.
              return equal(p.function == std::get<expr::CallResult>(ey.kind).function,
                           "results of different calls");
            },
            [&](const expr::AtomicResult& p) {
              const auto& q = std::get<expr::AtomicResult>(ey.kind);
              return equal(p.comparison == q.comparison, "different atomic results") && types(p.ty, q.ty);
            },
            [&](const expr::WorkGroupUniformLoadResult& p) {
              return types(p.ty, std::get<expr::WorkGroupUniformLoadResult>(ey.kind).ty);
            },
            [&](const expr::ArrayLength& p) {
              return exprs(p.array, std::get<expr::ArrayLength>(ey.kind).array, d);
            },
            [&](const expr::RayQueryVertexPositions& p) {
              const auto& q = std::get<expr::RayQueryVertexPositions>(ey.kind);
              return equal(p.committed == q.committed, "different ray query reads") &&
                     exprs(p.query, q.query, d);
            },
            [&](const expr::RayQueryProceedResult&) { return true; },
            [&](const expr::RayQueryGetIntersection& p) {
              const auto& q = std::get<expr::RayQueryGetIntersection>(ey.kind);
              return equal(p.committed == q.committed, "different ray query reads") &&
                     exprs(p.query, q.query, d);
            },
            [&](const expr::SubgroupBallotResult&) { return true; },
            [&](const expr::SubgroupOperationResult& p) {
              return types(p.ty, std::get<expr::SubgroupOperationResult>(ey.kind).ty);
            },
        },
        ex.kind);
  }

  // ---- statements

  // A statement, or a memory read one of the block's emit statements evaluates.
  struct Event {
    // Null marks a memory read, in which case the read handle is the part that counts. The pointer
    // refers into the block, which has to stay alive and unchanged while the events are in use.
    const Statement* statement = nullptr;
    std::size_t index = 0;  // of the statement in its block
    Handle<Expression> read;
  };

  // Flattens a block so that two modules may group their emits differently. A block of Emit(add,
  // load), Store, Emit(multiply) gives two events: the load with index 0 and the Store with index
  // 1. The arithmetic disappears here and is compared when an operand leads to it.
  static std::vector<Event> events(const Block& block, const Arena<Expression>& arena) {
    std::vector<Event> out;
    for (std::size_t i = 0; i < block.size(); ++i) {
      const Statement& s = block[i];
      if (const auto* emit = s.get_if<stmt::Emit>()) {
        for (const auto h : emit->range) {
          // A handle outside the arena is skipped, because looking it up would be invalid.
          if (arena.contains(h) && reads_memory(arena[h])) out.push_back(Event{nullptr, i, h});
        }
      } else {
        out.push_back(Event{&s, i, {}});
      }
    }
    return out;
  }

  // Pairs the events of both blocks in order, so memory reads must keep their position relative to
  // the statements. Needs sides_ to be set, since events() looks into the arenas.
  bool blocks(const Block& x, const Block& y, int depth) {
    if (depth > MAX_DEPTH) return fail("blocks nest too deeply");
    const auto ex = events(x, *sides_->a);
    const auto ey = events(y, *sides_->b);
    // The common part is walked before the lengths are compared, so the message points to the
    // first event that differs instead of merely giving two counts.
    for (std::size_t i = 0; i < ex.size() && i < ey.size(); ++i) {
      // The number is the statement's index in the first module's block, not its position in the
      // event list, which can differ when emits were dropped or gave several reads.
      Scope scope(*this, "statement " + std::to_string(ex[i].index));
      if ((ex[i].statement == nullptr) != (ey[i].statement == nullptr)) {
        return fail(ex[i].statement == nullptr ? "a memory read where the other module has a statement"
                                               : "a statement where the other module reads memory");
      }
      if (ex[i].statement == nullptr) {
        // Starts at depth 0: the depth passed to this method counts nested blocks and not
        // expressions.
        if (!exprs(ex[i].read, ey[i].read)) return false;
      } else if (!statement(*ex[i].statement, *ey[i].statement, depth)) {
        return false;
      }
    }
    if (ex.size() != ey.size()) {
      return fail("a block of " + std::to_string(ex.size()) + " statements and reads against one of " +
                  std::to_string(ey.size()));
    }
    return true;
  }

  bool atomic_function(const AtomicFunction& x, const AtomicFunction& y, int d) {
    return equal(x.op == y.op, "different atomic operations") && exprs(x.compare, y.compare, d);
  }

  // Compares two statements taken from matching events. Emit statements do not arrive from
  // blocks(), because events() replaces them with their reads; their case exists so that the
  // visitor covers the whole variant.
  bool statement(const Statement& sx, const Statement& sy, int depth) {
    Scope scope(*this, STATEMENT_KINDS[sx.kind.index()]);
    // Has to come before the visit, whose cases read sy.kind as the alternative found in sx.
    if (sx.kind.index() != sy.kind.index())
      return fail(std::string("against ") + STATEMENT_KINDS[sy.kind.index()]);
    // Operands of a statement start a new expression walk, so their nesting is counted from zero,
    // while nested blocks continue with depth + 1.
    const int d = 0;
    return std::visit(
        Overloaded{
            [&](const stmt::Emit&) { return true; },
            [&](const stmt::Block& p) {
              return blocks(p.block, std::get<stmt::Block>(sy.kind).block, depth + 1);
            },
            [&](const stmt::If& p) {
              const auto& q = std::get<stmt::If>(sy.kind);
              if (!exprs(p.condition, q.condition, d)) return false;
              {
                // The inner braces end this label before the next one is pushed; otherwise a
                // failure in the reject block would be reported as "accept: reject".
                Scope accept(*this, "accept");
                if (!blocks(p.accept, q.accept, depth + 1)) return false;
              }
              Scope reject(*this, "reject");
              return blocks(p.reject, q.reject, depth + 1);
            },
            [&](const stmt::Switch& p) {
              const auto& q = std::get<stmt::Switch>(sy.kind);
              if (!exprs(p.selector, q.selector, d)) return false;
              if (p.cases.size() != q.cases.size()) return fail("different case counts");
              // Cases are paired by position, so the same cases in another order count as a
              // difference.
              for (std::size_t i = 0; i < p.cases.size(); ++i) {
                Scope c(*this, "case " + std::to_string(i));
                if (!(p.cases[i].value == q.cases[i].value)) return fail("different case values");
                if (p.cases[i].fall_through != q.cases[i].fall_through) return fail("different fall-through");
                if (!blocks(p.cases[i].body, q.cases[i].body, depth + 1)) return false;
              }
              return true;
            },
            [&](const stmt::Loop& p) {
              const auto& q = std::get<stmt::Loop>(sy.kind);
              {
                // Closed before "continuing" is pushed, for the same reason as the branches of an
                // If.
                Scope body(*this, "body");
                if (!blocks(p.body, q.body, depth + 1)) return false;
              }
              Scope continuing(*this, "continuing");
              // The break condition is compared last and under the "continuing" label, so a
              // mismatch in it is reported there.
              return blocks(p.continuing, q.continuing, depth + 1) && exprs(p.break_if, q.break_if, d);
            },
            [&](const stmt::Break&) { return true; },
            [&](const stmt::Continue&) { return true; },
            [&](const stmt::Return& p) { return exprs(p.value, std::get<stmt::Return>(sy.kind).value, d); },
            [&](const stmt::Kill&) { return true; },
            [&](const stmt::ControlBarrier& p) {
              return equal(p.barrier == std::get<stmt::ControlBarrier>(sy.kind).barrier,
                           "different barriers");
            },
            [&](const stmt::MemoryBarrier& p) {
              return equal(p.barrier == std::get<stmt::MemoryBarrier>(sy.kind).barrier, "different barriers");
            },
            [&](const stmt::Store& p) {
              const auto& q = std::get<stmt::Store>(sy.kind);
              return exprs(p.pointer, q.pointer, d) && exprs(p.value, q.value, d);
            },
            [&](const stmt::ImageStore& p) {
              const auto& q = std::get<stmt::ImageStore>(sy.kind);
              return exprs(p.image, q.image, d) && exprs(p.coordinate, q.coordinate, d) &&
                     exprs(p.array_index, q.array_index, d) && exprs(p.value, q.value, d);
            },
            [&](const stmt::Atomic& p) {
              const auto& q = std::get<stmt::Atomic>(sy.kind);
              // The result operands are compared along with the inputs, so an atomic whose result
              // is kept differs from one without a result.
              return atomic_function(p.fun, q.fun, d) && exprs(p.pointer, q.pointer, d) &&
                     exprs(p.value, q.value, d) && exprs(p.result, q.result, d);
            },
            [&](const stmt::ImageAtomic& p) {
              const auto& q = std::get<stmt::ImageAtomic>(sy.kind);
              return atomic_function(p.fun, q.fun, d) && exprs(p.image, q.image, d) &&
                     exprs(p.coordinate, q.coordinate, d) && exprs(p.array_index, q.array_index, d) &&
                     exprs(p.value, q.value, d);
            },
            [&](const stmt::WorkGroupUniformLoad& p) {
              const auto& q = std::get<stmt::WorkGroupUniformLoad>(sy.kind);
              return exprs(p.pointer, q.pointer, d) && exprs(p.result, q.result, d);
            },
            [&](const stmt::Call& p) {
              const auto& q = std::get<stmt::Call>(sy.kind);
              // The function handles can be compared directly because module() pairs functions by
              // index. A call with a result differs from one without.
              return equal(p.function == q.function, "calls of different functions") &&
                     exprs(p.arguments, q.arguments, d) && exprs(p.result, q.result, d);
            },
            [&](const stmt::RayQuery& p) {
              const auto& q = std::get<stmt::RayQuery>(sy.kind);
              return equal(p.fun.index() == q.fun.index(), "different ray query operations") &&
                     exprs(p.query, q.query, d);
            },
            [&](const stmt::SubgroupBallot& p) {
              const auto& q = std::get<stmt::SubgroupBallot>(sy.kind);
              return exprs(p.result, q.result, d) && exprs(p.predicate, q.predicate, d);
            },
            [&](const stmt::SubgroupGather& p) {
              const auto& q = std::get<stmt::SubgroupGather>(sy.kind);
              return equal(p.mode.index() == q.mode.index(), "different gather modes") &&
                     exprs(p.argument, q.argument, d) && exprs(p.result, q.result, d);
            },
            [&](const stmt::SubgroupCollectiveOperation& p) {
              const auto& q = std::get<stmt::SubgroupCollectiveOperation>(sy.kind);
              return equal(p.op == q.op && p.collective_op == q.collective_op,
                           "different collective operations") &&
                     exprs(p.argument, q.argument, d) && exprs(p.result, q.result, d);
            },
        },
        sx.kind);
  }

  // ---- module items

  bool names(const std::optional<std::string>& x, const std::optional<std::string>& y) {
    // Two unnamed items agree, and a name on one side alone is a difference. The suffix is
    // accepted on the second module's name only, so the order of the arguments matters: "x"
    // against "x_1" passes, the reverse does not.
    if (x.has_value() != y.has_value() || (x && !same_name(*x, *y)))
      return fail("named " + show(x) + " against " + show(y));
    return true;
  }

  bool bindings(const std::optional<Binding>& x, const std::optional<Binding>& y) {
    return equal(x == y, "different bindings");
  }

  // Follows both chains from leaf to parent in step. The handles are taken by value because the
  // loop advances them.
  bool filters(std::optional<Handle<DiagnosticFilterNode>> x, std::optional<Handle<DiagnosticFilterNode>> y) {
    // Ends when both chains run out together. The check on the first line of the body guarantees
    // that both handles are present before they are dereferenced.
    for (int depth = 0; x || y; ++depth) {
      if (x.has_value() != y.has_value()) return fail("diagnostic filter chains of different lengths");
      if (!a_.diagnostic_filters.contains(*x) || !b_.diagnostic_filters.contains(*y))
        return fail("a diagnostic filter handle is out of range");
      // Also ends the walk if the parent links form a cycle.
      if (depth > MAX_DEPTH) return fail("diagnostic filters chain too deeply");
      const auto& nx = a_.diagnostic_filters[*x];
      const auto& ny = b_.diagnostic_filters[*y];
      if (!(nx.inner == ny.inner)) return fail("different diagnostic filters");
      x = nx.parent;
      y = ny.parent;
    }
    return true;
  }

  // Matches named values by name and by structure, since handles may differ. With "a" in x and
  // "a_1" and "_e7" in y, the generated "_e7" is ignored and "a_1" is taken for "a" if the two
  // expressions are equal.
  bool named_expressions(const Function& x, const Function& y) {
    std::vector<std::pair<Handle<Expression>, std::string>> candidates;
    for (const auto& entry : y.named_expressions) {
      if (!is_generated_name(entry.second)) candidates.emplace_back(entry.first, entry.second);
    }
    // A candidate can be claimed once, so two values with the same name in x need two namesakes in
    // y.
    std::vector<bool> used(candidates.size(), false);
    for (const auto& entry : x.named_expressions) {
      bool found = false;
      for (std::size_t i = 0; i < candidates.size() && !found; ++i) {
        if (used[i] || !same_name(entry.second, candidates[i].second)) continue;
        // Several candidates may fit the name, and one that turns out unequal is no failure yet.
        // The probe keeps such an attempt from being recorded as the error.
        if (probe([&] { return exprs(entry.first, candidates[i].first); })) {
          used[i] = true;
          found = true;
        }
      }
      if (!found) return fail("the value named '" + entry.second + "' has no equal namesake");
    }
    // Whatever is still unclaimed is a name that the second function has and the first lacks.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (!used[i]) return fail("an extra value named '" + candidates[i].second + "'");
    }
    return true;
  }

  // Gives the function its own arenas and an empty set of equal pairs, because the same indices
  // mean other expressions in another function. The pointer refers to a local object, so it is
  // cleared before returning.
  bool function(const Function& x, const Function& y) {
    Sides sides{&x.expressions, &y.expressions, {}};
    sides_ = &sides;
    const bool equal_functions = function_parts(x, y);
    sides_ = nullptr;
    return equal_functions;
  }

  bool function_parts(const Function& x, const Function& y) {
    // Signature, locals, filters and named values come before the body. Expression pairs found
    // equal on the way are in the set by then and are not walked again.
    if (!names(x.name, y.name)) return false;
    if (x.arguments.size() != y.arguments.size()) return fail("different argument counts");
    for (std::size_t i = 0; i < x.arguments.size(); ++i) {
      Scope scope(*this, "argument " + show(x.arguments[i].name));
      if (!names(x.arguments[i].name, y.arguments[i].name) ||
          !bindings(x.arguments[i].binding, y.arguments[i].binding) ||
          !types(x.arguments[i].ty, y.arguments[i].ty))
        return false;
    }
    if (x.result.has_value() != y.result.has_value()) return fail("a result on one side only");
    if (x.result) {
      Scope scope(*this, "result");
      if (!bindings(x.result->binding, y.result->binding) || !types(x.result->ty, y.result->ty)) return false;
    }
    // Locals are paired by index, so the equal count is what keeps the lookup below in range.
    if (x.local_variables.size() != y.local_variables.size()) return fail("different local variable counts");
    for (const auto entry : x.local_variables) {
      const auto& other = y.local_variables[Handle<LocalVariable>::from_index(entry.handle.index())];
      Scope scope(*this, "local " + show(entry.value.name));
      // An unnamed local comes back with the name the writer made up for it.
      const bool made_up = !entry.value.name && other.name && is_generated_name(*other.name, 'l');
      // An unnamed local passes against "_l0" but fails against "tmp", and a local named "x" fails
      // against "_l0". The made-up name lifts just the name check; type and initializer still have
      // to match.
      if ((!made_up && !names(entry.value.name, other.name)) || !types(entry.value.ty, other.ty) ||
          !exprs(entry.value.init, other.init))
        return false;
    }
    if (!filters(x.diagnostic_filter_leaf, y.diagnostic_filter_leaf)) return false;
    if (!named_expressions(x, y)) return false;
    Scope scope(*this, "body");
    return blocks(x.body, y.body, 0);
  }

  // Fixes the order of the whole comparison. Module items have to come first because expressions
  // in function bodies compare constants, overrides and globals by handle, which is meaningful
  // only once those have been matched index by index.
  void module() {
    Sides globals{&a_.global_expressions, &b_.global_expressions, {}};
    sides_ = &globals;
    if (!module_items()) return;
    // Function bodies have their own arenas, so the global pair is withdrawn; an expression
    // compared outside a function would then be reported.
    sides_ = nullptr;
    // The same count makes each index from the first module valid in the second.
    if (a_.functions.size() != b_.functions.size()) {
      fail("different function counts");
      return;
    }
    for (const auto entry : a_.functions) {
      Scope scope(*this, "function " + show(entry.value.name));
      if (!function(entry.value, b_.functions[Handle<Function>::from_index(entry.handle.index())])) return;
    }
    if (a_.entry_points.size() != b_.entry_points.size()) {
      fail("different entry point counts");
      return;
    }
    for (std::size_t i = 0; i < a_.entry_points.size(); ++i) {
      const auto& x = a_.entry_points[i];
      const auto& y = b_.entry_points[i];
      Scope scope(*this, "entry point '" + x.name + "'");
      // Entry points are paired by position and their names have to match exactly, with no numeric
      // suffix allowed.
      if (x.name != y.name) {
        fail("named '" + y.name + "'");
        return;
      }
      if (x.stage != y.stage || x.early_depth_test != y.early_depth_test ||
          x.workgroup_size != y.workgroup_size) {
        fail("different stage, early depth test or workgroup size");
        return;
      }
      // Both sides must have the overrides or lack them before the optionals are dereferenced
      // below.
      if (x.workgroup_size_overrides.has_value() != y.workgroup_size_overrides.has_value()) {
        fail("workgroup size overrides on one side only");
        return;
      }
      if (x.workgroup_size_overrides) {
        // These expressions belong to the module's global arena, so that pair is put back for the
        // loop. The three entries are optional operands, one per workgroup dimension.
        sides_ = &globals;
        for (std::size_t k = 0; k < 3; ++k) {
          if (!exprs((*x.workgroup_size_overrides)[k], (*y.workgroup_size_overrides)[k])) return;
        }
        sides_ = nullptr;
      }
      if (!function(x.function, y.function)) return;
    }
  }

  // Needs sides_ to point at the global expression arenas, because the initializers of constants,
  // overrides and globals are compared through exprs().
  bool module_items() {
    // Named types (structures) are all declared by the text, in arena order.
    std::vector<Handle<Type>> named_a;
    std::vector<Handle<Type>> named_b;
    // Types without a name are passed over and compared when a named type, a variable or an
    // expression refers to them. Extra unnamed types, or another numbering, are therefore no
    // difference by themselves.
    for (const auto entry : a_.types) {
      if (entry.value.name) named_a.push_back(entry.handle);
    }
    for (const auto entry : b_.types) {
      if (entry.value.name) named_b.push_back(entry.handle);
    }
    if (named_a.size() != named_b.size()) return fail("different numbers of named types");
    // Named types are paired by their order among the named ones and not by arena index.
    for (std::size_t i = 0; i < named_a.size(); ++i) {
      if (!types(named_a[i], named_b[i])) return false;
    }
    // Equal sizes, together with finding each key of the first map in the second, show that both
    // hold the same keys.
    if (a_.special_types.predeclared_types.size() != b_.special_types.predeclared_types.size())
      return fail("different predeclared types");
    for (const auto& entry : a_.special_types.predeclared_types) {
      const auto* other = b_.special_types.predeclared_types.get(entry.first);
      if (other == nullptr) return fail("a predeclared type is missing");
      if (!types(entry.second, *other)) return false;
    }
    if (!filters(a_.diagnostic_filter_leaf, b_.diagnostic_filter_leaf)) return false;

    if (a_.constants.size() != b_.constants.size()) return fail("different constant counts");
    for (const auto entry : a_.constants) {
      // Pairing by index is what allows expression_fields() to compare constant handles directly.
      // The count check above keeps the index in range.
      const auto& y = b_.constants[Handle<Constant>::from_index(entry.handle.index())];
      Scope scope(*this, "constant " + show(entry.value.name));
      if (!names(entry.value.name, y.name) || !types(entry.value.ty, y.ty) ||
          !exprs(entry.value.init, y.init))
        return false;
    }
    if (a_.overrides.size() != b_.overrides.size()) return fail("different override counts");
    for (const auto entry : a_.overrides) {
      const auto& y = b_.overrides[Handle<Override>::from_index(entry.handle.index())];
      Scope scope(*this, "override " + show(entry.value.name));
      // The id has to match as well as the name; only the name may gain a numeric suffix.
      if (!names(entry.value.name, y.name) || !equal(entry.value.id == y.id, "different ids") ||
          !types(entry.value.ty, y.ty) || !exprs(entry.value.init, y.init))
        return false;
    }
    if (a_.global_variables.size() != b_.global_variables.size()) return fail("different global counts");
    for (const auto entry : a_.global_variables) {
      const auto& y = b_.global_variables[Handle<GlobalVariable>::from_index(entry.handle.index())];
      Scope scope(*this, "global " + show(entry.value.name));
      // Address space and resource binding are compared before the type and the initializer. The
      // initializer is optional and has to be present on both sides or on neither.
      if (!names(entry.value.name, y.name) ||
          !equal(entry.value.space == y.space, "different address spaces") ||
          !equal(entry.value.binding == y.binding, "different resource bindings") ||
          !types(entry.value.ty, y.ty) || !exprs(entry.value.init, y.init))
        return false;
    }
    return true;
  }

  const Module& a_;
  const Module& b_;
  // Points to a Sides object on the stack of module() or function(), never owned here. Null means
  // that no expression can be compared at the moment.
  Sides* sides_ = nullptr;
  // Kept for the whole run, unlike the expression pairs, because each module has a single type
  // arena that its functions share.
  std::set<std::pair<std::uint32_t, std::uint32_t>> same_types_;
  std::vector<std::string> context_;
  // Empty until the first failure, and later failures do not overwrite it.
  std::string error_;
};

}  // namespace ir_compare

// The first argument is the reference and the second the module whose names may carry added
// suffixes or be generated, so swapping them can change the result.
std::string compare_modules(const ir::Module& a, const ir::Module& b) { return ir_compare::Comparer(a, b).run(); }

}  // namespace platform::shader::test
