#include "kelvra_image/ktx2_format.hpp"

namespace kelvra_image::ktx2 {

namespace {
using platform::gpu::TextureFormat;
using TErr = image::TextureError;

platform::base::Unexpected<TErr> unsupported_fmt(std::string text) {
  return platform::base::Unexpected(TErr::with_text(TErr::Kind::UnsupportedTextureFormat, std::move(text)));
}
}  // namespace

platform::base::Expected<TextureFormat, TErr> ktx2_format_to_texture_format(std::uint32_t, bool) {
  return unsupported_fmt("not mapped yet");
}

platform::base::Expected<SampleDataType, TErr> sample_information_to_data_type(
    const platform::ktx2::SampleInformation&, bool) {
  return unsupported_fmt("not mapped yet");
}

platform::base::Expected<TextureFormat, TErr> ktx2_dfd_header_to_texture_format(
    const platform::ktx2::BasicDataFormatDescriptor&, std::span<const platform::ktx2::SampleInformation>,
    bool) {
  return unsupported_fmt("not mapped yet");
}

}  // namespace kelvra_image::ktx2
