/*
 * Registers small component types whose register_required_components hooks name what they need,
 * then checks the lists the registry derives from them. Registering a type runs its hook, which
 * registers the named types in turn, so one call builds a whole tree with three views: direct
 * requirements, the full transitive list and the reverse required_by set. Ids follow registration
 * order with the requiring type first, and several expected messages depend on that. The last test
 * runs constructors against real table and sparse set storage and counts the values left alive.
 */
#include "kelvra_ecs/component/required_components.hpp"

#include "kelvra_ecs/component/component.hpp"
#include "kelvra_ecs/storage/sparse_set.hpp"
#include "kelvra_ecs/storage/table.hpp"

#include "support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/base/panic.hpp>

#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace kelvra_ecs {
namespace {

using platform::base::Panic;
using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Members are initialised in declaration order, so components and ids must stay above the
// registrator that is built from them.
struct Registry {
  Components components;
  ComponentIds ids;
  ComponentsRegistrator registrator{components, ids};

  // Registers T together with everything it requires, so a test can then look up the required
  // types with component_id. Calling it for a type that is already registered returns the existing
  // id.
  template <class T>
  ComponentId id() {
    return registrator.register_component_checked<T>();
  }
  // The info pointer is dereferenced unchecked, so the id must belong to a registered component.
  // The reference points into the registry and shows later changes to the list.
  const RequiredComponents& required(ComponentId id) const {
    return components.get_info(id)->required_components();
  }
  std::vector<ComponentId> direct(ComponentId id) const { return keys(required(id).direct()); }
  std::vector<ComponentId> full(ComponentId id) const { return keys(required(id).full()); }
  // Copies the set in its iteration order, which is the order the links were made and not the
  // order of the ids: for OrderC it gives B (id 1) before A (id 0).
  std::vector<ComponentId> required_by(ComponentId id) const {
    const auto& set = components.get_info(id)->required_by();
    return {set.begin(), set.end()};
  }

  // Keeps the map's own iteration order. Sorting here would hide the ordering that the ElementsAre
  // checks are meant to test.
  static std::vector<ComponentId> keys(const RequiredComponents::Map& map) {
    std::vector<ComponentId> out;
    for (const auto& [id, required] : map) out.push_back(id);
    return out;
  }
};

// Builds the value a constructor makes.
template <class C>
C build(const RequiredComponentConstructor& constructor) {
  // Raw storage with the size and alignment of C; no C lives here until construct has run.
  alignas(C) std::byte slot[sizeof(C)];
  constructor.construct(slot);
  // The array holds bytes as far as the language is concerned, so launder is needed to get a
  // usable pointer to the C created inside it.
  C* value = std::launder(reinterpret_cast<C*>(slot));
  C result = std::move(*value);
  // The byte array never runs ~C by itself, so the moved-from object has to be destroyed by hand.
  value->~C();
  return result;
}

// The id must be present in the map, since the lookup result is dereferenced unchecked. The
// returned reference lives inside the map entry, so callers use it while the registry is alive.
const RequiredComponentConstructor& constructor_in(const RequiredComponents::Map& map, ComponentId id) {
  return map.get(id)->constructor;
}

// A requires B and C, in this order; B requires C.
struct OrderC {
  // Tells which constructor made the value: 0 for the default, 1 for the one OrderA passes, 2 for
  // the one OrderB passes.
  int from = 0;
};
struct OrderB {
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<OrderC>([] { return OrderC{2}; });
  }
};
struct OrderA {
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<OrderB>();
    r.require<OrderC>([] { return OrderC{1}; });
  }
};

