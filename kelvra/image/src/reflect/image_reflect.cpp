// The reflection of the image asset: an opaque value taken in only from a concrete image.

#include "kelvra_image/reflect/image.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kelvra_image::image::image_reflect {

namespace {

using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectBox;

struct ImageOps : kelvra_reflect::ConcreteBase<Image, ImageOps> {
  using Base = kelvra_reflect::ConcreteBase<Image, ImageOps>;
  using Base::as_partial;
  using Base::as_partial_mut;
  using Base::into_partial;
  using Base::self;

  static constexpr const kelvra_reflect::ReflectTable& TABLE = IMAGE_TABLE;

  // The value as an image when it is a concrete one; a dynamic value never is.
  static const Image* image_of(PartialReflectRef value) {
    return kelvra_reflect::exact_value<Image>(value, TABLE);
  }

  static kelvra_reflect::ApplyResult try_apply(void* p, PartialReflectRef source) {
    const Image* image = image_of(source);
    if (image == nullptr) {
      return kelvra_reflect::defaults::mismatched_types(source, kelvra_reflect::TypePath<Image>::type_path());
    }
    if (image != &self(p)) self(p) = *image;
    return {};
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::Opaque; }
  static kelvra_reflect::ReflectView view(const void* p) {
    return kelvra_reflect::ReflectView(
        kelvra_reflect::ReflectView::VariantType(std::in_place_index<8>, as_partial(p)));
  }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) {
    return kelvra_reflect::ReflectViewMut(
        kelvra_reflect::ReflectViewMut::VariantType(std::in_place_index<8>, as_partial_mut(p)));
  }
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::ReflectViewOwned(
        kelvra_reflect::ReflectViewOwned::VariantType(std::in_place_index<8>, into_partial(p)));
  }
  // An image has no dynamic form: both are copies.
  static kelvra_reflect::PartialReflectBox to_dynamic(const void* p) {
    return kelvra_reflect::PartialReflectBox(&TABLE.partial, new Image(self(p)));
  }
  static platform::base::Expected<ReflectBox, kelvra_reflect::ReflectCloneError> reflect_clone(
      const void* p) {
    return ReflectBox(&TABLE, new Image(self(p)));
  }
  static std::optional<kelvra_reflect::u64> reflect_hash(const void*) { return std::nullopt; }
  static std::optional<bool> reflect_partial_eq(const void*, PartialReflectRef) { return std::nullopt; }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return f.write_str(self(p).debug_string());
  }
};

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> image_type_info_cell;

}  // namespace

constinit const kelvra_reflect::ReflectTable IMAGE_TABLE = kelvra_reflect::make_reflect_table<ImageOps>();

}  // namespace kelvra_image::image::image_reflect

namespace kelvra_reflect {

using kelvra_image::image::Image;

const TypeInfo& Typed<Image>::type_info() {
  return declared_type_info<Image>(kelvra_image::image::image_reflect::image_type_info_cell);
}

// A copy of a concrete image; none for anything else.
std::optional<Image> FromReflect<Image>::from_reflect(PartialReflectRef value) {
  if (const Image* image = kelvra_image::image::image_reflect::ImageOps::image_of(value)) return *image;
  return std::nullopt;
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
