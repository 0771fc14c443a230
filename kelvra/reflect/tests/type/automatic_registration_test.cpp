/*
 * Checks the list of nodes through which types register themselves at start-up, and the walk that
 * applies those nodes to a registry. The first two tests use the program-wide list: they compare
 * it with a hand-kept table of built-in types plus Gauge and Dial, then repeat the walk to show
 * that existing registrations stay untouched. The others build local lists, whose nodes point at
 * records holding a function, to check the walking order, pushes from several threads and a panic
 * in the middle of a walk. The counts are exact, so a new node in the program means updating the
 * table.
 */
#include <kelvra_reflect/type/automatic.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace automatic_test {

using namespace kelvra_reflect;

struct Gauge {
  u16 level = 0;
  // No node exists for this list type, so finding it in a registry shows that registering Gauge
  // registers its field types as well.
  std::vector<u64> history;
};
KELVRA_REFLECT_STRUCT(Gauge, KELVRA_NAMED_PATH("automatic_test", "Gauge"), Traits::Default,
                      field("level", &Gauge::level), field("history", &Gauge::history))

struct Dial {
  Gauge gauge;
};
KELVRA_REFLECT_STRUCT(Dial, KELVRA_NAMED_PATH("automatic_test", "Dial"), Traits::Default,
                      field("gauge", &Dial::gauge))

}  // namespace automatic_test

// Dial's node is walked before Gauge's (pushed later), so Gauge is met first as Dial's field type.
KELVRA_REGISTER_FOR_REFLECTION(automatic_test::Gauge);
KELVRA_REGISTER_FOR_REFLECTION(automatic_test::Dial);

