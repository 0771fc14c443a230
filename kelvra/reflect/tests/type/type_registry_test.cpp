/*
 * Tests how types enter a TypeRegistry, which records and dependencies come with them, and how
 * they are found again by id, full path or short path. The sample types cover each shape of
 * declaration, and hand-written registrations for Alpha, Beta and Gamma log their calls in shared
 * globals, so a test can see the order and number of builds. Most tests start from an empty
 * registry to see exactly what one registration adds; others start from a new one, which already
 * holds 18 types. The last tests share one registry between threads through TypeRegistryArc, where
 * access goes through read and write guards.
 */
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>
#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace registry_test {

using namespace kelvra_reflect;

struct Vec2 {
  f32 x = 0, y = 0;
};
KELVRA_REFLECT_STRUCT(Vec2, KELVRA_NAMED_PATH("registry_test::math", "Vec2"), Traits::Default,
                      field("x", &Vec2::x), field("y", &Vec2::y))

struct Mat2 {
  // The defaults are nonzero on purpose of the checks below: x_axis.x and y_axis.y read 1 only if
  // a created default ran these initialisers, and zeroed memory would fail.
  Vec2 x_axis{1, 0}, y_axis{0, 1};
};
KELVRA_REFLECT_STRUCT(Mat2, KELVRA_NAMED_PATH("registry_test::math", "Mat2"), Traits::Default,
                      field("x_axis", &Mat2::x_axis), field("y_axis", &Mat2::y_axis))

struct Affine2 {
  Mat2 matrix2;
  Vec2 translation;
};
KELVRA_REFLECT_STRUCT(Affine2, KELVRA_NAMED_PATH("registry_test::math", "Affine2"), Traits::Default,
                      field("matrix2", &Affine2::matrix2), field("translation", &Affine2::translation))

// Declares a default but has none to give: its registration carries no default record.
struct Handle {
  // Declaring this constructor removes the implicit default one, which is why the expected records
  // for Handle are "PR" although its traits name Default.
  explicit Handle(u32 v) : value(v) {}
  u32 value;
  friend bool operator==(const Handle&, const Handle&) = default;
};
KELVRA_REFLECT_OPAQUE(Handle, KELVRA_NAMED_PATH("registry_test", "Handle"), Traits::Default | Traits::Clone)

struct Meters {
  f64 value = 0;
};
// Meters can be default-constructed, but with Traits::None it gets no default record. A later test
// relies on this when it adds that record by hand.
KELVRA_REFLECT_TUPLE_STRUCT(Meters, KELVRA_NAMED_PATH("registry_test", "Meters"), Traits::None,
                            field(&Meters::value))

struct Idle {};
struct Walk {
  Meters distance;
};
struct Jump {
  u16 height = 0;
  Meters reach;
};
// Inherits the variant's constructors, so a Motion can be built straight from an Idle, Walk or
// Jump. Meters occurs in both Walk and Jump, which lets a test check that a repeated field type is
// registered once.
struct Motion : std::variant<Idle, Walk, Jump> {
  using variant::variant;
};
KELVRA_REFLECT_ENUM(Motion, KELVRA_NAMED_PATH("registry_test", "Motion"), Traits::None,
                    unit_variant<Idle>("Idle"), tuple_variant("Walk", &Walk::distance),
                    struct_variant("Jump", field("height", &Jump::height), field("reach", &Jump::reach)))

// A type that reaches itself through its fields.
struct TreeNode {
  // A vector may be declared with a type that is still incomplete, so the struct can contain a
  // list of itself.
  std::vector<TreeNode> children;
};
KELVRA_REFLECT_STRUCT(TreeNode, KELVRA_NAMED_PATH("registry_test", "TreeNode"), Traits::Default,
                      field("children", &TreeNode::children))

// Three types sharing the short path "Thing".
struct ThingA {
  u8 v = 0;
  friend bool operator==(const ThingA&, const ThingA&) = default;
};
struct ThingB {
  u8 v = 0;
  friend bool operator==(const ThingB&, const ThingB&) = default;
};
struct ThingC {
  u8 v = 0;
  friend bool operator==(const ThingC&, const ThingC&) = default;
};
KELVRA_REFLECT_OPAQUE(ThingA, KELVRA_NAMED_PATH("registry_test::a", "Thing"), Traits::Clone)
KELVRA_REFLECT_OPAQUE(ThingB, KELVRA_NAMED_PATH("registry_test::b", "Thing"), Traits::Clone)
KELVRA_REFLECT_OPAQUE(ThingC, KELVRA_NAMED_PATH("registry_test::c", "Thing"), Traits::Clone)

