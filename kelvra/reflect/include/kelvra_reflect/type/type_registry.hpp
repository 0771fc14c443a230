#pragma once

#include <kelvra_reflect/kinds/array.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/declare/enum_ops.hpp>
#include <kelvra_reflect/builtins/euler_rot.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/map.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/type/registration.hpp>
#include <kelvra_reflect/kinds/set.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>

#include <platform/base/hash.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The type registry: the run-time catalogue of reflected types, one registration per type, found by
// type id, by full type path or by short type path.
namespace kelvra_reflect {

class TypeRegistry;

// How a reflected type describes itself to the registry; specialised per type:
//   static TypeRegistration get_type_registration();       its type information and records
//   static void register_type_dependencies(TypeRegistry&); registers the types it is built from
// Declared types and the standard containers get one below. A type whose registration differs
// specialises this template fully, at global scope and before anything registers it, usually
// deriving from DeclaredRegistration to keep the rest:
//   template <>
//   struct kelvra_reflect::GetTypeRegistration<game::Door> : DeclaredRegistration<game::Door> {
//     static TypeRegistration get_type_registration() {
//       TypeRegistration registration = DeclaredRegistration::get_type_registration();
//       registration.insert(ReflectComponent::from_type<game::Door>());
//       return registration;
//     }
//   };
// When hand-written registrations register one another, declare their classes first and define
// their functions after all of them.
template <class T>
struct GetTypeRegistration;

template <class T>
concept GetsTypeRegistration = requires(TypeRegistry& registry) {
  { GetTypeRegistration<std::remove_cvref_t<T>>::get_type_registration() } -> std::same_as<TypeRegistration>;
  GetTypeRegistration<std::remove_cvref_t<T>>::register_type_dependencies(registry);
};

class TypeRegistry {
  using ShortPathIndex = platform::base::HashMap<std::string_view, TypeId>;
  using FullPathIndex = platform::base::HashMap<std::string_view, TypeId>;
  using AmbiguousPaths = platform::base::HashSet<std::string_view>;
  using Registrations = platform::base::HashMap<TypeId, std::unique_ptr<TypeRegistration>, TypeIdHash>;

 public:
  // A registry holding the unit type, the sixteen primitives and the owned string.
  TypeRegistry();
  // A registry with nothing in it.
  [[nodiscard]] static TypeRegistry empty();

  // Defined in the library, with the tables' operations.
  TypeRegistry(TypeRegistry&&) noexcept;
  TypeRegistry& operator=(TypeRegistry&&) noexcept;
  TypeRegistry(const TypeRegistry&) = delete;
  TypeRegistry& operator=(const TypeRegistry&) = delete;
  ~TypeRegistry();

  // Registers T, then the types T is built from. A type already present is left as it is (with the
  // records added to it since) and its dependencies are not visited again; T is stored before its
  // dependencies, so a type that reaches itself through its fields ends the recursion.
  template <GetsTypeRegistration T>
  void register_type() {
    if (contains(type_id_of<T>())) return;
    using Get = GetTypeRegistration<std::remove_cvref_t<T>>;
    insert_new(Get::get_type_registration());
    Get::register_type_dependencies(*this);
  }

  // Stores a registration built elsewhere when its type is absent; answers whether it was stored.
  // A registration already present stays, records and all.
  bool add_registration(TypeRegistration registration);

  // Makes a record of type D for T and stores it in T's registration; stops when T is not registered.
  template <class T, FromType<std::remove_cvref_t<T>> D>
  void register_type_data() {
    using U = std::remove_cvref_t<T>;
    TypeRegistration* registration = get_mut(type_id_of<U>());
    if (registration == nullptr) unregistered_type_data(TypePath<U>::type_path(), full_type_name<D>());
    registration->insert(D::template from_type<U>());
  }

  // Lookups answer null for what is not registered.
  [[nodiscard]] const TypeRegistration* get(TypeId id) const;
  [[nodiscard]] TypeRegistration* get_mut(TypeId id);
  template <class T>
  [[nodiscard]] const TypeRegistration* get() const {
    return get(type_id_of<T>());
  }
  // By full type path, byte for byte.
  [[nodiscard]] const TypeRegistration* get_with_type_path(std::string_view path) const;
  [[nodiscard]] TypeRegistration* get_with_type_path_mut(std::string_view path);
  // By short type path; null for a short path that more than one registered type has.
  [[nodiscard]] const TypeRegistration* get_with_short_type_path(std::string_view short_path) const;
  [[nodiscard]] TypeRegistration* get_with_short_type_path_mut(std::string_view short_path);
  // Whether two or more registered types have this short path.
  [[nodiscard]] bool is_ambiguous(std::string_view short_path) const;

