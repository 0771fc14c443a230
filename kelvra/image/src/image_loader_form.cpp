// The settings-text forms of the image loader settings: unit enums by variant name (or index),
// the format setting and the sampler as enums with one newtype variant, the sampler descriptor
// and the settings as records whose unknown fields are skipped when read.

#include "kelvra_image/image_loader.hpp"

#include <kelvra_asset/render_asset_form.hpp>
#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>
#include <platform/serial/writer.hpp>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_image::image_loader {

namespace {

using platform::serial::Reader;
using platform::serial::Result;
using platform::serial::Status;
using platform::serial::u32;
using platform::serial::Writer;

// What one enum's reader asks for and reports.
struct EnumForm {
  // One constant of this type per enum serves both directions: the writers take the name and the
  // variant names from it, and the reader also needs the two expectation texts. The views and the
  // span own nothing and point at static storage.
  std::string_view name;                    // "ImageFilterMode"
  std::span<const std::string_view> names;  // in index order
  std::string_view expecting;               // "enum ImageFilterMode"
  std::string_view index_expecting;         // "variant index 0 <= i < 2"
};

// The position of a name is its variant index, and both directions cast between that index and the
// enum value. The order in these arrays must therefore follow the enumerators' values; swapping
// two names would make existing text read back as another variant.
constexpr std::array<std::string_view, 3> IMAGE_FORMAT_NAMES = {"Jpeg", "Ktx2", "Png"};
constexpr std::array<std::string_view, 4> ADDRESS_MODE_NAMES = {"ClampToEdge", "Repeat", "MirrorRepeat",
                                                                "ClampToBorder"};
constexpr std::array<std::string_view, 2> FILTER_MODE_NAMES = {"Nearest", "Linear"};
constexpr std::array<std::string_view, 8> COMPARE_NAMES = {"Never",   "Less",     "Equal",        "LessEqual",
                                                           "Greater", "NotEqual", "GreaterEqual", "Always"};
constexpr std::array<std::string_view, 4> BORDER_COLOR_NAMES = {"TransparentBlack", "OpaqueBlack",
                                                                "OpaqueWhite", "Zero"};
// The writer takes the index of a setting without payload straight from the std::variant, so this
// order must be that of its alternatives. The reader and writer also use the fixed index 1 for
// Format.
constexpr std::array<std::string_view, 3> FORMAT_SETTING_NAMES = {"FromExtension", "Format", "Guess"};
// Index 0 stands for a sampler without a descriptor and index 1 for one with it; the sampler's
// reader and writer use these numbers directly.
constexpr std::array<std::string_view, 2> SAMPLER_NAMES = {"Default", "Descriptor"};

// The upper bound in the index text is written by hand and has to equal the number of names, here
// 3. Adding a variant means changing the name array and this text together.
constexpr EnumForm IMAGE_FORMAT_FORM{"ImageFormat", IMAGE_FORMAT_NAMES, "enum ImageFormat",
                                     "variant index 0 <= i < 3"};
constexpr EnumForm ADDRESS_MODE_FORM{"ImageAddressMode", ADDRESS_MODE_NAMES, "enum ImageAddressMode",
                                     "variant index 0 <= i < 4"};
constexpr EnumForm FILTER_MODE_FORM{"ImageFilterMode", FILTER_MODE_NAMES, "enum ImageFilterMode",
                                    "variant index 0 <= i < 2"};
constexpr EnumForm COMPARE_FORM{"ImageCompareFunction", COMPARE_NAMES, "enum ImageCompareFunction",
                                "variant index 0 <= i < 8"};
constexpr EnumForm BORDER_COLOR_FORM{"ImageSamplerBorderColor", BORDER_COLOR_NAMES,
                                     "enum ImageSamplerBorderColor", "variant index 0 <= i < 4"};
constexpr EnumForm FORMAT_SETTING_FORM{"ImageFormatSetting", FORMAT_SETTING_NAMES, "enum ImageFormatSetting",
                                       "variant index 0 <= i < 3"};
constexpr EnumForm SAMPLER_FORM{"ImageSampler", SAMPLER_NAMES, "enum ImageSampler",
                                "variant index 0 <= i < 2"};

// Reads the variant identifier, then hands the variant's index and payload access to `payload`.
template <class T, class Payload>
class EnumVisitor final : public platform::serial::ValueVisitor<T> {
 public:
  // Keeps a reference to the form, so the form must outlive the visitor; the forms passed in this
  // code are namespace-scope constants.
  EnumVisitor(const EnumForm& form, Payload payload) : form_(form), payload_(std::move(payload)) {}
  [[nodiscard]] std::string expecting() const override { return std::string(form_.expecting); }
  Status visit_enum(platform::serial::EnumAccess& data) override {
    platform::serial::VariantIdentifierSeed seed(form_.names, form_.index_expecting);
    // This step has to come first: it identifies the variant and leaves its position in
    // seed.index, which the payload callback needs to know what kind of content to ask for.
    Result<platform::serial::VariantAccess*> access = data.variant_seed(seed);
    if (!access) return platform::serial::fail(std::move(access).error());
    // The callback has to consume the variant's content through the access object, as a unit or as
    // a newtype, even when the index alone determines the value.
    Result<T> value = payload_(seed.index, **access);
    if (!value) return platform::serial::fail(std::move(value).error());
    return this->done(std::move(*value));
  }

