// The reflection and the written forms of the rigid transforms.

#include "kelvra_math/reflect/isometry.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include "fields_form.hpp"

#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/serial/vecmath.hpp>

#include <array>
#include <string_view>

namespace kelvra_math::isometry_reflection {

namespace {

// Gives the shared struct operations the two things specific to this type: the table its reflected
// references use and the name shown in debug text. The table is bound by reference, so it can be
// defined further down.
struct Isometry2dOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = ISOMETRY2D_TABLE;
  static std::string_view debug_name() { return "Isometry2d"; }
};
using Isometry2dOps = kelvra_reflect::OwnStructOps<Isometry2d, Isometry2dOwn>;

// The same pairing for the 3D type; the table and the name must belong to the same isometry.
struct Isometry3dOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = ISOMETRY3D_TABLE;
  static std::string_view debug_name() { return "Isometry3d"; }
};
using Isometry3dOps = kelvra_reflect::OwnStructOps<Isometry3d, Isometry3dOwn>;

// One cell per type holds its lazily built description. constinit makes the cell ready before any
// dynamic initialiser runs, so asking for type information during static start-up finds a usable
// cell.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> isometry2d_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> isometry3d_type_info_cell;

// Shared by both isometries. The values and seeds below carry no names, so they line up with this
// list by position: index 0 is the rotation, index 1 the translation.
constexpr std::array<std::string_view, 2> ISOMETRY_FIELDS{"rotation", "translation"};
// Gathers the type name, the field names and the two texts for error messages, so that writing and
// reading work from the same description.
constexpr fields_form::Shape ISOMETRY2D_SHAPE{"Isometry2d", ISOMETRY_FIELDS, "struct Isometry2d",
                                              "struct Isometry2d with 2 elements"};
constexpr fields_form::Shape ISOMETRY3D_SHAPE{"Isometry3d", ISOMETRY_FIELDS, "struct Isometry3d",
                                              "struct Isometry3d with 2 elements"};

// Writes an isometry, each field in its own type's form.
template <class T>
platform::serial::Status isometry_write(const T& value, platform::serial::Writer& writer,
                                        const fields_form::Shape& shape) {
  // Must keep the order of ISOMETRY_FIELDS; swapping the two entries would write the translation
  // under "rotation".
  const std::array<platform::serial::Serialize, 2> fields{platform::serial::Serialize::of(value.rotation),
                                                          platform::serial::Serialize::of(value.translation)};
  return fields_form::write(writer, shape, fields);
}

// Reads an isometry of rotation type R and translation type V.
template <class T, class R, class V>
platform::serial::Result<T> isometry_read(platform::serial::Reader& reader, const fields_form::Shape& shape) {
  // Each seed reads one field in its own type and keeps the result. The array below holds only
  // base pointers to these locals, which is how one routine can fill fields of different types.
  platform::serial::ValueSeed<R> rotation;
  platform::serial::ValueSeed<V> translation;
  const std::array<platform::serial::Seed*, 2> seeds{&rotation, &translation};
  // Returns before the seeds are dereferenced, so a failed read never touches an empty value. The
  // lines below rely on a successful read having filled both seeds.
  if (auto r = fields_form::read(reader, shape, seeds); !r)
    return platform::serial::fail(std::move(r).error());
  // The default value is only a starting point, as both of its parts are replaced before it is
  // returned.
  T out;
  out.rotation = *rotation.value;
  out.translation = *translation.value;
  return out;
}

}  // namespace

// Built at compile time, so other static objects can refer to the table whatever the order of
// initialisation.
constinit const kelvra_reflect::ReflectTable ISOMETRY2D_TABLE =
    kelvra_reflect::make_reflect_table<Isometry2dOps>();
constinit const kelvra_reflect::ReflectTable ISOMETRY3D_TABLE =
    kelvra_reflect::make_reflect_table<Isometry3dOps>();

}  // namespace kelvra_math::isometry_reflection