namespace automatic_registration_test {

using namespace kelvra_reflect;
using platform::testing::panic_text;

template <class... Ts>
std::vector<std::string_view> paths_of() {
  // The views are stored in a namespace-scope constant, so type_path has to return text that lives
  // as long as the program.
  return {TypePath<Ts>::type_path()...};
}

// The built-in types with a start-up node: the primitives, the owned string, the time, identity,
// address and text values, the non-zero integers and the vector-math types.
const std::vector<std::string_view> BUILTIN_NODE_TYPES = [] {
  namespace base = platform::base;
  std::vector<std::string_view> paths =
      paths_of<bool, char32_t, u8, u16, u32, u64, u128, usize, i8, i16, i32, i64, i128, isize, f32, f64,
               std::string, Duration, Instant, TypeId, std::filesystem::path, base::OsString, base::SmolStr,
               base::SocketAddr, base::RangeFull, base::Uuid, base::NonNilUuid, base::NodeIndex,
               base::NonZero<i8>, base::NonZero<u8>, base::NonZero<i16>, base::NonZero<u16>,
               base::NonZero<i32>, base::NonZero<u32>, base::NonZero<i64>, base::NonZero<u64>,
               base::NonZero<i128>, base::NonZero<u128>, base::NonZero<isize>, base::NonZero<usize>>();
  // 50 math types join the 40 paths above, which gives the 90 checked in the first test.
  const std::vector<std::string_view> math =
      paths_of<vecmath::Vec2, vecmath::Vec3, vecmath::Vec3A, vecmath::Vec4, vecmath::DVec2, vecmath::DVec3,
               vecmath::DVec4, vecmath::IVec2, vecmath::IVec3, vecmath::IVec4, vecmath::UVec2, vecmath::UVec3,
               vecmath::UVec4, vecmath::I8Vec2, vecmath::I8Vec3, vecmath::I8Vec4, vecmath::U8Vec2,
               vecmath::U8Vec3, vecmath::U8Vec4, vecmath::I16Vec2, vecmath::I16Vec3, vecmath::I16Vec4,
               vecmath::U16Vec2, vecmath::U16Vec3, vecmath::U16Vec4, vecmath::I64Vec2, vecmath::I64Vec3,
               vecmath::I64Vec4, vecmath::U64Vec2, vecmath::U64Vec3, vecmath::U64Vec4, vecmath::BVec2,
               vecmath::BVec3, vecmath::BVec4, vecmath::BVec3A, vecmath::BVec4A, vecmath::Mat2, vecmath::Mat3,
               vecmath::Mat3A, vecmath::Mat4, vecmath::DMat2, vecmath::DMat3, vecmath::DMat4, vecmath::Quat,
               vecmath::DQuat, vecmath::Affine2, vecmath::Affine3A, vecmath::DAffine2, vecmath::DAffine3,
               vecmath::EulerRot>();
  paths.insert(paths.end(), math.begin(), math.end());
  return paths;
}();
// The registrations a new registry starts with: the unit type, the primitives and the owned string.
constexpr usize BASE_REGISTRATIONS = 18;
// Those and the two nodes of this file.
constexpr usize TEST_NODES = 2;

TEST(AutomaticRegistration, EveryNodeOfTheProgramIsOnTheList) {
  // 90 built-in nodes and the two from this file make 92.
  EXPECT_EQ(automatic_registrations().len(), BUILTIN_NODE_TYPES.size() + TEST_NODES);

  // Starting from an empty registry means that whatever is found below came from the walk.
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_derived_types();
  for (std::string_view path : BUILTIN_NODE_TYPES) {
    const TypeRegistration* registration = registry.get_with_type_path(path);
    ASSERT_NE(registration, nullptr) << path;
    // Lookup by path and lookup by id have to reach the same registration object, not two equal
    // ones.
    EXPECT_EQ(registry.get(registration->type_id()), registration) << path;
  }
  // The marked types and the types of their fields; the unit type has no node.
  EXPECT_NE(registry.get<automatic_test::Dial>(), nullptr);
  EXPECT_NE(registry.get<automatic_test::Gauge>(), nullptr);
  EXPECT_NE(registry.get<std::vector<u64>>(), nullptr);
  EXPECT_EQ(registry.get<std::tuple<>>(), nullptr);
  // 90 + 2 + 1 = 93, the last one being std::vector<u64>. Gauge, u16 and u64 are reached both
  // through their own nodes and as field types, yet count once.
  EXPECT_EQ(registry.len(), BUILTIN_NODE_TYPES.size() + TEST_NODES + 1);
  EXPECT_EQ(BUILTIN_NODE_TYPES.size(), 90U);
}

TEST(AutomaticRegistration, WalkingAgainChangesNothing) {
  TypeRegistry registry;
  registry.register_type<automatic_test::Gauge>();
  registry.register_type_data<automatic_test::Gauge, ReflectDefault>();
  // The string is a marker kept as type data. If the walk replaced the registration, the marker
  // would be lost.
  registry.get_mut(type_id_of<automatic_test::Gauge>())->insert(std::string("kept"));
  // This pointer is compared after many more types have been added, so the test also relies on
  // registrations keeping their address while the registry grows.
  const TypeRegistration* gauge = registry.get<automatic_test::Gauge>();

  registry.register_derived_types();
  // 18 + (90 - 17) + 2 + 1 = 94. The 17 are the base types that also have a node; the unit type is
  // the one base type without one, hence one more than in the walk from an empty registry.
  const usize after_first = registry.len();
  // The base registrations, the other built-in nodes, the marked types and their list.
  EXPECT_EQ(after_first, BASE_REGISTRATIONS + (BUILTIN_NODE_TYPES.size() - 17) + TEST_NODES + 1);
  registry.register_derived_types();
  EXPECT_EQ(registry.len(), after_first);
  // A node whose type was already there leaves its registration as it was.
  EXPECT_EQ(registry.get<automatic_test::Gauge>(), gauge);
  ASSERT_NE(gauge->data<std::string>(), nullptr);
  EXPECT_EQ(*gauge->data<std::string>(), "kept");
}

// A list of its own: the nodes and what their functions did.
std::vector<std::string> calls;

// Each letter gives a separate function, so the log tells which node's function ran. The registry
// is left alone.
template <char NAME>
void note(TypeRegistry&) {
  calls.emplace_back(1, NAME);
}

TEST(AutomaticRegistrationList, WalksTheNodesInTheReverseOfTheirPushes) {
  static constexpr AutomaticReflectRegistrations a{&note<'A'>}, b{&note<'B'>}, c{&note<'C'>};
  // push links the caller's node itself, so the nodes are declared before the list and are
  // destroyed after it.
  AutomaticRegistrationNode na{&a}, nb{&b}, nc{&c};
  AutomaticRegistrationList list;
  TypeRegistry registry = TypeRegistry::empty();

  // The log is shared at namespace scope, so it is emptied before anything is counted.
  calls.clear();
  list.register_all(registry);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(list.len(), 0U);

  list.push(na);
  list.push(nb);
  list.push(nc);
  list.register_all(registry);
  EXPECT_EQ(calls, (std::vector<std::string>{"C", "B", "A"}));
  // Walking does not use the nodes up: all three are still linked.
  EXPECT_EQ(list.len(), 3U);
  EXPECT_TRUE(registry.is_empty());
}

TEST(AutomaticRegistrationList, RacingPushesKeepEveryNode) {
  constexpr int THREADS = 8;
  constexpr int PER_THREAD = 500;
  static constexpr AutomaticReflectRegistrations record{&note<'N'>};
  // The vector gets its full size here and is not resized later, because the list keeps the
  // addresses of its elements.
  std::vector<AutomaticRegistrationNode> nodes(THREADS * PER_THREAD, AutomaticRegistrationNode{&record});
  AutomaticRegistrationList list;
  std::vector<std::thread> pushers;
  for (int t = 0; t < THREADS; ++t) {
    pushers.emplace_back([&, t] {
      // Each thread pushes its own range of nodes, so no node is pushed twice. Thread 2, for
      // example, takes indices 1000 to 1499.
      for (int i = 0; i < PER_THREAD; ++i) list.push(nodes[static_cast<usize>(t * PER_THREAD + i)]);
    });
  }
  // All pushes have to be finished before the chain is walked, and joining also makes them visible
  // to this thread.
  for (std::thread& pusher : pushers) pusher.join();

  std::vector<bool> seen(nodes.size(), false);
  usize count = 0;
  for (const AutomaticRegistrationNode* node = list.head(); node != nullptr; node = node->next) {
    // The nodes lie in one array, so the pointer difference is the index. The range is asserted
    // before seen is indexed with it, and seen reveals a node that is linked twice.
    const auto index = static_cast<usize>(node - nodes.data());
    ASSERT_LT(index, nodes.size());
    EXPECT_FALSE(seen[index]);
    seen[index] = true;
    ++count;
  }
  // A push lost in a race would leave the count below 8 * 500 = 4000.
  EXPECT_EQ(count, nodes.size());
}

void stop(TypeRegistry&) { platform::base::panic("registration failed"); }
void register_gauge(TypeRegistry& registry) { registry.register_type<automatic_test::Gauge>(); }

TEST(AutomaticRegistrationList, AFailingRegistrationLeavesTheEarlierOnesInPlace) {
  static constexpr AutomaticReflectRegistrations failing{&stop}, gauge{&register_gauge};
  // The names follow the walk and not the pushes: last is pushed first, so the walk reaches it
  // after first.
  AutomaticRegistrationNode last{&failing}, first{&gauge};
  AutomaticRegistrationList list;
  list.push(last);
  list.push(first);
  TypeRegistryArc arc;
  // The panic leaves register_all while write access is held. The two lines after it show that the
  // registry can still be opened for reading and for writing, with Gauge in place.
  EXPECT_EQ(panic_text([&] { list.register_all(*arc.write()); }), "registration failed");
  EXPECT_NE(arc.read()->get<automatic_test::Gauge>(), nullptr);
  EXPECT_NE(arc.write()->get<u16>(), nullptr);
}

}  // namespace automatic_registration_test