 private:
  const EnumForm& form_;
  Payload payload_;
};

// The visitor lives on this stack frame and is used only during the read_with call. T is named by
// the caller, while the type of the callback is deduced, which lets each enum pass its own lambda.
template <class T, class Payload>
Result<T> read_enum(Reader& reader, const EnumForm& form, Payload payload) {
  EnumVisitor<T, Payload> visitor(form, std::move(payload));
  return platform::serial::read_with<T>(
      visitor, [&](platform::serial::Visitor& v) { return reader.read_enum(form.name, form.names, v); });
}

// An enum of unit variants, as its index.
template <class E>
Result<E> read_unit_enum(Reader& reader, const EnumForm& form) {
  return read_enum<E>(reader, form,
                      [](std::size_t index, platform::serial::VariantAccess& access) -> Result<E> {
                        // Asking for a unit variant reports a failure before the index is turned
                        // into a value.
                        if (Status unit = access.unit_variant(); !unit)
                          return platform::serial::fail(std::move(unit).error());
                        // The cast has no range check of its own and relies on the index being a
                        // position in form.names. For ImageFilterMode, "Linear" is position 1 and
                        // becomes the enumerator with value 1.
                        return static_cast<E>(index);
                      });
}

// The index must be below the number of names, since names[index] is not checked. Index and name
// are both passed on, so the writer can use either: index 1 of ImageFilterMode goes out as 1 and
// "Linear".
Status write_unit_variant(std::size_t index, const EnumForm& form, Writer& writer) {
  return writer.write_unit_variant(form.name, static_cast<u32>(index), form.names[index]);
}

// Works only for enums whose values count up from 0 without gaps, because the value itself is the
// position in the name array.
template <class E>
Status write_unit_enum(E value, const EnumForm& form, Writer& writer) {
  return write_unit_variant(static_cast<std::size_t>(value), form, writer);
}

using image::ImageSamplerDescriptor;

// Ties each field name to its member for reading. Writing takes only the record's name from here
// and lists the fields by hand, so a new field has to be added in three places: this record, the
// write function and the field count given there.
constexpr auto SAMPLER_DESCRIPTOR_FORM = platform::serial::record<ImageSamplerDescriptor>(
    "ImageSamplerDescriptor", platform::serial::field("label", &ImageSamplerDescriptor::label),
    platform::serial::field("address_mode_u", &ImageSamplerDescriptor::address_mode_u),
    platform::serial::field("address_mode_v", &ImageSamplerDescriptor::address_mode_v),
    platform::serial::field("address_mode_w", &ImageSamplerDescriptor::address_mode_w),
    platform::serial::field("mag_filter", &ImageSamplerDescriptor::mag_filter),
    platform::serial::field("min_filter", &ImageSamplerDescriptor::min_filter),
    platform::serial::field("mipmap_filter", &ImageSamplerDescriptor::mipmap_filter),
    platform::serial::field("lod_min_clamp", &ImageSamplerDescriptor::lod_min_clamp),
    platform::serial::field("lod_max_clamp", &ImageSamplerDescriptor::lod_max_clamp),
    platform::serial::field("compare", &ImageSamplerDescriptor::compare),
    platform::serial::field("anisotropy_clamp", &ImageSamplerDescriptor::anisotropy_clamp),
    platform::serial::field("border_color", &ImageSamplerDescriptor::border_color));

// Used for both reading and writing, so one entry per field is enough. The texture_format setting
// that ImageLoader::decode consults has no entry, so it is not carried in the text.
constexpr auto SETTINGS_FORM = platform::serial::record<ImageLoaderSettings>(
    "ImageLoaderSettings", platform::serial::field("format", &ImageLoaderSettings::format),
    platform::serial::field("is_srgb", &ImageLoaderSettings::is_srgb),
    platform::serial::field("sampler", &ImageLoaderSettings::sampler),
    platform::serial::field("asset_usage", &ImageLoaderSettings::asset_usage));

}  // namespace

}  // namespace kelvra_image::image_loader