// Registering A visits B first, and B brings in C, so A's full list becomes C, B; A's own mention
// of C adds no second entry. B is linked to C while A is still being registered, which is why
// required_by(c) reads B, A.
TEST(EcsRequiredComponents, DirectListKeepsDeclarationOrderAndFullListIsPostOrder) {
  Registry registry;
  const ComponentId a = registry.id<OrderA>();
  const ComponentId b = *registry.components.component_id<OrderB>();
  const ComponentId c = *registry.components.component_id<OrderC>();

  EXPECT_THAT(registry.direct(a), ElementsAre(b, c));
  EXPECT_THAT(registry.full(a), ElementsAre(c, b));
  EXPECT_THAT(registry.full(b), ElementsAre(c));
  EXPECT_THAT(registry.required_by(c), ElementsAre(b, a));
  EXPECT_THAT(registry.required_by(b), ElementsAre(a));
  EXPECT_TRUE(registry.required_by(a).empty());

  // C was reached through B first, but A's own constructor for C wins.
  const RequiredComponentConstructor& a_makes_c = constructor_in(registry.required(a).full(), c);
  EXPECT_EQ(a_makes_c, constructor_in(registry.required(a).direct(), c));
  EXPECT_EQ(build<OrderC>(a_makes_c).from, 1);
  EXPECT_EQ(build<OrderC>(constructor_in(registry.required(b).full(), c)).from, 2);
  EXPECT_EQ(a_makes_c.component_id(), c);
  EXPECT_EQ(a_makes_c.storage_type(), StorageType::Table);
}

// X requires Y and Z, which both require W (with different constructors);
// W requires V.
struct DiamondV {
  // Differs from the table storage seen for OrderC, so the test can tell that a constructor
  // reports the storage of its own component even two levels down.
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
};
struct DiamondW {
  int from = 0;
  static void register_required_components(RequiredComponentsRegistrar& r) { r.require<DiamondV>(); }
};
struct DiamondY {
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<DiamondW>([] { return DiamondW{1}; });
  }
};
struct DiamondZ {
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<DiamondW>([] { return DiamondW{2}; });
  }
};
struct DiamondX {
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<DiamondY>();
    r.require<DiamondZ>();
  }
};

// Following X through Y gives V, W, Y. Z then finds V and W already listed and adds just itself,
// so the full list is V, W, Y, Z, and W keeps the constructor from Y (from == 1) rather than the
// one from Z (from == 2).
TEST(EcsRequiredComponents, AComponentReachedTwiceKeepsTheFirstPathsSharedConstructor) {
  Registry registry;
  const ComponentId x = registry.id<DiamondX>();
  const ComponentId y = *registry.components.component_id<DiamondY>();
  const ComponentId z = *registry.components.component_id<DiamondZ>();
  const ComponentId w = *registry.components.component_id<DiamondW>();
  const ComponentId v = *registry.components.component_id<DiamondV>();

  EXPECT_THAT(registry.full(x), ElementsAre(v, w, y, z));
  EXPECT_THAT(registry.full(z), ElementsAre(v, w));
  const RequiredComponentConstructor& x_makes_w = constructor_in(registry.required(x).full(), w);
  EXPECT_EQ(x_makes_w, constructor_in(registry.required(y).full(), w));
  EXPECT_EQ(build<DiamondW>(x_makes_w).from, 1);
  EXPECT_EQ(constructor_in(registry.required(x).full(), v).storage_type(), StorageType::SparseSet);
  // X comes last because its requirements are registered and linked before X itself is.
  EXPECT_THAT(registry.required_by(w), ElementsAre(y, z, x));
  EXPECT_THAT(registry.required_by(v), ElementsAre(w, y, z, x));
}

struct CycleB;
struct CycleA {
  static void register_required_components(RequiredComponentsRegistrar& r);
};
struct CycleB {
  static void register_required_components(RequiredComponentsRegistrar& r) { r.require<CycleA>(); }
};
// Defined after CycleB so that require is used with a complete type; the two structs name each
// other, so one body has to come late.
void CycleA::register_required_components(RequiredComponentsRegistrar& r) { r.require<CycleB>(); }

struct SelfRequiring {
  static void register_required_components(RequiredComponentsRegistrar& r) { r.require<SelfRequiring>(); }
};

// The expected reports carry this text wherever a type name would go, so one format argument fills
// every {0}.
constexpr const char* NAME = "Enable the debug feature to see the name";