  // The record of type D in the registration of the type with this id, or null.
  template <class D>
  [[nodiscard]] const D* get_type_data(TypeId id) const {
    const TypeRegistration* registration = get(id);
    return registration != nullptr ? registration->data<D>() : nullptr;
  }
  template <class D>
  [[nodiscard]] D* get_type_data_mut(TypeId id) {
    TypeRegistration* registration = get_mut(id);
    return registration != nullptr ? registration->data_mut<D>() : nullptr;
  }

  [[nodiscard]] bool contains(TypeId id) const;
  template <class T>
  [[nodiscard]] bool contains() const {
    return contains(type_id_of<T>());
  }
  [[nodiscard]] usize len() const { return registrations_.size(); }
  [[nodiscard]] bool is_empty() const { return registrations_.empty(); }

  // Visits every registration, in no particular order.
  class Iterator {
   public:
    using Inner = Registrations::const_iterator;
    explicit Iterator(Inner inner) : inner_(inner) {}
    const TypeRegistration& operator*() const { return *inner_->second; }
    const TypeRegistration* operator->() const { return inner_->second.get(); }
    Iterator& operator++() {
      ++inner_;
      return *this;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.inner_ == b.inner_; }

   private:
    Inner inner_;
  };
  [[nodiscard]] Iterator begin() const { return Iterator(registrations_.begin()); }
  [[nodiscard]] Iterator end() const { return Iterator(registrations_.end()); }

  // Runs the registration of every type that put itself on the start-up list (automatic.hpp).
  void register_derived_types();

 private:
  struct EmptyTag {};
  explicit TypeRegistry(EmptyTag);

  // Indexes and stores a registration whose type is absent.
  void insert_new(TypeRegistration registration);
  static void update_registration_indices(const TypeRegistration& registration, ShortPathIndex& short_paths,
                                          FullPathIndex& full_paths, AmbiguousPaths& ambiguous);
  [[noreturn]] static void unregistered_type_data(std::string_view type_path, std::string_view data_name);

  Registrations registrations_;
  ShortPathIndex id_by_short_path_;
  FullPathIndex id_by_full_path_;
  AmbiguousPaths ambiguous_short_paths_;
};

// ---- Registrations of declared types and of the standard containers ----

namespace registration_detail {

template <class T>
constexpr Traits declared_traits() {
  if constexpr (DeclaredEnum<T>) {
    return ENUM_DECLARATION<T>.traits;
  } else {
    return DECLARATION<T>.traits;
  }
}

// Whether the I-th of Ts is the first of its type.
template <std::size_t I, class... Ts>
constexpr bool first_of_its_type() {
  using List = std::tuple<Ts...>;
  return [&]<std::size_t... J>(std::index_sequence<J...>) {
    return !(std::is_same_v<std::tuple_element_t<J, List>, std::tuple_element_t<I, List>> || ...);
  }
  (std::make_index_sequence<I>{});
}

// Registers each distinct type of Ts once, in order; types without a registration are passed over.
template <class... Ts>
void register_distinct(TypeRegistry& registry) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using F = std::tuple_element_t<I, std::tuple<Ts...>>;
          if constexpr (first_of_its_type<I, Ts...>() && GetsTypeRegistration<F>) registry.register_type<F>();
        }(),
        ...);
  }
  (std::index_sequence_for<Ts...>{});
}

template <class Fields>
struct FieldTypes;
template <class... Fields>
struct FieldTypes<std::tuple<Fields...>> {
  static void register_all(TypeRegistry& registry) { register_distinct<typename Fields::Type...>(registry); }
};

// The field types of every variant, in variant and field order.
template <class Variants>
struct VariantFieldTypes;
template <class... Variants>
struct VariantFieldTypes<std::tuple<Variants...>> {
  template <class... Fields>
  static std::tuple<typename Fields::Type...> types_of(std::tuple<Fields...>*);
  using All = decltype(std::tuple_cat(types_of(static_cast<decltype(Variants::fields)*>(nullptr))...));

  template <class... Ts>
  static void register_list(TypeRegistry& registry, std::tuple<Ts...>*) {
    register_distinct<Ts...>(registry);
  }
  static void register_all(TypeRegistry& registry) { register_list(registry, static_cast<All*>(nullptr)); }
};

}  // namespace registration_detail

// The registration a declaration implies: the pointer views for every type, conversion from reflected
// data where the type has it, and the default value when the declaration lists Default; the
// dependencies are the distinct field types (of every variant, for an enum), in field order.
template <class T>
struct DeclaredRegistration {
  static TypeRegistration get_type_registration() {
    TypeRegistration registration = TypeRegistration::of<T>();
    insert_declared_type_data(registration);
    return registration;
  }

