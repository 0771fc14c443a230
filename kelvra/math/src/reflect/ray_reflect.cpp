// The registrations and the text form of the rays.

#include "kelvra_math/reflect/ray.hpp"

#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/serial/reader.hpp>
#include <platform/serial/vecmath.hpp>
#include <platform/serial/writer.hpp>

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace kelvra_math::ray {
namespace {

using platform::serial::Error;
using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::Status;

// The index of a name is the number the key visitor stores and visit_map tests, so 0 must remain
// the origin. The write and the error messages spell the names out again and must be changed along
// with this list.
constexpr std::array<std::string_view, 2> RAY_FIELD_NAMES{"origin", "direction"};

// Only the specialisations below exist, so using the form code with another ray type stops at
// compile time.
template <class R>
struct RayFormNames;
template <>
struct RayFormNames<Ray2d> {
  static constexpr std::string_view NAME = "Ray2d";
  static constexpr std::string_view EXPECTING = "struct Ray2d";
  static constexpr std::string_view LENGTH_EXPECTING = "struct Ray2d with 2 elements";
};
template <>
struct RayFormNames<Ray3d> {
  static constexpr std::string_view NAME = "Ray3d";
  static constexpr std::string_view EXPECTING = "struct Ray3d";
  static constexpr std::string_view LENGTH_EXPECTING = "struct Ray3d with 2 elements";
};

// Which field a key names: 0 "origin", 1 "direction", or none for a key that is skipped.
class RayFieldKeyVisitor final : public platform::serial::Visitor {
 public:
  // Starts empty and stays empty when the key names no field, which visit_map takes as the sign to
  // skip the value.
  std::optional<std::size_t> field;

  [[nodiscard]] std::string expecting() const override { return "field identifier"; }
  Status visit_u64(platform::serial::u64 value) override {
    // An index outside the list is not an error: 1 selects the direction, while 5 leaves the field
    // empty and still succeeds.
    if (value < RAY_FIELD_NAMES.size()) field = static_cast<std::size_t>(value);
    return {};
  }
  Status visit_str(std::string_view name) override {
    for (std::size_t i = 0; i < RAY_FIELD_NAMES.size(); ++i) {
      // The names are distinct, so at most one can match and the loop needs no early exit.
      if (RAY_FIELD_NAMES[i] == name) field = i;
    }
    return {};
  }
  Status visit_bytes(std::span<const std::byte> bytes) override {
    // Byte strings go through the same name comparison, so a key gives the same result in either
    // form.
    return visit_str(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
};

// A key is asked for as whatever the input holds, so that the object notation hands over unsigned
// indices and byte strings as well as names.
class RayFieldKeySeed final : public platform::serial::Seed {
 public:
  std::optional<std::size_t> field;
  Status read(Reader& reader) override {
    RayFieldKeyVisitor visitor;
    if (auto r = reader.read_any(visitor); !r) return r;
    // The visitor ends with this call, so its answer is copied to the seed, where visit_map reads
    // it.
    field = visitor.field;
    return {};
  }
};

// Takes the vector and direction types from the members of R, so one visitor serves both the 2D
// and the 3D ray.
template <class R>
class RayVisitor final : public platform::serial::ValueVisitor<R> {
 public:
  using Vec = decltype(R::origin);
  using Dir = decltype(R::direction);
  using Names = RayFormNames<R>;

  [[nodiscard]] std::string expecting() const override { return std::string(Names::EXPECTING); }

  // Collects the fields in any order and builds the ray only when both are present. An empty
  // optional means "not seen yet", which serves both the duplicate check and the check for missing
  // fields.
  Status visit_map(platform::serial::MapAccess& map) override {
    std::optional<Vec> origin;
    std::optional<Dir> direction;
    for (;;) {
      // A new seed for each key, so that a field found for an earlier key cannot carry over to an
      // unknown one.
      RayFieldKeySeed key;
      Result<bool> more = map.next_key_seed(key);
      if (!more) return platform::serial::fail(std::move(more).error());
      if (!*more) break;
      if (!key.field) {
        // Moves past the value that belongs to the unknown key; without this the next request for
        // a key would come while a value is still pending.
        if (auto r = map.skip_value(); !r) return r;
        continue;
      }
      if (*key.field == 0) {
        // Tested before the value is read, so a second "origin" fails as a duplicate even if its
        // value is malformed.
        if (origin) return platform::serial::fail(Error::duplicate_field("origin"));
        Result<Vec> value = map.template next_value<Vec>();
        if (!value) return platform::serial::fail(std::move(value).error());
        origin = *value;
      } else {
        // The else branch can only mean index 1, as the key visitor stores no index beyond the
        // list of names.
        if (direction) return platform::serial::fail(Error::duplicate_field("direction"));
        Result<Dir> value = map.template next_value<Dir>();
        if (!value) return platform::serial::fail(std::move(value).error());
        direction = *value;
      }
    }
    // When both fields are absent the origin is the one reported.
    if (!origin) return platform::serial::fail(Error::missing_field("origin"));
    if (!direction) return platform::serial::fail(Error::missing_field("direction"));
    return this->done(R{*origin, *direction});
  }

  // Reads by position, origin first and then direction. A sequence with one element yields an
  // origin and then fails with a reported length of 1; an empty one fails with 0.
  Status visit_seq(platform::serial::SeqAccess& seq) override {
    Result<std::optional<Vec>> origin = seq.template next_element<Vec>();
    if (!origin) return platform::serial::fail(std::move(origin).error());
    if (!*origin) return platform::serial::fail(Error::invalid_length(0, Names::LENGTH_EXPECTING));
    Result<std::optional<Dir>> direction = seq.template next_element<Dir>();
    if (!direction) return platform::serial::fail(std::move(direction).error());
    if (!*direction) return platform::serial::fail(Error::invalid_length(1, Names::LENGTH_EXPECTING));
    // Each value is wrapped twice, in a result and in an optional; both layers were checked above.
    return this->done(R{**origin, **direction});
  }
};

// Writes the fields in the order visit_seq expects them. The 2 must equal the number of field
// calls, and the first failure returns without calling end().
template <class R>
Status write_ray(const R& value, platform::serial::Writer& writer) {
  Result<platform::serial::StructWriter*> out = writer.write_struct(RayFormNames<R>::NAME, 2);
  if (!out) return platform::serial::fail(std::move(out).error());
  if (auto r = (*out)->field("origin", value.origin); !r) return r;
  if (auto r = (*out)->field("direction", value.direction); !r) return r;
  return (*out)->end();
}

// Gives the reader the type name and the field list, then lets it choose the visitor method that
// suits the input. read_with turns the visitor's stored ray or the error into the result.
template <class R>
Result<R> read_ray(Reader& reader) {
  RayVisitor<R> visitor;
  return platform::serial::read_with<R>(visitor, [&](platform::serial::Visitor& v) {
    return reader.read_struct(RayFormNames<R>::NAME, RAY_FIELD_NAMES, v);
  });
}

template <class R>
kelvra_reflect::TypeRegistration ray_registration() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<R>();
  // Brings in what the declaration of R asks for; reading and writing are added by hand
  // afterwards.
  kelvra_reflect::DeclaredRegistration<R>::insert_declared_type_data(registration);
  registration.insert(kelvra_reflect::ReflectDeserialize::from_type<R>());
  registration.insert(kelvra_reflect::ReflectSerialize::from_type<R>());
  return registration;
}

}  // namespace
}  // namespace kelvra_math::ray

// Defines the three members for one ray type by forwarding to the templates above. The class names
// are written as full paths, so the macro has to be expanded outside any namespace.
#define KELVRA_MATH_RAY_DEFINE(TYPE)                                                                     \
  kelvra_reflect::TypeRegistration                                                                       \
  kelvra_reflect::GetTypeRegistration<kelvra_math::ray::TYPE>::get_type_registration() {                 \
    return kelvra_math::ray::ray_registration<kelvra_math::ray::TYPE>();                                 \
  }                                                                                                      \
  platform::serial::Status platform::serial::Form<kelvra_math::ray::TYPE>::write(                        \
      const kelvra_math::ray::TYPE& value, Writer& writer) {                                             \
    return kelvra_math::ray::write_ray(value, writer);                                                   \
  }                                                                                                      \
  platform::serial::Result<kelvra_math::ray::TYPE> platform::serial::Form<kelvra_math::ray::TYPE>::read( \
      Reader& reader) {                                                                                  \
    return kelvra_math::ray::read_ray<kelvra_math::ray::TYPE>(reader);                                   \
  }

// Each ray type listed here also needs its RayFormNames specialisation, which the form functions
// look up.
KELVRA_MATH_RAY_DEFINE(Ray2d)
KELVRA_MATH_RAY_DEFINE(Ray3d)

#undef KELVRA_MATH_RAY_DEFINE