// The report lists the ids on the stack without repeating the one that closes the cycle: A and B
// give two names, a self-requirement gives one. The help line depends on whether the repeated id
// is the top of the stack (remove the require) or lies deeper (merge the components).
TEST(EcsRequiredComponents, CyclesPanicWithTheRecursionReport) {
  Registry registry;
  EXPECT_THAT(
      [&] { registry.id<CycleA>(); },
      ThrowsMessage<Panic>(StrEq(fmt::format("Recursive required components detected: {0} → {0}\n"
                                             "help: If this is intentional, consider merging the components.",
                                             NAME))));
  // The stack must be unwound even when a panic passes through the registration, because ids left
  // on it could make later registrations look recursive.
  EXPECT_TRUE(registry.registrator.recursion_stack().empty());

  EXPECT_THAT([&] { registry.id<SelfRequiring>(); },
              ThrowsMessage<Panic>(StrEq(fmt::format(
                  "Recursive required components detected: {0}\nhelp: Remove require({0}).", NAME))));
  EXPECT_TRUE(registry.registrator.recursion_stack().empty());

  // Nothing of the failed registrations stays behind: trying again reports the
  // same cycle, and the registrator stays usable.
  EXPECT_EQ(registry.components.component_id<CycleA>(), std::nullopt);
  EXPECT_THROW(registry.id<CycleA>(), Panic);
  EXPECT_EQ(registry.components.component_id<SelfRequiring>(), std::nullopt);
  const ComponentId a = registry.id<OrderA>();
  EXPECT_EQ(registry.full(a).size(), 2u);
}

TEST(EcsRequiredComponents, RecursionCheckReportsOnlyIdsOnTheStack) {
  Registry registry;
  const ComponentId a = registry.id<OrderA>();
  const ComponentId b = registry.id<OrderB>();
  const std::vector<ComponentId> stack = {a, b};
  // Ids here are A 0, B 1 and C 2, so this asks about OrderC, which is registered but not on the
  // stack. Being known to the registry is not enough to count as recursion.
  EXPECT_NO_THROW(enforce_no_required_components_recursion(registry.components, stack, ComponentId{2}));
  EXPECT_THAT([&] { enforce_no_required_components_recursion(registry.components, stack, b); },
              ThrowsMessage<Panic>(StrEq(fmt::format(
                  "Recursive required components detected: {0} → {0}\nhelp: Remove require({0}).", NAME))));
}

struct RequiresTwice {
  static void register_required_components(RequiredComponentsRegistrar& r) {
    r.require<OrderC>();
    r.require<OrderC>();
  }
};

// RequiresTwice takes id 0 and OrderC id 1, so the message names the required component, not the
// one declaring it. Reaching a component again through another path is fine; naming it twice
// directly is not.
TEST(EcsRequiredComponents, DeclaringARequirementTwicePanics) {
  Registry registry;
  EXPECT_THAT([&] { registry.id<RequiresTwice>(); },
              ThrowsMessage<Panic>(StrEq(
                  "Error while registering required component ComponentId(1): already directly required")));
}

// X requires A, A requires B; D is added to B at run time.
struct RunB {};
struct RunD {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
};
struct RunA {
  static void register_required_components(RequiredComponentsRegistrar& r) { r.require<RunB>(); }
};
struct RunX {
  static void register_required_components(RequiredComponentsRegistrar& r) { r.require<RunA>(); }
};

// The answer that lets a run-time addition go ahead. A predicate returning true makes the same
// call fail with ArchetypeExists.
constexpr auto NO_ARCHETYPE = [](ComponentId) { return false; };