  static void insert_declared_type_data(TypeRegistration& registration) {
    registration.insert(ReflectFromPtr::from_type<T>());
    if constexpr (IsFromReflect<T>) registration.insert(ReflectFromReflect::from_type<T>());
    if constexpr (has_trait(registration_detail::declared_traits<T>(), Traits::Default) &&
                  std::is_default_constructible_v<T>) {
      registration.insert(ReflectDefault::from_type<T>());
    }
  }

  static void register_type_dependencies(TypeRegistry& registry) {
    if constexpr (DeclaredEnum<T>) {
      registration_detail::VariantFieldTypes<
          std::remove_cvref_t<decltype(ENUM_DECLARATION<T>.variants)>>::register_all(registry);
    } else {
      registration_detail::FieldTypes<std::remove_cvref_t<decltype(DECLARATION<T>.fields)>>::register_all(
          registry);
    }
  }
};

template <class T>
requires(Declared<T> || DeclaredEnum<T>) && Reflected<T> struct GetTypeRegistration<T>
    : DeclaredRegistration<T> {
};

// A container's registration: the pointer views and conversion from reflected data; its dependencies
// are its element types in order.
template <class T, class... Elements>
struct ContainerRegistration {
  static TypeRegistration get_type_registration() {
    TypeRegistration registration = TypeRegistration::of<T>();
    registration.insert(ReflectFromPtr::from_type<T>());
    if constexpr (IsFromReflect<T>) registration.insert(ReflectFromReflect::from_type<T>());
    return registration;
  }
  static void register_type_dependencies(TypeRegistry& registry) {
    registration_detail::register_distinct<Elements...>(registry);
  }
};

template <class T>
requires Reflected<std::vector<T>>
struct GetTypeRegistration<std::vector<T>> : ContainerRegistration<std::vector<T>, T> {
};

// An array's registration holds its type information alone; it registers its element type.
template <class T, std::size_t N>
requires Reflected<std::array<T, N>>
struct GetTypeRegistration<std::array<T, N>> {
  static TypeRegistration get_type_registration() { return TypeRegistration::of<std::array<T, N>>(); }
  static void register_type_dependencies(TypeRegistry& registry) {
    registration_detail::register_distinct<T>(registry);
  }
};

template <class K, class V>
requires Reflected<std::unordered_map<K, V>>
struct GetTypeRegistration<std::unordered_map<K, V>> : ContainerRegistration<std::unordered_map<K, V>, K, V> {
};

template <class T>
requires Reflected<std::unordered_set<T>>
struct GetTypeRegistration<std::unordered_set<T>> : ContainerRegistration<std::unordered_set<T>, T> {
};

// A tuple's registration holds its type information alone; it registers each element type in
// element order (a repeated one again, which finds it present). The unit value is the empty tuple.
template <class... Ts>
requires Reflected<std::tuple<Ts...>>
struct GetTypeRegistration<std::tuple<Ts...>> {
  static TypeRegistration get_type_registration() { return TypeRegistration::of<std::tuple<Ts...>>(); }
  static void register_type_dependencies(TypeRegistry& registry) {
    (
        [&] {
          if constexpr (GetsTypeRegistration<Ts>) registry.register_type<Ts>();
        }(),
        ...);
  }
};

// ---- Built-in types whose registrations are written out per type (automatic_builtins.cpp) ----

// Declares that T's registration is written out by hand in a source file (its records listed there);
// its dependencies are those its declaration implies. Use at namespace scope outside any namespace
// or inside kelvra_reflect, before anything registers T.
#define KELVRA_BUILTIN_REGISTRATION(...)                               \
  template <>                                                          \
  struct kelvra_reflect::GetTypeRegistration<__VA_ARGS__>              \
      : ::kelvra_reflect::DeclaredRegistration<__VA_ARGS__> {          \
    static ::kelvra_reflect::TypeRegistration get_type_registration(); \
  }

// The same for a type reflected without a declaration, built from nothing else.
#define KELVRA_BUILTIN_VALUE_REGISTRATION(...)                                 \
  template <>                                                                  \
  struct kelvra_reflect::GetTypeRegistration<__VA_ARGS__> {                    \
    static ::kelvra_reflect::TypeRegistration get_type_registration();         \
    static void register_type_dependencies(::kelvra_reflect::TypeRegistry&) {} \
  }

template <class T>
requires Reflected<std::optional<T>>
struct GetTypeRegistration<std::optional<T>> : ContainerRegistration<std::optional<T>, T> {
};

template <class T>
requires Reflected<platform::base::Range<T>>
struct GetTypeRegistration<platform::base::Range<T>> : ContainerRegistration<platform::base::Range<T>, T> {
};

