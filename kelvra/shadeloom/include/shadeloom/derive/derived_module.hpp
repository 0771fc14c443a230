#pragma once

// Building one shader IR module out of items taken from others. Copying an item copies everything it
// refers to first and rewrites every handle inside it to the new module's handles; types, constants,
// overrides and global variables are deduplicated by value, functions are known by name, and every
// source position is moved by a span offset chosen per source so that positions of different sources
// stay apart.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/hash.hpp"
#include "platform/shader/ir/arena.hpp"
#include "platform/shader/ir/expressions.hpp"
#include "platform/shader/ir/fwd.hpp"
#include "platform/shader/ir/handle.hpp"

namespace shadeloom::derive {

namespace ir = platform::shader::ir;

namespace shared_detail {
// Ends the operation with an internal error: `what` is already taken by another use.
[[noreturn]] void in_use(const char* what);
// Ends the operation with an internal error: `what` still has other owners, or was moved from.
[[noreturn]] void still_shared(const char* what);
}  // namespace shared_detail

namespace detail {

// Elements with one hash form a chain in arena order; the index keeps each chain's first and last.
class FirstEqualIndex {
 public:
  // The first element of `arena` equal to `value`; only elements added to the index are seen.
  template <class T>
  [[nodiscard]] std::optional<ir::Handle<T>> find(const ir::Arena<T>& arena, const T& value,
                                                  std::uint64_t hash) const {
    const auto chain = chains_.find(hash);
    if (chain == chains_.end()) return std::nullopt;
    for (std::uint32_t at = chain->second.first; at != NONE; at = next_[at]) {
      const auto handle = ir::Handle<T>::from_index(at);
      if (arena[handle] == value) return handle;
    }
    return std::nullopt;
  }

  // Adds the element at `index`, which must be the arena's next one after those already added.
  void add(std::uint64_t hash, std::uint32_t index) {
    next_.push_back(NONE);
    const auto [chain, inserted] = chains_.try_emplace(hash, Chain{index, index});
    if (!inserted) link(chain->second, index);
  }

  // Room for `count` elements in all.
  void reserve(std::size_t count) {
    chains_.reserve(count);
    next_.reserve(count);
  }
  // Forgets every element and keeps the room.
  void clear() noexcept {
    platform::base::clear_keeping_storage(chains_);
    next_.clear();
  }

  [[nodiscard]] std::uint32_t indexed() const noexcept { return static_cast<std::uint32_t>(next_.size()); }

  // Appends `value` unless an equal element exists, keeping the index in step with `arena`, which
  // must not have grown past the index by other means.
  template <class T>
  ir::Handle<T> fetch_or_append(ir::Arena<T>& arena, T&& value, ir::Span span, std::uint64_t hash) {
    // One lookup finds the chain or starts an empty one for the element appended below.
    Chain& chain = chains_.try_emplace(hash, Chain{NONE, NONE}).first->second;
    for (std::uint32_t at = chain.first; at != NONE; at = next_[at]) {
      const auto handle = ir::Handle<T>::from_index(at);
      if (arena[handle] == value) return handle;
    }
    const auto handle = arena.append(std::move(value), span);
    next_.push_back(NONE);
    link(chain, handle.index());
    return handle;
  }

 private:
  static constexpr std::uint32_t NONE = UINT32_MAX;
  // A chain is empty (both ends NONE) only when an append meant for it failed.
  struct Chain {
    std::uint32_t first;
    std::uint32_t last;
  };
  void link(Chain& chain, std::uint32_t index) {
    if (chain.last == NONE) {
      chain.first = index;
    } else {
      next_[chain.last] = index;
    }
    chain.last = index;
  }
  platform::base::HashMap<std::uint64_t, Chain> chains_;
  std::vector<std::uint32_t> next_;
};

}  // namespace detail

// A value shared by several owners on one thread, with a dynamic exclusive-use guard.
//
// Ownership is a reference-counted cell (a `std::shared_ptr` whose count only the builder's thread
// touches): copying a `Shared` adds an owner. `use()` hands out a `Guard` and marks the cell taken
// until the guard goes away; any use of the value while a guard is alive is a re-entrant use and
// panics with "derived module: the <what> is already in use" rather than letting two operations
// change the value at once. The builder's operations check the cells they are given when they start
// (`access()`) and then run to their end without holding a guard, so their own recursion, which may
// come back to the same cells, never trips it. `into_inner()` takes the value out once this is the
// last owner and no guard is alive.
template <class T>
class Shared {
  struct Cell {
    T value{};
    bool taken = false;
  };

 public:
  Shared() : cell_(std::make_shared<Cell>()) {}
  explicit Shared(T value) : cell_(std::make_shared<Cell>(Cell{std::move(value), false})) {}

  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard(Guard&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (cell_ != nullptr) cell_->taken = false;
    }

    [[nodiscard]] T& operator*() const noexcept { return cell_->value; }
    [[nodiscard]] T* operator->() const noexcept { return &cell_->value; }

   private:
    friend class Shared;
    explicit Guard(Cell* cell) noexcept : cell_(cell) { cell_->taken = true; }
    Cell* cell_;
  };

  // Exclusive use of the value until the guard is dropped.
  [[nodiscard]] Guard use() const {
    if (cell_ == nullptr) shared_detail::still_shared(T::WHAT);
    if (cell_->taken) shared_detail::in_use(T::WHAT);
    return Guard(cell_.get());
  }

  // A look at the value, under the same rule as `use()`, for a read that ends before anything else
  // can take the value.
  [[nodiscard]] const T& peek() const {
    if (cell_ == nullptr) shared_detail::still_shared(T::WHAT);
    if (cell_->taken) shared_detail::in_use(T::WHAT);
    return cell_->value;
  }

  // The value for an operation that runs to its end before anything else can take it: checked as
  // `use()` is, without a guard held across the operation's own recursion.
  [[nodiscard]] T& access() const {
    if (cell_ == nullptr) shared_detail::still_shared(T::WHAT);
    if (cell_->taken) shared_detail::in_use(T::WHAT);
    return cell_->value;
  }

  [[nodiscard]] bool in_use() const noexcept { return cell_ != nullptr && cell_->taken; }
  [[nodiscard]] long owners() const noexcept { return cell_.use_count(); }

  // The value itself; this must be the last owner and the value not in use.
  [[nodiscard]] T into_inner() && {
    if (cell_ == nullptr || cell_.use_count() != 1) shared_detail::still_shared(T::WHAT);
    if (cell_->taken) shared_detail::in_use(T::WHAT);
    T value = std::move(cell_->value);
    cell_.reset();
    return value;
  }

 private:
  std::shared_ptr<Cell> cell_;
};

// Source expression handle to derived expression handle, for one source expression arena. Ordered by
// source handle; lookups are direct by index.
class ExpressionMap {
 public:
  static constexpr const char* WHAT = "expression map";

  [[nodiscard]] std::optional<ir::Handle<ir::Expression>> get(
      ir::Handle<ir::Expression> source) const noexcept {
    if (source.index() >= slots_.size() || slots_[source.index()] >= WALKED) return std::nullopt;
    return ir::Handle<ir::Expression>::from_index(slots_[source.index()]);
  }
  [[nodiscard]] bool contains(ir::Handle<ir::Expression> source) const noexcept {
    return source.index() < slots_.size() && slots_[source.index()] < WALKED;
  }
  // Maps `source` to `derived`, replacing an earlier entry.
  void insert(ir::Handle<ir::Expression> source, ir::Handle<ir::Expression> derived);
  // Room for sources with handles below `count` without growing again.
  void reserve(std::size_t count);
  // Forgets every entry and keeps the room.
  void clear() noexcept;

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

  // Expressions a pass that copies only non-emitted kinds has already walked: everything such an
  // expression needs is in the map, so it is not walked again. Cleared with the map.
  [[nodiscard]] bool walked(ir::Handle<ir::Expression> source) const noexcept {
    return source.index() < slots_.size() && slots_[source.index()] == WALKED;
  }
  void mark_walked(ir::Handle<ir::Expression> source);

 private:
  // A slot holds the derived index, or one of these. No arena reaches the index WALKED: it is full
  // one element earlier.
  static constexpr std::uint32_t NONE = UINT32_MAX;
  static constexpr std::uint32_t WALKED = UINT32_MAX - 1;
  std::vector<std::uint32_t> slots_;
  std::size_t size_ = 0;
};

// The expression arena an import writes into: the IR arena plus a hash index over its elements, so
// that "the first equal element" is found without scanning. Elements are only ever appended (there
// is no mutable access to them), so the index never goes stale.
class ExpressionArena {
 public:
  static constexpr const char* WHAT = "expression arena";

  ExpressionArena() = default;
  explicit ExpressionArena(ir::Arena<ir::Expression> items) : items_(std::move(items)) {}

  // Room in the index for `count` elements in all (the IR arena grows by itself).
  void reserve(std::size_t count) { index_.reserve(count); }
  // Room in the IR arena for `count` elements in all, so that appends do not grow it.
  void reserve_items(std::size_t count) { items_.reserve(count); }

  [[nodiscard]] const ir::Arena<ir::Expression>& items() const noexcept { return items_; }
  [[nodiscard]] std::size_t size() const noexcept { return items_.size(); }
  [[nodiscard]] const ir::Expression& operator[](ir::Handle<ir::Expression> handle) const {
    return items_[handle];
  }

  ir::Handle<ir::Expression> append(ir::Expression&& expression, ir::Span span) {
    return items_.append(std::move(expression), span);
  }
  // Appends the expression `make()` returns, built in place rather than moved in.
  template <class Make>
  ir::Handle<ir::Expression> append_made(Make&& make, ir::Span span) {
    return items_.append(make(), span);
  }
  // The first element in arena order equal to `expression` (the IR's structural equality, so a NaN
  // literal never matches), else `expression` appended with `span`.
  ir::Handle<ir::Expression> fetch_or_append(ir::Expression&& expression, ir::Span span);

