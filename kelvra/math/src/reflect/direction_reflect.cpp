// The registrations and the text form of the directions.

#include "kelvra_math/reflect/direction.hpp"

#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/serial/reader.hpp>
#include <platform/serial/vecmath.hpp>
#include <platform/serial/writer.hpp>

#include <string>
#include <tuple>
#include <utility>

namespace kelvra_math::direction {
namespace {

using platform::serial::Error;
using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::Status;

// Declared without a body, so using the form code with a direction that has no specialisation
// fails to compile.
template <class D>
struct DirectionFormNames;
template <>
struct DirectionFormNames<Dir2> {
  static constexpr std::string_view NAME = "Dir2";
  static constexpr std::string_view EXPECTING = "tuple struct Dir2";
  // Reported only when the input is a sequence without a first element; EXPECTING describes the
  // type in the other mismatches.
  static constexpr std::string_view LENGTH_EXPECTING = "tuple struct Dir2 with 1 element";
};
template <>
struct DirectionFormNames<Dir3> {
  static constexpr std::string_view NAME = "Dir3";
  static constexpr std::string_view EXPECTING = "tuple struct Dir3";
  static constexpr std::string_view LENGTH_EXPECTING = "tuple struct Dir3 with 1 element";
};
template <>
struct DirectionFormNames<Dir3A> {
  static constexpr std::string_view NAME = "Dir3A";
  static constexpr std::string_view EXPECTING = "tuple struct Dir3A";
  static constexpr std::string_view LENGTH_EXPECTING = "tuple struct Dir3A with 1 element";
};
template <>
struct DirectionFormNames<Dir4> {
  static constexpr std::string_view NAME = "Dir4";
  static constexpr std::string_view EXPECTING = "tuple struct Dir4";
  static constexpr std::string_view LENGTH_EXPECTING = "tuple struct Dir4 with 1 element";
};

// The wrapped vector of a direction, reached through its declared field.
template <class D>
auto& direction_vector(D& value) {
  // Returns a reference into the direction itself, which lets direction_holding assign the vector
  // through it.
  return std::get<0>(kelvra_reflect::DECLARATION<D>.fields).get(value);
}
// The overload for reading. Its return type also supplies the vector type of each direction, both
// for the parameter of direction_holding and for DirectionVisitor::Vec, so the type is not spelled
// out anywhere here.
template <class D>
const auto& direction_vector(const D& value) {
  return std::get<0>(kelvra_reflect::DECLARATION<D>.fields).get(value);
}

// Builds a direction around a vector by copying its components as given. Nothing is rescaled on
// this path: a vector (0.6, 0.8) read for Dir2 is stored as exactly those two numbers.
template <class D>
D direction_holding(const std::remove_cvref_t<decltype(direction_vector(std::declval<const D&>()))>& vec) {
  // Needs a default constructor; the value it sets is overwritten on the next line.
  D out;
  direction_vector(out) = vec;
  return out;
}

// The newtype struct around the vector, or a sequence whose first element is the vector.
template <class D>
class DirectionVisitor final : public platform::serial::ValueVisitor<D> {
 public:
  using Vec = std::remove_cvref_t<decltype(direction_vector(std::declval<const D&>()))>;
  using Names = DirectionFormNames<D>;

  [[nodiscard]] std::string expecting() const override { return std::string(Names::EXPECTING); }
  // The reader stands at the wrapped value here, so the vector's own form reads it directly.
  Status visit_newtype_struct(Reader& reader) override {
    Result<Vec> vec = platform::serial::Form<Vec>::read(reader);
    if (!vec) return platform::serial::fail(std::move(vec).error());
    return this->done(direction_holding<D>(*vec));
  }
  // The first element is the whole vector, not its first component. For Dir2, an input shaped like
  // [[1, 0]] gives the vector (1, 0), whereas in [1, 0] the lone 1 would be handed to the vector's
  // form.
  Status visit_seq(platform::serial::SeqAccess& seq) override {
    Result<std::optional<Vec>> vec = seq.template next_element<Vec>();
    if (!vec) return platform::serial::fail(std::move(vec).error());
    // An empty sequence is no read error, only an empty optional, so it needs its own check before
    // the double dereference below.
    if (!*vec) return platform::serial::fail(Error::invalid_length(0, Names::LENGTH_EXPECTING));
    return this->done(direction_holding<D>(**vec));
  }
};

// Writes the wrapped vector under the type's name, the counterpart of visit_newtype_struct. The
// vector is reached by reference and written in its own form.
template <class D>
Status write_direction(const D& value, platform::serial::Writer& writer) {
  return writer.write_newtype_struct(DirectionFormNames<D>::NAME,
                                     platform::serial::Serialize::of(direction_vector(value)));
}

// Passes the same NAME to the reader that write_direction gives to the writer, so the two must
// change together. The reader calls back into the visitor, and read_with returns the direction
// stored there by done() or the error.
template <class D>
Result<D> read_direction(Reader& reader) {
  DirectionVisitor<D> visitor;
  return platform::serial::read_with<D>(visitor, [&](platform::serial::Visitor& v) {
    return reader.read_newtype_struct(DirectionFormNames<D>::NAME, v);
  });
}

template <class D>
kelvra_reflect::TypeRegistration direction_registration() {
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<D>();
  // Adds the type data that the declaration of D asks for; the two serial entries are not left to
  // it but inserted separately below.
  kelvra_reflect::DeclaredRegistration<D>::insert_declared_type_data(registration);
  registration.insert(kelvra_reflect::ReflectSerialize::from_type<D>());
  registration.insert(kelvra_reflect::ReflectDeserialize::from_type<D>());
  return registration;
}

}  // namespace
}  // namespace kelvra_math::direction

// Defines the registration and both form members for one direction, each forwarding to a template
// above. It must be expanded at global scope, because the definitions name their classes by full
// path. Writer and Reader can stay unqualified, since parameters of a member defined outside its
// class are looked up in that class's scope.
#define KELVRA_MATH_DIRECTION_DEFINE(TYPE)                                                     \
  kelvra_reflect::TypeRegistration                                                             \
  kelvra_reflect::GetTypeRegistration<kelvra_math::direction::TYPE>::get_type_registration() { \
    return kelvra_math::direction::direction_registration<kelvra_math::direction::TYPE>();     \
  }                                                                                            \
  platform::serial::Status platform::serial::Form<kelvra_math::direction::TYPE>::write(        \
      const kelvra_math::direction::TYPE& value, Writer& writer) {                             \
    return kelvra_math::direction::write_direction(value, writer);                             \
  }                                                                                            \
  platform::serial::Result<kelvra_math::direction::TYPE>                                       \
  platform::serial::Form<kelvra_math::direction::TYPE>::read(Reader& reader) {                 \
    return kelvra_math::direction::read_direction<kelvra_math::direction::TYPE>(reader);       \
  }

// A further direction needs a line here as well as a DirectionFormNames specialisation.
KELVRA_MATH_DIRECTION_DEFINE(Dir2)
KELVRA_MATH_DIRECTION_DEFINE(Dir3)
KELVRA_MATH_DIRECTION_DEFINE(Dir3A)
KELVRA_MATH_DIRECTION_DEFINE(Dir4)

#undef KELVRA_MATH_DIRECTION_DEFINE