namespace platform::serial {

namespace image_forms = kelvra_image::image_loader;
using kelvra_image::image::ImageAddressMode;
using kelvra_image::image::ImageCompareFunction;
using kelvra_image::image::ImageFilterMode;
using kelvra_image::image::ImageFormat;
using kelvra_image::image::ImageSampler;
using kelvra_image::image::ImageSamplerBorderColor;
using kelvra_image::image::ImageSamplerDescriptor;
using kelvra_image::image_loader::ImageFormatSetting;
using kelvra_image::image_loader::ImageLoaderSettings;

Status Form<ImageFormat>::write(const ImageFormat& value, Writer& writer) {
  // ImageFormat is a class around a Value enum, so it is converted to Value first and then to the
  // index; write_unit_enum, which casts directly, does not serve it.
  return image_forms::write_unit_variant(static_cast<std::size_t>(ImageFormat::Value(value)),
                                         image_forms::IMAGE_FORMAT_FORM, writer);
}
Result<ImageFormat> Form<ImageFormat>::read(Reader& reader) {
  // Reads the inner Value enum and wraps it afterwards, because the shared helper casts an index
  // straight to its enum type.
  auto value = image_forms::read_unit_enum<ImageFormat::Value>(reader, image_forms::IMAGE_FORMAT_FORM);
  if (!value) return fail(std::move(value).error());
  return ImageFormat(*value);
}

Status Form<ImageAddressMode>::write(const ImageAddressMode& value, Writer& writer) {
  // A value of 1 goes out with the name "Repeat", the second entry of ADDRESS_MODE_NAMES.
  return image_forms::write_unit_enum(value, image_forms::ADDRESS_MODE_FORM, writer);
}
Result<ImageAddressMode> Form<ImageAddressMode>::read(Reader& reader) {
  return image_forms::read_unit_enum<ImageAddressMode>(reader, image_forms::ADDRESS_MODE_FORM);
}

Status Form<ImageFilterMode>::write(const ImageFilterMode& value, Writer& writer) {
  return image_forms::write_unit_enum(value, image_forms::FILTER_MODE_FORM, writer);
}
Result<ImageFilterMode> Form<ImageFilterMode>::read(Reader& reader) {
  return image_forms::read_unit_enum<ImageFilterMode>(reader, image_forms::FILTER_MODE_FORM);
}

Status Form<ImageCompareFunction>::write(const ImageCompareFunction& value, Writer& writer) {
  // The name depends only on the numeric value: 3 is written as "LessEqual" and reads back as 3.
  return image_forms::write_unit_enum(value, image_forms::COMPARE_FORM, writer);
}
Result<ImageCompareFunction> Form<ImageCompareFunction>::read(Reader& reader) {
  return image_forms::read_unit_enum<ImageCompareFunction>(reader, image_forms::COMPARE_FORM);
}

Status Form<ImageSamplerBorderColor>::write(const ImageSamplerBorderColor& value, Writer& writer) {
  return image_forms::write_unit_enum(value, image_forms::BORDER_COLOR_FORM, writer);
}
Result<ImageSamplerBorderColor> Form<ImageSamplerBorderColor>::read(Reader& reader) {
  return image_forms::read_unit_enum<ImageSamplerBorderColor>(reader, image_forms::BORDER_COLOR_FORM);
}

// All twelve fields are written, the absent optional ones as None; reading takes them as optional.
Status Form<ImageSamplerDescriptor>::write(const ImageSamplerDescriptor& value, Writer& writer) {
  // The count is announced before any field is written and must equal the number of field calls
  // below.
  auto out = writer.write_struct(image_forms::SAMPLER_DESCRIPTOR_FORM.name(), 12);
  if (!out) return fail(std::move(out).error());
  StructWriter& fields = **out;
  // Each further field is written only while the status is good, so the first failure stops the
  // writing and is the one returned. end is then skipped, and the struct is closed only when all
  // twelve fields went through.
  Status status = fields.field("label", value.label);
  if (status) status = fields.field("address_mode_u", value.address_mode_u);
  if (status) status = fields.field("address_mode_v", value.address_mode_v);
  if (status) status = fields.field("address_mode_w", value.address_mode_w);
  if (status) status = fields.field("mag_filter", value.mag_filter);
  if (status) status = fields.field("min_filter", value.min_filter);
  if (status) status = fields.field("mipmap_filter", value.mipmap_filter);
  if (status) status = fields.field("lod_min_clamp", value.lod_min_clamp);
  if (status) status = fields.field("lod_max_clamp", value.lod_max_clamp);
  if (status) status = fields.field("compare", value.compare);
  if (status) status = fields.field("anisotropy_clamp", value.anisotropy_clamp);
  if (status) status = fields.field("border_color", value.border_color);
  if (!status) return status;
  return fields.end();
}
Result<ImageSamplerDescriptor> Form<ImageSamplerDescriptor>::read(Reader& reader) {
  return image_forms::SAMPLER_DESCRIPTOR_FORM.read(reader);
}

Status Form<ImageSampler>::write(const ImageSampler& value, Writer& writer) {
  const auto& form = image_forms::SAMPLER_FORM;
  // get_descriptor gives null for a sampler without its own descriptor, which is then written as
  // the unit variant "Default".
  if (const auto* descriptor = value.get_descriptor()) {
    return writer.write_newtype_variant(form.name, 1, form.names[1], Serialize::of(*descriptor));
  }
  return image_forms::write_unit_variant(0, form, writer);
}
Result<ImageSampler> Form<ImageSampler>::read(Reader& reader) {
  return image_forms::read_enum<ImageSampler>(
      reader, image_forms::SAMPLER_FORM,
      [](std::size_t index, VariantAccess& access) -> Result<ImageSampler> {
        // The two variants differ in content: "Default" is read as a unit and gives a
        // default-constructed ImageSampler, while "Descriptor" carries a full record.
        // SAMPLER_NAMES has two entries, so past this branch the index is 1.
        if (index == 0) {
          if (Status unit = access.unit_variant(); !unit) return fail(std::move(unit).error());
          return ImageSampler{};
        }
        auto descriptor = access.newtype_variant<ImageSamplerDescriptor>();
        if (!descriptor) return fail(std::move(descriptor).error());
        return ImageSampler::descriptor(std::move(*descriptor));
      });
}

Status Form<ImageFormatSetting>::write(const ImageFormatSetting& value, Writer& writer) {
  const auto& form = image_forms::FORMAT_SETTING_FORM;
  // Format is the one alternative with content, so it is handled first. FromExtension and Guess go
  // out as units under their alternative index, 0 and 2.
  if (const auto* given = std::get_if<ImageFormatSetting::Format>(&value.value)) {
    return writer.write_newtype_variant(form.name, 1, form.names[1], Serialize::of(given->format));
  }
  return image_forms::write_unit_variant(value.value.index(), form, writer);
}
Result<ImageFormatSetting> Form<ImageFormatSetting>::read(Reader& reader) {
  return image_forms::read_enum<ImageFormatSetting>(
      reader, image_forms::FORMAT_SETTING_FORM,
      [](std::size_t index, VariantAccess& access) -> Result<ImageFormatSetting> {
        // Format has to be split off before the unit check below, since it carries an image format
        // as its content.
        if (index == 1) {
          auto format = access.newtype_variant<ImageFormat>();
          if (!format) return fail(std::move(format).error());
          return ImageFormatSetting(ImageFormatSetting::Format{*format});
        }
        if (Status unit = access.unit_variant(); !unit) return fail(std::move(unit).error());
        // With index 1 already handled and three names in the form, what is left after this test
        // is index 2, Guess.
        if (index == 0) return ImageFormatSetting(ImageFormatSetting::FromExtension{});
        return ImageFormatSetting(ImageFormatSetting::Guess{});
      });
}

Status Form<ImageLoaderSettings>::write(const ImageLoaderSettings& value, Writer& writer) {
  // The record walks the fields itself, so no field count or order is repeated here, unlike in the
  // sampler descriptor's writer.
  return image_forms::SETTINGS_FORM.write(value, writer);
}
Result<ImageLoaderSettings> Form<ImageLoaderSettings>::read(Reader& reader) {
  return image_forms::SETTINGS_FORM.read(reader);
}

}  // namespace platform::serial