// Types whose registrations note what they do: Alpha depends on Beta and Gamma, Beta back on Alpha.
struct Alpha {
  friend bool operator==(const Alpha&, const Alpha&) = default;
};
struct Beta {
  friend bool operator==(const Beta&, const Beta&) = default;
};
struct Gamma {
  friend bool operator==(const Gamma&, const Gamma&) = default;
};
KELVRA_REFLECT_OPAQUE(Alpha, KELVRA_NAMED_PATH("registry_test", "Alpha"), Traits::Clone)
KELVRA_REFLECT_OPAQUE(Beta, KELVRA_NAMED_PATH("registry_test", "Beta"), Traits::Clone)
KELVRA_REFLECT_OPAQUE(Gamma, KELVRA_NAMED_PATH("registry_test", "Gamma"), Traits::Clone)

std::vector<std::string> built;
// Counts entries into Alpha's dependency step. Like the build log, it outlives a single test, so a
// test that reads it must reset it first.
int alpha_dependency_visits = 0;

// A record that counts how many of its kind are alive.
struct Counted {
  // Shared by all instances. Declaring the copy constructor suppresses the implicit move, so
  // moving a record also runs the copy constructor and the count stays balanced with the
  // destructor.
  static inline int alive = 0;
  int tag = 0;
  explicit Counted(int t) : tag(t) { ++alive; }
  Counted(const Counted& other) : tag(other.tag) { ++alive; }
  ~Counted() { --alive; }
};

}  // namespace registry_test

// Hand-written registrations: the classes first, the functions once all three exist.
template <>
struct kelvra_reflect::GetTypeRegistration<registry_test::Alpha>
    : DeclaredRegistration<registry_test::Alpha> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry& registry);
};
template <>
struct kelvra_reflect::GetTypeRegistration<registry_test::Beta> : DeclaredRegistration<registry_test::Beta> {
  static TypeRegistration get_type_registration();
  static void register_type_dependencies(TypeRegistry& registry);
};
template <>
struct kelvra_reflect::GetTypeRegistration<registry_test::Gamma>
    : DeclaredRegistration<registry_test::Gamma> {
  // Gamma declares no dependency function of its own, so the one inherited from
  // DeclaredRegistration is used.
  static TypeRegistration get_type_registration();
};

namespace kelvra_reflect {

TypeRegistration GetTypeRegistration<registry_test::Alpha>::get_type_registration() {
  // Logs the build, then hands over to the base class, so the registration itself is the ordinary
  // one for the declared type.
  registry_test::built.emplace_back("Alpha");
  return DeclaredRegistration::get_type_registration();
}
void GetTypeRegistration<registry_test::Alpha>::register_type_dependencies(TypeRegistry& registry) {
  ++registry_test::alpha_dependency_visits;
  // The order matters to the test: Beta is requested before Gamma, which gives the log Alpha,
  // Beta, Gamma.
  registry.register_type<registry_test::Beta>();
  registry.register_type<registry_test::Gamma>();
}
TypeRegistration GetTypeRegistration<registry_test::Beta>::get_type_registration() {
  registry_test::built.emplace_back("Beta");
  return DeclaredRegistration::get_type_registration();
}
void GetTypeRegistration<registry_test::Beta>::register_type_dependencies(TypeRegistry& registry) {
  // Closes a cycle with Alpha. It ends only because a type is stored before its dependencies are
  // visited, so this call finds Alpha already present.
  registry.register_type<registry_test::Alpha>();
}
TypeRegistration GetTypeRegistration<registry_test::Gamma>::get_type_registration() {
  registry_test::built.emplace_back("Gamma");
  return DeclaredRegistration::get_type_registration();
}

}  // namespace kelvra_reflect

