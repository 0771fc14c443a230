/*
 * Defines the statement half of the shader IR: what runs, in what order, with control flow held as
 * nested blocks. A statement owns its inner blocks by value, so a function body is a tree, while
 * the values it uses are handles to expressions stored elsewhere. Emit statements fix when
 * ordinary expressions are evaluated, and statements that produce a value name the expression that
 * stands for it through a `result` handle. Block and Statement contain each other, which is why
 * the members of Block that touch statements are defined at the end, after Statement is complete.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/shader/ir/arena.hpp"
#include "platform/shader/ir/expressions.hpp"
#include "platform/shader/ir/handle.hpp"

namespace platform::shader::ir {

struct Statement;

// A list of statements, each with the span it came from.
class Block {
 public:
  Block() = default;

  // Members that touch the statements are defined below, once a statement is a complete type.
  void push(Statement statement, Span span);
  // Room for `count` statements in all.
  void reserve(std::size_t count);

  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] bool empty() const noexcept;
  [[nodiscard]] const Statement& operator[](std::size_t i) const;
  [[nodiscard]] Statement& operator[](std::size_t i);
  // Takes the same index as operator[]. Neither checks its bounds, so `i` must be below size().
  [[nodiscard]] Span span(std::size_t i) const { return spans_[i]; }

  // Iteration yields statements without their spans; a reader that needs both has to loop by
  // index. The pointers go stale when a push makes the vector grow.
  [[nodiscard]] const Statement* begin() const noexcept;
  [[nodiscard]] const Statement* end() const noexcept;

 private:
  // Parallel to `spans_`: entry i of one belongs to entry i of the other, so the two must keep the
  // same length. A vector of a still incomplete Statement is allowed as a member, and this is what
  // makes the recursion possible.
  std::vector<Statement> statements_;
  std::vector<Span> spans_;
};

// Which memory a barrier orders; a bit set.
struct Barrier {
  static constexpr std::uint32_t STORAGE = 1;
  static constexpr std::uint32_t WORK_GROUP = 2;
  static constexpr std::uint32_t SUB_GROUP = 4;
  static constexpr std::uint32_t TEXTURE = 8;
  // Combine the flags with bitwise or: STORAGE and WORK_GROUP together give 3. Zero names no
  // memory at all.
  std::uint32_t bits = 0;

  friend bool operator==(Barrier, Barrier) = default;
};

enum class AtomicOperation : std::uint8_t {
  Add,
  Subtract,
  And,
  ExclusiveOr,
  InclusiveOr,
  Min,
  Max,
  Exchange,
};

// An atomic read-modify-write; an exchange with `compare` is a compare-exchange.
struct AtomicFunction {
  AtomicOperation op = AtomicOperation::Add;
  std::optional<Handle<Expression>> compare;  // Exchange only
};

// A type of its own, so no selector number has to be reserved for the default. Likewise, the
// signed and unsigned case values 1 are different alternatives and compare unequal.
struct SwitchDefault {
  friend bool operator==(SwitchDefault, SwitchDefault) = default;
};
using SwitchValue = std::variant<std::int32_t, std::uint32_t, SwitchDefault>;

struct SwitchCase {
  SwitchValue value = SwitchDefault{};
  Block body;
  // When set, control runs on into the body of the next case in the list, so the order of cases
  // matters.
  bool fall_through = false;
};

// The operations on a ray query object.
struct RayQueryInitialize {
  Handle<Expression> acceleration_structure;
  Handle<Expression> descriptor;
};
struct RayQueryProceed {
  // Handle of the expression that stands for the outcome. Unlike the optional results of calls and
  // atomics, it must always be given.
  Handle<Expression> result;
};
struct RayQueryGenerateIntersection {
  Handle<Expression> hit_t;
};
struct RayQueryConfirmIntersection {};
struct RayQueryTerminate {};
using RayQueryFunction = std::variant<RayQueryInitialize, RayQueryProceed, RayQueryGenerateIntersection,
                                      RayQueryConfirmIntersection, RayQueryTerminate>;

enum class SubgroupOperation : std::uint8_t { All, Any, Add, Mul, Min, Max, And, Or, Xor };
// With values 1, 2, 3 in invocation order and Add, Reduce gives 6 to each, InclusiveScan gives 1,
// 3, 6, and ExclusiveScan gives 0, 1, 3.
enum class CollectiveOperation : std::uint8_t { Reduce, InclusiveScan, ExclusiveScan };
enum class QuadDirection : std::uint8_t { X, Y, Diagonal };

// How a subgroup gather picks the invocation it reads from.
struct GatherBroadcastFirst {};
struct GatherBroadcast {
  Handle<Expression> index;
};
struct GatherShuffle {
  Handle<Expression> index;
};
struct GatherShuffleDown {
  Handle<Expression> delta;
};
struct GatherShuffleUp {
  Handle<Expression> delta;
};
struct GatherShuffleXor {
  Handle<Expression> mask;
};
struct GatherQuadBroadcast {
  Handle<Expression> index;
};
struct GatherQuadSwap {
  // A fixed choice, not an expression, so unlike the operands of the other modes it cannot be
  // computed by the shader.
  QuadDirection direction = QuadDirection::X;
};
using GatherMode = std::variant<GatherBroadcastFirst, GatherBroadcast, GatherShuffle, GatherShuffleDown,
                                GatherShuffleUp, GatherShuffleXor, GatherQuadBroadcast, GatherQuadSwap>;

// The kinds of statement.
namespace stmt {

// Evaluates the expressions of `range` at this point of the body.
struct Emit {
  // Half-open: a range from 3 to 6 evaluates expressions 3, 4 and 5. It can only cover neighbours
  // in the arena, so the order in which expressions are appended matters.
  Range<Expression> range;
};
struct Block {
  ir::Block block;
};
// Both blocks are always present; an if without an else has an empty `reject`.
struct If {
  Handle<Expression> condition;
  ir::Block accept;
  ir::Block reject;
};
struct Switch {
  Handle<Expression> selector;
  std::vector<SwitchCase> cases;
};
// Runs `body`, then `continuing`, then leaves when `break_if` holds, else repeats.
struct Loop {
  ir::Block body;
  ir::Block continuing;
  // When empty, the loop has no exit of its own at the end of an iteration and repeats until a
  // statement inside it leaves.
  std::optional<Handle<Expression>> break_if;
};
struct Break {};
struct Continue {};
struct Return {
  std::optional<Handle<Expression>> value;
};
// Discards the fragment.
struct Kill {};
struct ControlBarrier {
  ir::Barrier barrier;
};
struct MemoryBarrier {
  ir::Barrier barrier;
};
struct Store {
  Handle<Expression> pointer;
  Handle<Expression> value;
};
struct ImageStore {
  Handle<Expression> image;
  Handle<Expression> coordinate;
  std::optional<Handle<Expression>> array_index;
  Handle<Expression> value;
};
// `result` names the AtomicResult expression that receives the old value, when it is used.
struct Atomic {
  Handle<Expression> pointer;
  AtomicFunction fun;
  Handle<Expression> value;
  std::optional<Handle<Expression>> result;
};
// Has no `result`, unlike Atomic, so the old value of the texel cannot be named by an expression.
struct ImageAtomic {
  Handle<Expression> image;
  Handle<Expression> coordinate;
  std::optional<Handle<Expression>> array_index;
  AtomicFunction fun;
  Handle<Expression> value;
};
struct WorkGroupUniformLoad {
  Handle<Expression> pointer;
  Handle<Expression> result;
};
struct Call {
  Handle<ir::Function> function;
  std::vector<Handle<Expression>> arguments;
  // Empty when the call yields no value to refer to; otherwise the handle of the matching
  // CallResult expression.
  std::optional<Handle<Expression>> result;
};
struct RayQuery {
  Handle<Expression> query;
  RayQueryFunction fun = RayQueryTerminate{};
};
struct SubgroupBallot {
  Handle<Expression> result;
  std::optional<Handle<Expression>> predicate;
};
struct SubgroupGather {
  GatherMode mode = GatherBroadcastFirst{};
  Handle<Expression> argument;
  Handle<Expression> result;
};
struct SubgroupCollectiveOperation {
  SubgroupOperation op = SubgroupOperation::Add;
  CollectiveOperation collective_op = CollectiveOperation::Reduce;
  Handle<Expression> argument;
  Handle<Expression> result;
};

}  // namespace stmt

struct Statement {
  using Kind = std::variant<stmt::Emit, stmt::Block, stmt::If, stmt::Switch, stmt::Loop, stmt::Break,
                            stmt::Continue, stmt::Return, stmt::Kill, stmt::ControlBarrier,
                            stmt::MemoryBarrier, stmt::Store, stmt::ImageStore, stmt::Atomic,
                            stmt::ImageAtomic, stmt::WorkGroupUniformLoad, stmt::Call, stmt::RayQuery,
                            stmt::SubgroupBallot, stmt::SubgroupGather, stmt::SubgroupCollectiveOperation>;
  Kind kind;

  // Holds the first alternative, an emit over an empty range, which evaluates nothing.
  Statement() = default;
  // Only the listed kinds convert. Note that ir::Block is not one of them: a nested block has to
  // be wrapped in stmt::Block.
  template <AlternativeOf<Kind> K>
  Statement(K&& k) : kind(std::forward<K>(k)) {}  // NOLINT: implicit from each kind

  template <class K>
  [[nodiscard]] const K* get_if() const noexcept {
    return std::get_if<K>(&kind);
  }
};

// Room is requested in both vectors before either one grows. Were the span's room requested after
// the statement was added, a failed allocation could leave a statement without a span and break
// the pairing by index. The statement arrives by value, so pushing a copy of one already in this
// block is not upset by the vector moving its contents.
inline void Block::push(Statement statement, Span span) {
  arena_detail::reserve_one(statements_);
  arena_detail::reserve_one(spans_);
  statements_.push_back(std::move(statement));
  spans_.push_back(span);
}

inline void Block::reserve(std::size_t count) {
  statements_.reserve(count);
  spans_.reserve(count);
}

inline std::size_t Block::size() const noexcept { return statements_.size(); }
inline bool Block::empty() const noexcept { return statements_.empty(); }
inline const Statement& Block::operator[](std::size_t i) const { return statements_[i]; }
inline Statement& Block::operator[](std::size_t i) { return statements_[i]; }
inline const Statement* Block::begin() const noexcept { return statements_.data(); }
// For an empty block both ends are the same pointer, possibly null, so a loop over it runs zero
// times.
inline const Statement* Block::end() const noexcept { return statements_.data() + statements_.size(); }

}  // namespace platform::shader::ir
