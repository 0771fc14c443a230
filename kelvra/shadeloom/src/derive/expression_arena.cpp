/*
 * Appends expressions to an arena so that equal ones share a handle, and computes the hashes that
 * such lookups rely on. A lookup scans a small arena directly; otherwise it hashes the candidate
 * and goes through an index, which first catches up with elements appended without a lookup. The
 * index refers to elements by position, so it has to be emptied whenever the arena is. A separate
 * table, addressed by source handle, records which derived expression each source became, or that
 * it was merely walked.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "derive/item_hash.hpp"
#include "platform/base/overloaded.hpp"
#include "platform/base/panic.hpp"
#include "shadeloom/derive/derived_module.hpp"

namespace shadeloom::derive {

namespace shared_detail {

// `what` lands in the middle of the sentence, so it has to be a singular noun without an article:
// "arena" gives "the arena is already in use".
void in_use(const char* what) {
  platform::base::panic(std::string("derived module: the ") + what + " is already in use");
}

void still_shared(const char* what) {
  platform::base::panic(std::string("derived module: the ") + what + " is still shared");
}

}  // namespace shared_detail

// Maps `source` to `derived`, replacing an earlier mapping. The derived index must be below
// WALKED, because values from there up mean that the slot holds no handle.
void ExpressionMap::insert(ir::Handle<ir::Expression> source, ir::Handle<ir::Expression> derived) {
  const std::size_t at = source.index();
  if (at >= slots_.size()) reserve(at + 1);
  // Counts a slot only when it receives its first handle: going from NONE or WALKED to index 7
  // adds one, going from 7 to 9 adds nothing.
  if (slots_[at] >= WALKED) ++size_;
  slots_[at] = derived.index();
}

// Leaves size_ alone, since a walked source has no derived handle yet.
void ExpressionMap::mark_walked(ir::Handle<ir::Expression> source) {
  const std::size_t at = source.index();
  if (at >= slots_.size()) reserve(at + 1);
  // Only an untouched slot is marked; overwriting a mapped one would lose its handle while size_
  // still counted it.
  if (slots_[at] == NONE) slots_[at] = WALKED;
}

void ExpressionMap::reserve(std::size_t count) {
  if (count <= slots_.size()) return;
  // At least doubling keeps inserts with rising indices from resizing each time: with 8 slots, a
  // request for 9 gives 16. New slots must start as NONE, or they would read as mapped to
  // expression 0.
  slots_.resize(std::max(count, slots_.size() * 2), NONE);
}

void ExpressionMap::clear() noexcept {
  slots_.clear();
  size_ = 0;
}

// Hands the arena to the caller and leaves this object empty and ready for reuse. The index is
// cleared along with it because its positions would otherwise refer to elements that are gone.
ir::Arena<ir::Expression> ExpressionArena::take_items() {
  ir::Arena<ir::Expression> items = std::move(items_);
  items_ = ir::Arena<ir::Expression>();
  index_.clear();
  return items;
}

// Returns the handle of the first element equal to `expression`, or appends it. A literal holding
// NaN equals nothing, itself included, so it is appended every time.
ir::Handle<ir::Expression> ExpressionArena::fetch_or_append(ir::Expression&& expression, ir::Span span) {
  // A few elements are scanned faster than they are indexed; the answer is the same.
  constexpr std::size_t SCAN_LIMIT = 16;
  // Both conditions matter: once anything is indexed, lookups stay with the index. With 20
  // elements appended directly and none indexed, the scan is skipped and the loop below adds
  // positions 0 to 19.
  if (index_.indexed() == 0 && items_.size() < SCAN_LIMIT) {
    for (const auto entry : items_) {
      if (entry.value == expression) return entry.handle;
    }
    return items_.append(std::move(expression), span);
  }
  // Elements appended without a lookup join the index first, so the answer is the first equal
  // element of the whole arena.
  for (std::uint32_t at = index_.indexed(); at < items_.size(); ++at) {
    index_.add(detail::hash_expression(items_[ir::Handle<ir::Expression>::from_index(at)]), at);
  }
  const std::uint64_t hash = detail::hash_expression(expression);
  return index_.fetch_or_append(items_, std::move(expression), span, hash);
}

namespace detail {

namespace expression_arena_detail {

using platform::base::hash_combine;
using platform::base::hash_u64;

std::uint64_t mix(std::uint64_t state, std::uint64_t word) noexcept { return hash_combine(state, word); }

template <class T>
std::uint64_t mix(std::uint64_t state, ir::Handle<T> handle) noexcept {
  // Handles hash by index, so hashes are comparable only between items whose handles refer to the
  // same arenas.
  return hash_combine(state, handle.index());
}

template <class T>
std::uint64_t mix(std::uint64_t state, const std::optional<ir::Handle<T>>& handle) noexcept {
  // The shift by one keeps an absent handle (0) apart from the handle with index 0 (1). Widening
  // to 64 bits first keeps the addition from wrapping.
  return handle ? hash_combine(state, std::uint64_t{handle->index()} + 1) : hash_combine(state, 0);
}

std::uint64_t mix_name(std::uint64_t state, const std::optional<std::string>& name) noexcept {
  return name ? hash_combine(state, platform::base::hash_bytes(*name)) : hash_combine(state, 0);
}

// Gives the bit pattern of a float as a hash word. F must be 4 or 8 bytes wide, as the second
// branch copies eight bytes.
template <class F>
std::uint64_t float_bits(F value) noexcept {
  if (value == F{0}) return 0;  // +0 and -0 are equal
  if constexpr (sizeof(F) == 4) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  } else {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }
}

std::uint64_t hash_literal(std::uint64_t state, const ir::Literal& literal) noexcept {
  // The alternative's index goes in first, so an F32 and an F64 that are both zero still feed
  // different words into the hash.
  state = mix(state, literal.value.index());
  return std::visit(platform::base::Overloaded{
                        [&](ir::Literal::F64 v) { return mix(state, float_bits(v.value)); },
                        [&](ir::Literal::F32 v) { return mix(state, float_bits(v.value)); },
                        [&](ir::Literal::F16 v) { return mix(state, float_bits(v.value)); },
                        [&](ir::Literal::AbstractFloat v) { return mix(state, float_bits(v.value)); },
                        [&](ir::Literal::Bool v) { return mix(state, v.value ? 1 : 0); },
                        [&](auto v) { return mix(state, static_cast<std::uint64_t>(v.value)); },
                    },
                    literal.value);
}

}  // namespace expression_arena_detail

// Every field that equality compares need not take part; the ones hashed spread the values that
// occur many times in one arena (literals, references, operators on them).
std::uint64_t hash_expression(const ir::Expression& expression) noexcept {
  using namespace expression_arena_detail;
  // Seeding with the kind separates expressions that share operands, such as a Load and an
  // ArrayLength of the same handle. Kinds without a case of their own hash to this seed alone,
  // leaving equality to tell them apart.
  const std::uint64_t state = hash_u64(expression.kind.index());
  return std::visit(
      platform::base::Overloaded{
          [&](const ir::expr::Literal& e) { return hash_literal(state, e.value); },
          [&](const ir::expr::Constant& e) { return mix(state, e.constant); },
          [&](const ir::expr::Override& e) { return mix(state, e.override_); },
          [&](const ir::expr::ZeroValue& e) { return mix(state, e.ty); },
          [&](const ir::expr::Compose& e) {
            std::uint64_t h = mix(state, e.ty);
            for (const auto component : e.components) h = mix(h, component);
            return h;
          },
          [&](const ir::expr::Access& e) { return mix(mix(state, e.base), e.index); },
          [&](const ir::expr::AccessIndex& e) { return mix(mix(state, e.base), e.index); },
          [&](const ir::expr::Splat& e) {
            return mix(mix(state, e.value), static_cast<std::uint64_t>(e.size));
          },
          [&](const ir::expr::Swizzle& e) {
            std::uint64_t h = mix(mix(state, e.vector), static_cast<std::uint64_t>(e.size));
            for (const auto c : e.pattern) h = mix(h, static_cast<std::uint64_t>(c));
            return h;
          },
          [&](const ir::expr::FunctionArgument& e) { return mix(state, e.index); },
          [&](const ir::expr::GlobalVariable& e) { return mix(state, e.variable); },
          [&](const ir::expr::LocalVariable& e) { return mix(state, e.variable); },
          [&](const ir::expr::Load& e) { return mix(state, e.pointer); },
          [&](const ir::expr::ImageSample& e) {
            // Samples that agree in these three operands share a hash; any other difference is
            // left to equality.
            return mix(mix(mix(state, e.image), e.sampler), e.coordinate);
          },
          [&](const ir::expr::ImageLoad& e) { return mix(mix(state, e.image), e.coordinate); },
          [&](const ir::expr::ImageQuery& e) { return mix(mix(state, e.image), e.query.index()); },
          [&](const ir::expr::Unary& e) {
            return mix(mix(state, e.operand), static_cast<std::uint64_t>(e.op));
          },
          [&](const ir::expr::Binary& e) {
            return mix(mix(mix(state, e.left), e.right), static_cast<std::uint64_t>(e.op));
          },
          [&](const ir::expr::Select& e) { return mix(mix(mix(state, e.condition), e.accept), e.reject); },
          [&](const ir::expr::Derivative& e) {
            // Packs two enums into one word, distinct while control stays below 4: axis 1 with
            // control 2 gives 6.
            return mix(mix(state, e.operand),
                       static_cast<std::uint64_t>(e.axis) * 4 + static_cast<std::uint64_t>(e.control));
          },
          [&](const ir::expr::Relational& e) {
            return mix(mix(state, e.argument), static_cast<std::uint64_t>(e.fun));
          },
          [&](const ir::expr::Math& e) {
            return mix(mix(mix(mix(mix(state, e.arg), e.arg1), e.arg2), e.arg3),
                       static_cast<std::uint64_t>(e.fun));
          },
          [&](const ir::expr::As& e) {
            // A missing convert counts as 0: kind 2 gives 512 without one and 516 with a convert
            // of 4.
            return mix(mix(state, e.operand),
                       static_cast<std::uint64_t>(e.kind) * 256 + e.convert.value_or(0));
          },
          [&](const ir::expr::CallResult& e) { return mix(state, e.function); },
          [&](const ir::expr::AtomicResult& e) { return mix(mix(state, e.ty), e.comparison ? 1 : 0); },
          [&](const ir::expr::WorkGroupUniformLoadResult& e) { return mix(state, e.ty); },
          [&](const ir::expr::ArrayLength& e) { return mix(state, e.array); },
          [&](const ir::expr::RayQueryVertexPositions& e) {
            return mix(mix(state, e.query), e.committed ? 1 : 0);
          },
          [&](const ir::expr::RayQueryGetIntersection& e) {
            return mix(mix(state, e.query), e.committed ? 1 : 0);
          },
          [&](const ir::expr::SubgroupOperationResult& e) { return mix(state, e.ty); },
          [&](const auto&) { return state; },
      },
      expression.kind);
}

// The seeds 1, 2 and 3 give constants, overrides and globals different starting states.
std::uint64_t hash_constant(const ir::Constant& constant) noexcept {
  using namespace expression_arena_detail;
  return mix(mix(mix_name(hash_u64(1), constant.name), constant.ty), constant.init);
}

std::uint64_t hash_override(const ir::Override& override_) noexcept {
  using namespace expression_arena_detail;
  std::uint64_t h = mix(mix_name(hash_u64(2), override_.name), override_.ty);
  // An id of 0 becomes 1, so it differs from having no id.
  h = mix(h, override_.id ? std::uint64_t{*override_.id} + 1 : 0);
  return mix(h, override_.init);
}

std::uint64_t hash_global(const ir::GlobalVariable& global) noexcept {
  using namespace expression_arena_detail;
  std::uint64_t h = mix(mix_name(hash_u64(3), global.name), global.ty);
  // Access rights only count for storage memory, as in the address space's equality.
  h = mix(h, static_cast<std::uint64_t>(global.space.kind));
  if (global.space.kind == ir::AddressSpaceKind::Storage) h = mix(h, global.space.access.bits);
  // Group and binding share one word, shifted by one so that group 0, binding 0 differs from no
  // binding. Group 1, binding 2 gives 0x100000003.
  h = mix(h, global.binding ? (std::uint64_t{global.binding->group} << 32 | global.binding->binding) + 1 : 0);
  return mix(h, global.init);
}

}  // namespace detail

}  // namespace shadeloom::derive