// D is not simply appended to the lists above B: post-order places it before B, so A's full list
// goes from B to D, B and X's from B, A to D, B, A. The direct lists of A and X stay as declared.
TEST(EcsRequiredComponents, RunTimeAdditionReachesEverythingThatRequiresTheRequiree) {
  Registry registry;
  const ComponentId x = registry.id<RunX>();
  const ComponentId a = registry.id<RunA>();
  const ComponentId b = registry.id<RunB>();

  // The extra parentheses stop the macro from splitting its argument at the comma between the
  // template arguments.
  ASSERT_TRUE((registry.registrator.register_required_components_with<RunB, RunD>([] { return RunD{}; },
                                                                                  NO_ARCHETYPE)));
  const ComponentId d = *registry.components.component_id<RunD>();

  EXPECT_THAT(registry.direct(b), ElementsAre(d));
  EXPECT_THAT(registry.full(b), ElementsAre(d));
  EXPECT_THAT(registry.direct(a), ElementsAre(b));
  EXPECT_THAT(registry.full(a), ElementsAre(d, b));
  EXPECT_THAT(registry.full(x), ElementsAre(d, b, a));
  EXPECT_THAT(registry.required_by(d), ElementsAre(b, a, x));

  const RequiredComponentConstructor& made = constructor_in(registry.required(b).direct(), d);
  // A and X take over the constructor that was given for B, so D is made the same way whichever of
  // the three brings it in.
  EXPECT_EQ(constructor_in(registry.required(a).full(), d), made);
  EXPECT_EQ(constructor_in(registry.required(x).full(), d), made);
  EXPECT_EQ(made.storage_type(), StorageType::SparseSet);
}

// Holds the direct, full and required_by lists of each component one after another. Equality is
// sensitive to order and also fails when a component has been added, but constructors are not
// compared.
struct Snapshot {
  std::vector<std::vector<ComponentId>> lists;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot snapshot(const Registry& registry) {
  Snapshot s;
  for (std::size_t i = 0; i < registry.components.len(); ++i) {
    const ComponentId id{i};
    // An id without info has no lists to read, and the helpers below would dereference null.
    if (registry.components.get_info(id) == nullptr) continue;
    s.lists.push_back(registry.direct(id));
    s.lists.push_back(registry.full(id));
    s.lists.push_back(registry.required_by(id));
  }
  return s;
}

// One refused addition. The callable runs on a registry where only RunX has been registered, and
// the ids in the expected error text rely on that.
struct RefusedCase {
  const char* name;
  std::function<platform::base::Expected<void, RequiredComponentsError>(Registry&)> add;
  const char* debug;
};

TEST(EcsRequiredComponents, RefusedRunTimeAdditionsChangeNothing) {
  const std::vector<RefusedCase> cases = {
      {"already direct",
       [](Registry& r) {
         // RunA already names RunB directly. The error gives the requiring id first, then the
         // required one: A is 1, B is 2.
         return r.registrator.register_required_components_with<RunA, RunB>([] { return RunB{}; },
                                                                            NO_ARCHETYPE);
       },
       "DuplicateRegistration(ComponentId(1), ComponentId(2))"},
      {"cycle",
       [](Registry& r) {
         // X already reaches B through A, so letting B require X would close the loop.
         return r.registrator.register_required_components_with<RunB, RunX>([] { return RunX{}; },
                                                                            NO_ARCHETYPE);
       },
       "CyclicRequirement(ComponentId(2), ComponentId(0))"},
      {"requires itself",
       [](Registry& r) {
         return r.registrator.register_required_components_with<RunA, RunA>([] { return RunA{}; },
                                                                            NO_ARCHETYPE);
       },
       "CyclicRequirement(ComponentId(1), ComponentId(1))"},
      {"archetype holds the requiree",
       [](Registry& r) {
         return r.registrator.register_required_components_with<RunA, RunD>([] { return RunD{}; },
                                                                            [](ComponentId) { return true; });
       },
       "ArchetypeExists(ComponentId(1))"},
      {"archetype flag on the registry",
       [](Registry& r) {
         const ComponentId b = r.id<RunB>();
         const ComponentId x = r.id<RunX>();
         // Calls the component registry directly, with the archetype flag set to true in place of
         // a predicate. B requiring X would also be a cycle, so the expected ArchetypeExists shows
         // that the archetype check comes first.
         return r.components.register_required_components(
             b, x, RequiredComponentConstructor::make<RunX>(x, [] { return RunX{}; }), true);
       },
       "ArchetypeExists(ComponentId(2))"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new registry for each case keeps the ids fixed and stops one case from affecting the next.
    Registry registry;
    registry.id<RunX>();  // X 0, A 1, B 2
    const Snapshot before = snapshot(registry);
    const platform::base::Expected<void, RequiredComponentsError> result = c.add(registry);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(fmt::format("{}", result.error()), c.debug);
    EXPECT_EQ(snapshot(registry), before);
  }
  // A refused requirement's type is not even registered when an archetype holds the requiree.
  Registry registry;
  ASSERT_FALSE((registry.registrator.register_required_components_with<RunA, RunD>(
      [] { return RunD{}; }, [](ComponentId) { return true; })));
  EXPECT_EQ(registry.components.component_id<RunD>(), std::nullopt);
}

// The scope takes A's list out of the registry and hands it to the callable, so the registry shows
// an empty list meanwhile. B is already a direct requirement, so registering it again panics, and
// the list must still return intact.
TEST(EcsRequiredComponents, ScopePutsTheListBackWhenTheCallablePanics) {
  Registry registry;
  const ComponentId a = registry.id<OrderA>();
  const ComponentId b = *registry.components.component_id<OrderB>();
  EXPECT_THROW(registry.components.required_components_scope(
                   a,
                   [&](Components& components, RequiredComponents& required) {
                     EXPECT_TRUE(components.get_info(a)->required_components().empty());
                     required.register_by_id(b, components, constructor_in(required.direct(), b));
                   }),
               Panic);
  EXPECT_THAT(registry.direct(a), ElementsAre(b, *registry.components.component_id<OrderC>()));
}

}  // namespace
}  // namespace kelvra_ecs

