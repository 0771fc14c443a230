// The reflection of the image asset: an opaque value taken in only from a concrete image.

#include "kelvra_image/reflect/image.hpp"

#include <kelvra_reflect/declare/own_opaque_ops.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kelvra_image::image::image_reflect {

namespace {

using kelvra_reflect::PartialReflectRef;

// Any concrete image may be taken in; equality is never determined and there is no hash.
struct ImageRules {
  using Value = Image;
  static constexpr const kelvra_reflect::ReflectTable& TABLE = IMAGE_TABLE;
  static bool accepts(const Image&) { return true; }
  static std::optional<kelvra_reflect::u64> hash(const Image&) { return std::nullopt; }
  static std::optional<bool> eq(const Image&, PartialReflectRef) { return std::nullopt; }
  static kelvra_reflect::FmtResult debug(const Image& image, kelvra_reflect::Formatter& f) {
    return f.write_str(image.debug_string());
  }
};

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> image_type_info_cell;

}  // namespace

constinit const kelvra_reflect::ReflectTable IMAGE_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::OwnOpaqueOps<ImageRules>>();

}  // namespace kelvra_image::image::image_reflect

namespace kelvra_reflect {

using kelvra_image::image::Image;

const TypeInfo& Typed<Image>::type_info() {
  return declared_type_info<Image>(kelvra_image::image::image_reflect::image_type_info_cell);
}

// A copy of a concrete image; none for anything else.
std::optional<Image> FromReflect<Image>::from_reflect(PartialReflectRef value) {
  return own_opaque_from_reflect<kelvra_image::image::image_reflect::ImageRules>(value);
}

TypeRegistration GetTypeRegistration<Image>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<Image>();
  registration.insert(ReflectFromPtr::from_type<Image>());
  registration.insert(ReflectFromReflect::from_type<Image>());
  registration.insert(ReflectDefault::from_type<Image>());
  return registration;
}

void GetTypeRegistration<Image>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect
