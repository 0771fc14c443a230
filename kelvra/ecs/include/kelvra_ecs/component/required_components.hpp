#pragma once

#include "kelvra_ecs/change_detection/tick.hpp"
#include "kelvra_ecs/component/component_descriptor.hpp"
#include "kelvra_ecs/component/component_traits.hpp"
#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"

#include <platform/base/index_map.hpp>
#include <platform/log/format.hpp>

#include <cassert>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

// Required components: what a component brings along when it is inserted on
// an entity that lacks it, directly and transitively.
namespace kelvra_ecs {

class Components;
class Table;
class SparseSets;

// Builds the value of one required component and writes it into an entity's
// storage. Shared by reference count between the direct and full lists of
// many components; immutable once made.
class RequiredComponentConstructor {
 public:
  // A constructor for component C (id `id`) from `constructor`, a callable
  // taking nothing and returning a C.
  template <class C, class F>
  [[nodiscard]] static RequiredComponentConstructor make(ComponentId id, F&& constructor);

  // Builds the value and writes it for `entity`: into the component's column
  // of `table` at `row` with both ticks set to `tick` for table storage, or
  // into the component's sparse set with `tick` for sparse-set storage.
  void initialize(Table& table, SparseSets& sparse_sets, Tick tick, TableRow row, Entity entity) const;
  // Destroys a value this constructor built ahead of storing it.
  void destroy_prepared(void* value) const noexcept;
  // Stores a value this constructor built earlier (see PreparedRequiredValues),
  // relocating it out of `value`.
  void store(Table& table, SparseSets& sparse_sets, Tick tick, TableRow row, Entity entity,
             void* value) const;

  // Builds the value into the uninitialised, suitably aligned slot `dst`.
  void construct(void* dst) const { model_->construct(dst); }

  [[nodiscard]] ComponentId component_id() const noexcept { return model_->id; }
  [[nodiscard]] StorageType storage_type() const noexcept { return model_->storage_type; }
  [[nodiscard]] Layout layout() const noexcept { return model_->layout; }

  // Two handles are equal when they share the same constructor.
  friend bool operator==(const RequiredComponentConstructor& a,
                         const RequiredComponentConstructor& b) noexcept {
    return a.model_ == b.model_;
  }

 private:
  struct Model {
    Model(ComponentId id_, StorageType storage_type_, Layout layout_) noexcept
        : id(id_), storage_type(storage_type_), layout(layout_) {}
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    virtual ~Model();
    virtual void construct(void* dst) const = 0;
    virtual void destroy(void* value) const noexcept = 0;

    ComponentId id;
    StorageType storage_type;
    Layout layout;
  };

  template <class C, class F>
  struct TypedModel final : Model {
    template <class G>
    TypedModel(ComponentId id_, G&& constructor_)
        : Model(id_, component_storage_type<C>(), Layout::of<C>()),
          constructor(std::forward<G>(constructor_)) {}
    void construct(void* dst) const override { ::new (dst) C(std::invoke(constructor)); }
    void destroy(void* value) const noexcept override { static_cast<C*>(value)->~C(); }

    F constructor;
  };

  explicit RequiredComponentConstructor(std::shared_ptr<const Model> model) noexcept
      : model_(std::move(model)) {}

  std::shared_ptr<const Model> model_;
};

template <class C, class F>
RequiredComponentConstructor RequiredComponentConstructor::make(ComponentId id, F&& constructor) {
  using Fn = std::decay_t<F>;
  static_assert(std::is_invocable_r_v<C, const Fn&>,
                "a required component constructor takes nothing and returns the component");
  (void)ValueOps::of<C>();  // the same checks on C as for any stored value
  return RequiredComponentConstructor(
      std::make_shared<const TypedModel<C, Fn>>(id, std::forward<F>(constructor)));
}

// One entry of a required-components list.
struct RequiredComponent {
  RequiredComponentConstructor constructor;
};

// The requirements of one component: `direct` lists what it requires itself,
// in the order declared or added; `full` everything it requires directly or
// through others, each after everything it requires (depth-first post-order).
// The direct list is the source of truth; the full list is rebuilt from it.
class RequiredComponents {
 public:
  using Map = platform::base::IndexMap<ComponentId, RequiredComponent>;

  [[nodiscard]] const Map& direct() const noexcept { return direct_; }
  [[nodiscard]] const Map& full() const noexcept { return full_; }
  [[nodiscard]] bool empty() const noexcept { return direct_.empty() && full_.empty(); }

  // Adds `id`, already registered, as a direct requirement with `constructor`
  // and merges it and what it requires into the full list. Panics when `id`
  // is already a direct requirement.
  void register_by_id(ComponentId id, const Components& components, RequiredComponentConstructor constructor);

  // Merges `required` into `full`: first, when `required` is new to `full`,
  // every entry of its own full list that `full` lacks (sharing their
  // constructors), then `required` itself, appended when new, else only its
  // constructor replaced in place.
  static void register_inherited_required_components_unchecked(Map& full, ComponentId required,
                                                               RequiredComponentConstructor constructor,
                                                               const Components& components);

  // Rebuilds the full list from the direct list and the registry.
  void rebuild_inherited_required_components(const Components& components);

 private:
  Map direct_;
  Map full_;
};

// Why a requirement added at run time was refused. Only a debug form exists:
// "DuplicateRegistration(ComponentId(1), ComponentId(2))",
// "CyclicRequirement(ComponentId(1), ComponentId(2))", "ArchetypeExists(ComponentId(1))".
struct RequiredComponentsError {
  enum class Kind : std::uint8_t {
    DuplicateRegistration,  // the requiree already requires the component directly
    CyclicRequirement,      // the component already requires the requiree
    ArchetypeExists,        // some archetype already holds the requiree
  };

  Kind kind;
  ComponentId requiree;
  ComponentId required;  // unused by ArchetypeExists

  [[nodiscard]] static constexpr RequiredComponentsError duplicate_registration(
      ComponentId requiree, ComponentId required) noexcept {
    return {Kind::DuplicateRegistration, requiree, required};
  }
  [[nodiscard]] static constexpr RequiredComponentsError cyclic_requirement(ComponentId requiree,
                                                                            ComponentId required) noexcept {
    return {Kind::CyclicRequirement, requiree, required};
  }
  [[nodiscard]] static constexpr RequiredComponentsError archetype_exists(ComponentId component) noexcept {
    return {Kind::ArchetypeExists, component, ComponentId{}};
  }

  friend constexpr bool operator==(const RequiredComponentsError& a,
                                   const RequiredComponentsError& b) noexcept {
    return a.kind == b.kind && a.requiree == b.requiree &&
           (a.kind == Kind::ArchetypeExists || a.required == b.required);
  }
};

// Panics with a cycle report when `id` is already on `stack`, the ids whose
// requirements are being registered at this moment, innermost last.
void enforce_no_required_components_recursion(const Components& components,
                                              std::span<const ComponentId> stack, ComponentId id);

// The values of a list of required components, built before anything is
// moved or allocated for the entity: a constructor that panics then leaves no
// half-written row behind. Values not stored are destroyed with this record.
class PreparedRequiredValues {
 public:
  // Inline for the common case of a bundle that brings no required values.
  explicit PreparedRequiredValues(std::span<const RequiredComponentConstructor> constructors) {
    build(constructors);
  }
  // Holds nothing until `build`, for a caller that finds the constructors later.
  PreparedRequiredValues() = default;
  ~PreparedRequiredValues() {
    if (stored_ < built_ || heap_align_ != 0) release();
  }
  PreparedRequiredValues(const PreparedRequiredValues&) = delete;
  PreparedRequiredValues& operator=(const PreparedRequiredValues&) = delete;

  // Builds the values of `constructors`, once, into an instance that holds nothing.
  void build(std::span<const RequiredComponentConstructor> constructors) {
    assert(constructors_.empty() && built_ == 0 && "required values built twice");
    constructors_ = constructors;
    if (!constructors.empty()) prepare();
  }

  // Moves every value into the entity's storage, in list order.
  void store(Table& table, SparseSets& sparse_sets, Tick tick, TableRow row, Entity entity) {
    if (built_ != 0) store_values(table, sparse_sets, tick, row, entity);
  }

 private:
  static constexpr std::size_t INLINE_BYTES = 192;

  void prepare();
  void release() noexcept;
  void store_values(Table& table, SparseSets& sparse_sets, Tick tick, TableRow row, Entity entity);

  std::span<const RequiredComponentConstructor> constructors_;
  // The values lie one after another, each at its own alignment: in `inline_` when they fit, else
  // in one heap block of alignment `heap_align_` (0 while inline).
  std::byte* block_ = nullptr;
  std::size_t heap_align_ = 0;
  std::size_t built_ = 0;   // values constructed, the first ones of the list
  std::size_t stored_ = 0;  // values moved out, the first ones of the list
  alignas(std::max_align_t) std::byte inline_[INLINE_BYTES];
};

}  // namespace kelvra_ecs

template <>
struct fmt::formatter<kelvra_ecs::RequiredComponentsError> : fmt::formatter<std::string_view> {
  auto format(const kelvra_ecs::RequiredComponentsError& error, fmt::format_context& ctx) const {
    using Kind = kelvra_ecs::RequiredComponentsError::Kind;
    switch (error.kind) {
      case Kind::DuplicateRegistration:
        return fmt::format_to(ctx.out(), "DuplicateRegistration({}, {})", error.requiree, error.required);
      case Kind::CyclicRequirement:
        return fmt::format_to(ctx.out(), "CyclicRequirement({}, {})", error.requiree, error.required);
      case Kind::ArchetypeExists:
        break;
    }
    return fmt::format_to(ctx.out(), "ArchetypeExists({})", error.requiree);
  }
};