namespace kelvra_ecs {
namespace {

// Tracked counts its living instances in a static, which lets the test notice values that are
// leaked or destroyed twice.
struct HeldInTable {
  testing::Tracked value{"table"};
};
struct HeldInSparseSet {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
  testing::Tracked value{"sparse"};
};

// The inner block ends the life of the storages before the last check, so the final count of 0
// covers the values they owned.
TEST(EcsRequiredComponents, ConstructorsWriteIntoTheEntitysStorageOnce) {
  {
    Components components;
    ComponentIds ids;
    ComponentsRegistrator registrator(components, ids);
    const ComponentId in_table = registrator.register_component_checked<HeldInTable>();
    const ComponentId in_set = registrator.register_component_checked<HeldInSparseSet>();
    Tables tables;
    SparseSets sparse_sets;
    sparse_sets.get_or_insert(*components.get_info(in_set));
    const std::vector<ComponentId> columns{in_table};
    Table& table = tables[tables.get_id_or_insert(columns, components)];
    const Entity entity = Entity::from_index(3);
    // The row gets its value from initialize below, not from the allocation.
    const TableRow row = table.allocate(entity);

    const auto table_ctor = RequiredComponentConstructor::make<HeldInTable>(
        in_table, [] { return HeldInTable{testing::Tracked("made for the table")}; });
    const auto set_ctor = RequiredComponentConstructor::make<HeldInSparseSet>(in_set, [] { return HeldInSparseSet{}; });
    // Both constructors receive the same arguments and the storage type decides which are used:
    // the table value is found by row, the sparse one by entity. Different ticks, 7 and 8, show
    // that each value is stamped by its own call.
    table_ctor.initialize(table, sparse_sets, Tick{7}, row, entity);
    set_ctor.initialize(table, sparse_sets, Tick{8}, row, entity);

    EXPECT_EQ(*table.get_data_slice_for<HeldInTable>(in_table)->front().value.text, "made for the table");
    EXPECT_EQ(*table.get_added_tick(in_table, row), Tick{7});
    EXPECT_EQ(*table.get_changed_tick(in_table, row), Tick{7});
    const auto* stored = static_cast<const HeldInSparseSet*>(sparse_sets.get(in_set)->get(entity));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored->value.text, "sparse");
    EXPECT_EQ(*sparse_sets.get(in_set)->get_added_tick(entity), Tick{8});
    // One value in the table and one in the sparse set; temporaries made by the constructors must
    // already be gone.
    EXPECT_EQ(testing::Tracked::live, 2);
  }
  EXPECT_EQ(testing::Tracked::live, 0);
}

}  // namespace
}  // namespace kelvra_ecs