// A closed range registers nothing after itself.
template <class T>
requires Reflected<platform::base::RangeInclusive<T>>
struct GetTypeRegistration<platform::base::RangeInclusive<T>>
    : ContainerRegistration<platform::base::RangeInclusive<T>> {
};

}  // namespace kelvra_reflect

// The primitives and the owned string.
KELVRA_BUILTIN_REGISTRATION(bool);
KELVRA_BUILTIN_REGISTRATION(char32_t);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::u8);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::u16);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::u32);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::u64);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::u128);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::usize);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::i8);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::i16);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::i32);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::i64);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::i128);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::isize);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::f32);
KELVRA_BUILTIN_REGISTRATION(kelvra_reflect::f64);
KELVRA_BUILTIN_REGISTRATION(std::string);

// The other built-in values.
KELVRA_BUILTIN_VALUE_REGISTRATION(kelvra_reflect::Duration);
KELVRA_BUILTIN_VALUE_REGISTRATION(kelvra_reflect::Instant);
KELVRA_BUILTIN_VALUE_REGISTRATION(kelvra_reflect::TypeId);
KELVRA_BUILTIN_VALUE_REGISTRATION(std::filesystem::path);
KELVRA_BUILTIN_VALUE_REGISTRATION(platform::base::OsString);
KELVRA_BUILTIN_VALUE_REGISTRATION(platform::base::SmolStr);
KELVRA_BUILTIN_VALUE_REGISTRATION(platform::base::CowStr);
KELVRA_BUILTIN_VALUE_REGISTRATION(platform::base::SocketAddr);
KELVRA_BUILTIN_VALUE_REGISTRATION(platform::base::RangeFull);
KELVRA_BUILTIN_VALUE_REGISTRATION(platform::base::Uuid);
KELVRA_BUILTIN_VALUE_REGISTRATION(platform::base::NonNilUuid);
KELVRA_BUILTIN_VALUE_REGISTRATION(platform::base::NodeIndex);
#define KELVRA_NON_ZERO_REGISTRATION(INTEGER) \
  KELVRA_BUILTIN_VALUE_REGISTRATION(platform::base::NonZero<kelvra_reflect::INTEGER>);
KELVRA_FOR_EACH_NON_ZERO_INTEGER(KELVRA_NON_ZERO_REGISTRATION)
#undef KELVRA_NON_ZERO_REGISTRATION
KELVRA_BUILTIN_VALUE_REGISTRATION(vecmath::EulerRot);

// The vector-math types: their dependencies are their field types.
#define KELVRA_VECMATH_REGISTRATION(TYPE) KELVRA_BUILTIN_REGISTRATION(vecmath::TYPE);
KELVRA_FOR_EACH_VECMATH_TYPE(KELVRA_VECMATH_REGISTRATION)
#undef KELVRA_VECMATH_REGISTRATION

namespace kelvra_reflect {

// The application's registry, shared: copies of the handle reach one registry behind one
// reader-writer lock, destroyed with the last copy. Any number of readers or one writer at a time;
// `read` and `write` block. A holder that ends by a panic releases the lock on the way out and
// leaves the registry as it was then, usable by the next caller.
class TypeRegistryArc {
  struct Shared {
    explicit Shared(TypeRegistry r) : registry(std::move(r)) {}
    std::shared_mutex lock;
    TypeRegistry registry;
  };

 public:
  class ReadGuard {
   public:
    const TypeRegistry& operator*() const { return *registry_; }
    const TypeRegistry* operator->() const { return registry_; }

   private:
    friend class TypeRegistryArc;
    explicit ReadGuard(Shared& shared) : lock_(shared.lock), registry_(&shared.registry) {}
    std::shared_lock<std::shared_mutex> lock_;
    const TypeRegistry* registry_;
  };

  class WriteGuard {
   public:
    TypeRegistry& operator*() const { return *registry_; }
    TypeRegistry* operator->() const { return registry_; }

   private:
    friend class TypeRegistryArc;
    explicit WriteGuard(Shared& shared) : lock_(shared.lock), registry_(&shared.registry) {}
    std::unique_lock<std::shared_mutex> lock_;
    TypeRegistry* registry_;
  };

  // A handle to a new registry with the base registrations.
  TypeRegistryArc() : TypeRegistryArc(TypeRegistry()) {}
  explicit TypeRegistryArc(TypeRegistry registry) : shared_(std::make_shared<Shared>(std::move(registry))) {}

  [[nodiscard]] ReadGuard read() const { return ReadGuard(*shared_); }
  [[nodiscard]] WriteGuard write() const { return WriteGuard(*shared_); }

  // Whether two handles reach the same registry.
  friend bool operator==(const TypeRegistryArc& a, const TypeRegistryArc& b) {
    return a.shared_ == b.shared_;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace kelvra_reflect