  [[nodiscard]] ir::Arena<ir::Expression> into_items() && { return std::move(items_); }
  // Hands the elements over and empties the arena, index included.
  [[nodiscard]] ir::Arena<ir::Expression> take_items();

 private:
  ir::Arena<ir::Expression> items_;
  // Covers the elements below `index_.indexed()`; plain appends are indexed on the next lookup.
  detail::FirstEqualIndex index_;
};

using SharedExpressionMap = Shared<ExpressionMap>;
using SharedExpressionArena = Shared<ExpressionArena>;

// Builds a new shader IR module out of items of one or more source modules.
//
// A source is attached with `set_shader_source` and must outlive its attachment. The maps from source
// handles to derived handles are per source and are cleared on every attach and detach; the derived
// items, the function names and the global expressions stay, so items of a later source that equal
// earlier ones map to the earlier items. The builder is consumed by `into_module` or
// `into_module_with_entrypoints`.
//
// Broken preconditions end the operation with a `platform::base::Panic`: an import while no source is
// attached, a handle that is not valid in the source, a function without a name, a function that
// calls itself through its callees, a shared arena or map taken by two operations at once, and a
// shared arena still owned elsewhere when it is taken over.
class DerivedModule {
 public:
  DerivedModule();
  ~DerivedModule();
  DerivedModule(DerivedModule&&) noexcept;
  DerivedModule& operator=(DerivedModule&&) noexcept;
  DerivedModule(const DerivedModule&) = delete;
  DerivedModule& operator=(const DerivedModule&) = delete;

  // Attaches `source`, whose spans are moved by `span_offset` (cut to 32 bits). The source's special
  // and predeclared types map to the derived ones already present, or are imported.
  void set_shader_source(const ir::Module& source, std::uint64_t span_offset);
  // Detaches the source and clears the per-source maps.
  void clear_shader_source();

  ir::Handle<ir::Type> import_type(ir::Handle<ir::Type> source);
  // As `import_type`, under `name` instead of the source's name. A type imported before keeps the
  // handle (and name) it got then.
  ir::Handle<ir::Type> rename_type(ir::Handle<ir::Type> source, std::optional<std::string> name);
  ir::Handle<ir::Constant> import_const(ir::Handle<ir::Constant> source);
  ir::Handle<ir::Override> import_pipeline_override(ir::Handle<ir::Override> source);
  ir::Handle<ir::GlobalVariable> import_global(ir::Handle<ir::GlobalVariable> source);

  // Copies the expression `source` of `source_arena`, and what it uses, into `target`, recording
  // handles in `map`. With `non_emitting_only`, only kinds that need no emit statement are copied; any
  // other kind answers `source` unchanged after its operands were imported. With `deduplicate`, an
  // equal element of `target` is reused.
  ir::Handle<ir::Expression> import_expression(ir::Handle<ir::Expression> source,
                                               const ir::Arena<ir::Expression>& source_arena,
                                               const SharedExpressionMap& map,
                                               const SharedExpressionArena& target, bool non_emitting_only,
                                               bool deduplicate);
  // Copies a statement block whose expressions live in `source_arena` into `target`.
  ir::Block import_block(const ir::Block& block, const ir::Arena<ir::Expression>& source_arena,
                         const SharedExpressionMap& map, const SharedExpressionArena& target);

  // A copy of `function` that refers to derived items only; it is not added to the module.
  ir::Function localize_function(const ir::Function& function);
  // A copy of `entry_point`: its function localized and its workgroup-size override expressions
  // imported into the global expressions.
  ir::EntryPoint localize_entry_point(const ir::EntryPoint& entry_point);
  // Localizes `function` and appends it with `span` moved by the offset; its name then maps to it.
  ir::Handle<ir::Function> import_function(const ir::Function& function, ir::Span span);
  // The function already known under the name of `function`, else `import_function`.
  ir::Handle<ir::Function> import_function_if_new(const ir::Function& function, ir::Span span);
  // The derived function for a function of the source: the one known under its name, else imported.
  ir::Handle<ir::Function> map_function_handle(ir::Handle<ir::Function> source);

  [[nodiscard]] bool has_source() const noexcept;
  [[nodiscard]] const ir::UniqueArena<ir::Type>& types() const noexcept;
  [[nodiscard]] const ir::SpecialTypes& special_types() const noexcept;
  [[nodiscard]] const ir::Arena<ir::Constant>& constants() const noexcept;
  [[nodiscard]] const ir::Arena<ir::Override>& overrides() const noexcept;
  [[nodiscard]] const ir::Arena<ir::GlobalVariable>& global_variables() const noexcept;
  [[nodiscard]] const ir::Arena<ir::Function>& functions() const noexcept;
  [[nodiscard]] const SharedExpressionArena& global_expressions() const noexcept;

  // The module built so far, with the attached source's entry points localized into it.
  [[nodiscard]] ir::Module into_module_with_entrypoints() &&;
  // The module built so far, without entry points.
  [[nodiscard]] ir::Module into_module() &&;

 private:
  struct State;
  State& live() const;
  std::unique_ptr<State> state_;
};

}  // namespace shadeloom::derive