namespace type_registry_test {

using namespace kelvra_reflect;
using namespace registry_test;
using platform::testing::panic_text;

// Which of the standard records a registration holds, as "P" (pointer views), "R" (from reflect) and
// "D" (default), in that order.
std::string records_of(const TypeRegistration& registration) {
  // The letters are appended in a fixed order, so results compare as plain strings: all three
  // records give "PRD", the two pointer and reflect records "PR", and none "".
  std::string out;
  if (registration.data<ReflectFromPtr>() != nullptr) out += "P";
  if (registration.data<ReflectFromReflect>() != nullptr) out += "R";
  if (registration.data<ReflectDefault>() != nullptr) out += "D";
  return out;
}

// The full path of a standard type, whose text the standard types' reflection decides.
template <class T>
std::string path_of() {
  return std::string(TypePath<T>::type_path());
}

// Collects into a sorted set so that comparisons do not depend on the registry's iteration order.
// The paths are copied, so the result may outlive the registry.
std::set<std::string> paths_of(const TypeRegistry& registry) {
  std::set<std::string> out;
  for (const TypeRegistration& registration : registry) out.emplace(registration.type_path());
  return out;
}

TEST(TypeRegistry, NewHoldsTheUnitTypeThePrimitivesAndTheOwnedString) {
  const TypeRegistry registry;
  const std::vector<std::string_view> expected = {
      "()", "bool", "char", "u8",  "u16",  "u32",   "u64", "u128", "usize",
      "i8", "i16",  "i32",  "i64", "i128", "isize", "f32", "f64",  TypePath<std::string>::type_path()};
  // One unit type, 16 primitives and the owned string make 18. Later tests build their expected
  // lengths on this number.
  EXPECT_EQ(registry.len(), 18U);
  for (std::string_view path : expected) {
    const TypeRegistration* by_path = registry.get_with_type_path(path);
    ASSERT_NE(by_path, nullptr) << path;
    // Starting from the full path, the id and short path must lead back to the very same
    // registration object, so the three indices agree.
    EXPECT_EQ(registry.get(by_path->type_id()), by_path) << path;
    const TypeRegistration* by_short = registry.get_with_short_type_path(by_path->short_type_path());
    EXPECT_EQ(by_short, by_path) << path;
    EXPECT_FALSE(registry.is_ambiguous(by_path->short_type_path())) << path;
    EXPECT_EQ(records_of(*by_path), path == "()" ? "" : "PRD") << path;
  }

  const TypeRegistration* unit = registry.get<std::tuple<>>();
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(unit->is_empty());
  // Compares addresses: the registration refers to the one shared type information object and does
  // not hold a copy.
  EXPECT_EQ(&unit->type_info(), &Typed<std::tuple<>>::type_info());

  const ReflectDefault* string_default = registry.get_type_data<ReflectDefault>(type_id_of<std::string>());
  ASSERT_NE(string_default, nullptr);
  EXPECT_EQ(*string_default->create_default().as_ref().downcast_ref<std::string>(), "");
  const ReflectDefault* char_default = registry.get_type_data<ReflectDefault>(type_id_of<char32_t>());
  ASSERT_NE(char_default, nullptr);
  EXPECT_EQ(*char_default->create_default().as_ref().downcast_ref<char32_t>(), U'\0');
}

TEST(TypeRegistry, LookupsOfWhatIsNotRegisteredAnswerNothing) {
  TypeRegistry empty = TypeRegistry::empty();
  EXPECT_TRUE(empty.is_empty());
  EXPECT_EQ(empty.get(type_id_of<f32>()), nullptr);
  EXPECT_EQ(empty.get_mut(type_id_of<f32>()), nullptr);
  EXPECT_EQ(empty.get_with_type_path("f32"), nullptr);
  EXPECT_EQ(empty.get_with_short_type_path("f32"), nullptr);
  EXPECT_EQ(empty.get_type_data<ReflectDefault>(type_id_of<f32>()), nullptr);
  EXPECT_FALSE(empty.contains<f32>());
  EXPECT_FALSE(empty.is_ambiguous("f32"));
  // Iterating an empty registry must end at once.
  EXPECT_EQ(empty.begin(), empty.end());

  TypeRegistry registry;
  registry.register_type<Vec2>();
  // Full paths match byte for byte; a short path finds a type only where it is also a full path.
  for (std::string_view miss :
       {"Vec2", "registry_test::math::Vec2 ", "registry_test::math:: Vec2", "F32", ""}) {
    // The misses cover a short path, a trailing space, an inner space, a wrong letter case and the
    // empty string; none of them is trimmed or normalised.
    EXPECT_EQ(registry.get_with_type_path(miss), nullptr) << miss;
  }
  EXPECT_EQ(registry.get_with_type_path("registry_test::math::Vec2"), registry.get<Vec2>());
  EXPECT_EQ(registry.get_with_short_type_path("Vec2"), registry.get<Vec2>());
  // The short path index does not accept full paths, even for a registered type.
  EXPECT_EQ(registry.get_with_short_type_path("registry_test::math::Vec2"), nullptr);
  // Here the type itself is absent, since registering Vec2 does not bring in Mat2. The next check
  // has a registered type without the record, and both cases answer null.
  EXPECT_EQ(registry.get_type_data<ReflectFromReflect>(type_id_of<Mat2>()), nullptr);
  // A record type the registration lacks.
  EXPECT_EQ(registry.get_type_data<ReflectDefault>(type_id_of<std::tuple<>>()), nullptr);
}

TEST(TypeRegistry, RegistersFieldTypesAfterTheTypeItself) {
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<Affine2>();
  // The walk goes from Affine2 to Mat2 and Vec2, and from Vec2 to f32. Vec2 is reached by two
  // routes but is stored once.
  EXPECT_EQ(paths_of(registry),
            (std::set<std::string>{"registry_test::math::Affine2", "registry_test::math::Mat2",
                                   "registry_test::math::Vec2", "f32"}));
  for (const TypeRegistration& registration : registry) {
    EXPECT_EQ(records_of(registration), "PRD") << registration.type_path();
  }
  const ReflectDefault* mat_default = registry.get_type_data<ReflectDefault>(type_id_of<Mat2>());
  ASSERT_NE(mat_default, nullptr);
  EXPECT_EQ(mat_default->create_default().as_ref().downcast_ref<Mat2>()->x_axis.x, 1.0F);

  // Into a new registry, which holds f32 already, only the three vector-math types are added.
  TypeRegistry full;
  full.register_type<Affine2>();
  // The 18 initial types plus Affine2, Mat2 and Vec2 give 21.
  EXPECT_EQ(full.len(), 21U);

  // The type goes in first, so a type that reaches itself through a list of itself ends.
  TypeRegistry tree = TypeRegistry::empty();
  tree.register_type<TreeNode>();
  EXPECT_EQ(paths_of(tree),
            (std::set<std::string>{"registry_test::TreeNode", path_of<std::vector<TreeNode>>()}));
}

TEST(TypeRegistry, RegistersTheDependenciesEachShapeNames) {
  // One row registers a single type and lists the records it should hold and the exact set of
  // types the registry should contain afterwards. The set includes the type itself.
  struct Case {
    std::string name;
    std::function<void(TypeRegistry&)> register_it;
    std::string path;
    std::string records;
    std::set<std::string> registered;
  };
  const std::vector<Case> cases = {
      {"opaque that is not default-constructible",
       [](TypeRegistry& r) { r.register_type<Handle>(); },
       "registry_test::Handle",
       "PR",
       {"registry_test::Handle"}},
      {"tuple struct",
       [](TypeRegistry& r) { r.register_type<Meters>(); },
       "registry_test::Meters",
       "PR",
       {"registry_test::Meters", "f64"}},
      {"enum: every variant's distinct field types in order",
       [](TypeRegistry& r) { r.register_type<Motion>(); },
       "registry_test::Motion",
       "PR",
       {"registry_test::Motion", "registry_test::Meters", "f64", "u16"}},
      {"tuple: type information only, then each element",
       [](TypeRegistry& r) { r.register_type<std::tuple<u8, u8>>(); },
       "(u8, u8)",
       "",
       {"(u8, u8)", "u8"}},
      {"unit", [](TypeRegistry& r) { r.register_type<std::tuple<>>(); }, "()", "", {"()"}},
      {"list",
       [](TypeRegistry& r) { r.register_type<std::vector<Vec2>>(); },
       path_of<std::vector<Vec2>>(),
       "PR",
       {path_of<std::vector<Vec2>>(), "registry_test::math::Vec2", "f32"}},
      {"array: type information only, then its element",
       [](TypeRegistry& r) { r.register_type<std::array<u32, 3>>(); },
       "[u32; 3]",
       "",
       {"[u32; 3]", "u32"}},
      {"map: key, then value",
       [](TypeRegistry& r) { r.register_type<std::unordered_map<std::string, u64>>(); },
       path_of<std::unordered_map<std::string, u64>>(),
       "PR",
       {path_of<std::unordered_map<std::string, u64>>(), path_of<std::string>(), "u64"}},
      {"set",
       [](TypeRegistry& r) { r.register_type<std::unordered_set<i32>>(); },
       path_of<std::unordered_set<i32>>(),
       "PR",
       {path_of<std::unordered_set<i32>>(), "i32"}},
  };
  for (const Case& c : cases) {
    // A fresh empty registry for each row keeps types from earlier rows, and the built-in ones,
    // out of the exact set comparison.
    TypeRegistry registry = TypeRegistry::empty();
    c.register_it(registry);
    const TypeRegistration* registration = registry.get_with_type_path(c.path);
    // ASSERT is needed here because the next line dereferences the pointer.
    ASSERT_NE(registration, nullptr) << c.name;
    EXPECT_EQ(records_of(*registration), c.records) << c.name;
    EXPECT_EQ(paths_of(registry), c.registered) << c.name;
  }
}

TEST(TypeRegistry, RegisteringAgainKeepsTheFirstRegistrationAndSkipsItsDependencies) {
  // Both globals are cleared because they keep their values between tests and repeated runs in one
  // process.
  built.clear();
  alpha_dependency_visits = 0;
  TypeRegistry registry = TypeRegistry::empty();
  registry.register_type<Alpha>();
  // Beta is built when Alpha is already stored, so its way back to Alpha ends at once.
  EXPECT_EQ(built, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(alpha_dependency_visits, 1);

  // Marks the stored registration with an extra record. If the second register_type replaced the
  // registration, the tag 7 would be gone, even if the new object landed at the same address.
  registry.get_mut(type_id_of<Alpha>())->insert(Counted(7));
  const TypeRegistration* first = registry.get<Alpha>();
  registry.register_type<Alpha>();
  EXPECT_EQ(registry.get<Alpha>(), first);
  ASSERT_NE(first->data<Counted>(), nullptr);
  EXPECT_EQ(first->data<Counted>()->tag, 7);
  // The log still has three entries, so the repeated call did not even build a second registration
  // to discard.
  EXPECT_EQ(built.size(), 3U);
  EXPECT_EQ(alpha_dependency_visits, 1);

  // A registration built elsewhere does not replace the stored one either.
  EXPECT_FALSE(registry.add_registration(TypeRegistration::of<Alpha>()));
  EXPECT_EQ(registry.get<Alpha>(), first);
  EXPECT_TRUE(registry.add_registration(TypeRegistration::of<Handle>()));
  EXPECT_EQ(registry.get_with_type_path("registry_test::Handle"), registry.get<Handle>());
  // Alpha, Beta and Gamma from the first call, plus Handle.
  EXPECT_EQ(registry.len(), 4U);
}

TEST(TypeRegistry, ShortPathsSharedByTypesAreAmbiguousInAnyOrder) {
  using Register = void (*)(TypeRegistry&);
  // The lambdas capture nothing, so they convert to plain function pointers.
  const std::vector<Register> steps = {[](TypeRegistry& r) { r.register_type<ThingA>(); },
                                       [](TypeRegistry& r) { r.register_type<ThingB>(); },
                                       [](TypeRegistry& r) { r.register_type<ThingC>(); }};
  std::vector<int> order = {0, 1, 2};
  // The order starts sorted, so next_permutation visits all six arrangements and returns false
  // when it wraps round. The body runs before the first step, so the sorted order is covered too.
  do {
    TypeRegistry registry;
    steps[order[0]](registry);
    EXPECT_NE(registry.get_with_short_type_path("Thing"), nullptr);
    EXPECT_FALSE(registry.is_ambiguous("Thing"));
    steps[order[1]](registry);
    // From the second Thing on, the short path answers null instead of picking a winner.
    EXPECT_EQ(registry.get_with_short_type_path("Thing"), nullptr);
    EXPECT_TRUE(registry.is_ambiguous("Thing"));
    steps[order[2]](registry);
    // A third type must not make the name usable again, as could happen if a clash merely erased
    // the entry and the next type filled the gap.
    EXPECT_EQ(registry.get_with_short_type_path("Thing"), nullptr);
    EXPECT_TRUE(registry.is_ambiguous("Thing"));
    // Each is still found by its own full path and id; unrelated short paths are untouched.
    EXPECT_EQ(registry.get_with_type_path("registry_test::a::Thing"), registry.get<ThingA>());
    EXPECT_EQ(registry.get_with_type_path("registry_test::b::Thing"), registry.get<ThingB>());
    EXPECT_EQ(registry.get_with_type_path("registry_test::c::Thing"), registry.get<ThingC>());
    // Without this, the comparisons above could hold by both sides being null.
    EXPECT_NE(registry.get<ThingC>(), nullptr);
    EXPECT_EQ(registry.get_with_short_type_path("f32"), registry.get<f32>());
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(TypeRegistration, RecordsAreKeptOnePerRecordTypeAndFoundByTheirOwnType) {
  TypeRegistration registration = TypeRegistration::of<Mat2>();
  EXPECT_EQ(registration.type_id(), type_id_of<Mat2>());
  EXPECT_EQ(registration.type_path(), "registry_test::math::Mat2");
  EXPECT_EQ(registration.short_type_path(), "Mat2");
  // A registration made with of starts with type information and no records, unlike one made
  // through register_type, which brings the standard records.
  EXPECT_TRUE(registration.is_empty());

  registration.insert(ReflectDefault::from_type<Mat2>());
  // A record made for Mat2 is stored under its own record type, not Mat2's.
  EXPECT_TRUE(registration.contains<ReflectDefault>());
  EXPECT_FALSE(registration.contains(type_id_of<Mat2>()));
  EXPECT_EQ(registration.data<ReflectFromReflect>(), nullptr);
  ASSERT_NE(registration.data_by_id(type_id_of<ReflectDefault>()), nullptr);
  EXPECT_EQ(registration.data_by_id(type_id_of<ReflectDefault>())->type_id(), type_id_of<ReflectDefault>());

  // A second record of one record type replaces the first and destroys it at once.
  Counted::alive = 0;
  // The temporary dies at the end of the statement, so a count of 1 is the stored copy alone.
  registration.insert(Counted(1));
  EXPECT_EQ(Counted::alive, 1);
  registration.insert(Counted(2));
  EXPECT_EQ(Counted::alive, 1);
  ASSERT_NE(registration.data<Counted>(), nullptr);
  EXPECT_EQ(registration.data<Counted>()->tag, 2);
  registration.data_mut<Counted>()->tag = 3;
  // The default record and one Counted; the replaced Counted does not add to the length.
  EXPECT_EQ(registration.len(), 2U);

  // A clone is independent of the registration it came from.
  {
    TypeRegistration copy = registration.clone();
    // Cloning copies the records, so there are two Counted alive, while the type information is
    // still the same shared object. Changing the tag to 9 in the copy leaves 3 in the source.
    EXPECT_EQ(Counted::alive, 2);
    EXPECT_EQ(&copy.type_info(), &registration.type_info());
    copy.data_mut<Counted>()->tag = 9;
    EXPECT_EQ(registration.data<Counted>()->tag, 3);
    ASSERT_NE(copy.data<ReflectDefault>(), nullptr);
    EXPECT_EQ(copy.data<ReflectDefault>()->create_default().as_ref().downcast_ref<Mat2>()->y_axis.y, 1.0F);
  }
  // The copy was destroyed at the closing brace and took its own record with it.
  EXPECT_EQ(Counted::alive, 1);
}

TEST(TypeRegistry, RegisterTypeDataNeedsTheTypeRegisteredFirst) {
  TypeRegistry registry;
  EXPECT_EQ(
      panic_text([&] { registry.register_type_data<Vec2, ReflectDefault>(); }),
      "attempted to call `TypeRegistry::register_type_data` for type `registry_test::math::Vec2` with data "
      "`kelvra_reflect::ReflectDefault` without registering `registry_test::math::Vec2` first");
  // The failed call leaves the registry as it was: Vec2 is not registered as a side effect.
  EXPECT_EQ(registry.len(), 18U);

  // Once registered, the record is made for the type and added beside the others.
  registry.register_type<Meters>();
  // Meters starts with the records "PR"; adding the default by hand turns that into "PRD".
  EXPECT_EQ(registry.get_type_data<ReflectDefault>(type_id_of<Meters>()), nullptr);
  registry.register_type_data<Meters, ReflectDefault>();
  const ReflectDefault* made = registry.get_type_data<ReflectDefault>(type_id_of<Meters>());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->create_default().as_ref().downcast_ref<Meters>()->value, 0.0);
  EXPECT_EQ(records_of(*registry.get<Meters>()), "PRD");
}

TEST(TypeRegistryArc, CopiesShareOneRegistryAcrossThreads) {
  const TypeRegistryArc arc;
  const TypeRegistryArc copy = arc;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_TRUE(copy == arc);
  // Equality means sharing the same registry, not having equal contents: a second new handle holds
  // the same 18 types and still differs.
  EXPECT_FALSE(TypeRegistryArc() == arc);

  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      for (int n = 0; n < 200; ++n) {
        {
          // The guard must stay alive while by_id is used, since the pointer refers into the
          // shared registry. The inner block releases it before the yield, so that writers can get
          // in between reads.
          const auto registry = copy.read();
          // A registration is stored whole with its indices and its dependencies, or not at all.
          const TypeRegistration* by_id = registry->get<Affine2>();
          EXPECT_EQ(by_id, registry->get_with_type_path("registry_test::math::Affine2"));
          // Null is a valid answer here, as a reader may run before the first write. What may not
          // happen is to see Affine2 without Mat2.
          if (by_id != nullptr) {
            EXPECT_NE(registry->get<Mat2>(), nullptr);
          }
          EXPECT_NE(registry->get<f32>(), nullptr);
        }
        std::this_thread::yield();
      }
    });
  }
  std::thread writer_a([&] {
    // The write guard is a temporary that lasts until the end of the statement, so each round
    // locks, registers with all dependencies and unlocks. Rounds after the first find the type
    // already stored.
    for (int i = 0; i < 50; ++i) arc.write()->register_type<Affine2>();
  });
  std::thread writer_b([&] {
    for (int i = 0; i < 50; ++i) copy.write()->register_type<Motion>();
  });
  // The threads hold references to local variables and must be joined before these go away;
  // destroying a thread that is still joinable ends the program. Joining the writers also makes
  // the final length definite.
  writer_a.join();
  writer_b.join();
  for (std::thread& reader : readers) reader.join();
  // Affine2 adds three types, as f32 is among the initial 18. Motion adds two, itself and Meters,
  // because f64 and u16 are there already. That gives 23.
  EXPECT_EQ(arc.read()->len(), 18U + 3U + 2U);  // Affine2, Mat2, Vec2; Motion, Meters, u16
}

TEST(TypeRegistryArc, StaysUsableAfterAPanicUnderTheWriteGuard) {
  const TypeRegistryArc arc;
  try {
    // The guard lives inside the try block, so unwinding destroys it before the handler runs.
    auto registry = arc.write();
    registry->register_type<Vec2>();
    platform::base::panic("stopped while registering");
  } catch (const platform::base::Panic&) {
  }
  // The registrations made before the panic stay; both kinds of access are handed out again.
  EXPECT_NE(arc.read()->get<Vec2>(), nullptr);
  arc.write()->register_type<Mat2>();
  // The 18 initial types, Vec2 from before the panic and Mat2 from after it; f32 was already
  // counted.
  EXPECT_EQ(arc.read()->len(), 20U);
  // Reading from a second thread checks that access is not limited to the thread in which the
  // panic happened.
  std::thread other([&] { EXPECT_NE(arc.read()->get<Mat2>(), nullptr); });
  other.join();
}

}  // namespace type_registry_test