namespace kelvra_reflect {

using kelvra_math::Isometry2d;
using kelvra_math::Isometry3d;

// ---- Isometry2d ----

const TypeInfo& Typed<Isometry2d>::type_info() {
  // The cell handed over must be the one for this type, since the description kept in it is what
  // callers receive by reference.
  return kelvra_reflect::declared_type_info<Isometry2d>(
      kelvra_math::isometry_reflection::isometry2d_type_info_cell);
}

// From any struct, starting from the identity: a "rotation" of the struct kind
// gives its "cos" and "sin" by the rotation's own rule, a "translation" that
// converts as a Vec2 replaces (0, 0).
std::optional<Isometry2d> FromReflect<Isometry2d>::from_reflect(PartialReflectRef value) {
  return kelvra_math::isometry_reflection::Isometry2dOps::from_reflect(value);
}

// Includes a default entry, so an Isometry2d can also be created through its registration without
// a source value.
TypeRegistration GetTypeRegistration<Isometry2d>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<Isometry2d>();
  registration.insert(ReflectFromPtr::from_type<Isometry2d>());
  registration.insert(ReflectFromReflect::from_type<Isometry2d>());
  registration.insert(ReflectDefault::from_type<Isometry2d>());
  registration.insert(ReflectSerialize::from_type<Isometry2d>());
  registration.insert(ReflectDeserialize::from_type<Isometry2d>());
  return registration;
}

// Registers the types of the two fields. They are the same types the 2D read names as template
// arguments, so a change of field type has to be made in both places.
void GetTypeRegistration<Isometry2d>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<kelvra_math::Rot2>();
  registry.register_type<vecmath::Vec2>();
}

// ---- Isometry3d ----

const TypeInfo& Typed<Isometry3d>::type_info() {
  return kelvra_reflect::declared_type_info<Isometry3d>(
      kelvra_math::isometry_reflection::isometry3d_type_info_cell);
}

// From any struct, starting from the identity; each field replaces its part
// when it converts as a Quat or a Vec3A.
std::optional<Isometry3d> FromReflect<Isometry3d>::from_reflect(PartialReflectRef value) {
  return kelvra_math::isometry_reflection::Isometry3dOps::from_reflect(value);
}

// Offers the same capabilities as the 2D registration; an entry added to one is not picked up by
// the other.
TypeRegistration GetTypeRegistration<Isometry3d>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<Isometry3d>();
  registration.insert(ReflectFromPtr::from_type<Isometry3d>());
  registration.insert(ReflectFromReflect::from_type<Isometry3d>());
  registration.insert(ReflectDefault::from_type<Isometry3d>());
  registration.insert(ReflectSerialize::from_type<Isometry3d>());
  registration.insert(ReflectDeserialize::from_type<Isometry3d>());
  return registration;
}

// The translation is registered as Vec3A, the type that reading and conversion use for it, and not
// as Vec3.
void GetTypeRegistration<Isometry3d>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<vecmath::Quat>();
  registry.register_type<vecmath::Vec3A>();
}

}  // namespace kelvra_reflect

namespace platform::serial {

using kelvra_math::Isometry2d;
using kelvra_math::Isometry3d;
namespace iso = kelvra_math::isometry_reflection;

Status Form<Isometry2d>::write(const Isometry2d& value, Writer& writer) {
  return iso::isometry_write(value, writer, iso::ISOMETRY2D_SHAPE);
}

Result<Isometry2d> Form<Isometry2d>::read(Reader& reader) {
  // The type arguments are spelled out because none can be deduced from the reader or the shape.
  // Their order is result, rotation, translation.
  return iso::isometry_read<Isometry2d, kelvra_math::Rot2, vecmath::Vec2>(reader, iso::ISOMETRY2D_SHAPE);
}

Status Form<Isometry3d>::write(const Isometry3d& value, Writer& writer) {
  // Uses the same shape as the read below, which keeps the names written and the names expected
  // equal.
  return iso::isometry_write(value, writer, iso::ISOMETRY3D_SHAPE);
}

Result<Isometry3d> Form<Isometry3d>::read(Reader& reader) {
  // Quat and Vec3A must be assignable to the rotation and translation members, since isometry_read
  // assigns the seeds' values straight to them.
  return iso::isometry_read<Isometry3d, vecmath::Quat, vecmath::Vec3A>(reader, iso::ISOMETRY3D_SHAPE);
}

}  // namespace platform::serial
