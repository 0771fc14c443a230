// JPEG through libjpeg, read from a span. libjpeg's fatal errors, a premature end of the data and
// a progressive picture with too many scans all record a message and jump back to the `setjmp` of
// the phase that was running. The phases own no C++ objects, so the jump skips no destructor: the
// pixel buffer belongs to the caller, which reserves it once the header has passed the size checks.
#include "decoders.hpp"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <jerror.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform::image::detail {

namespace {

struct JpegErrorState {
  jpeg_error_mgr manager;  // first, so that `cinfo->err` points at the whole record
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

struct JpegProgressState {
  jpeg_progress_mgr manager;  // first, so that `cinfo->progress` points at the whole record
  JpegErrorState* error;
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JpegErrorState*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

// Warnings are dropped, apart from the two that say the picture's data ran out before the
// picture was complete: the end of the file, or a marker where more entropy-coded data was
// needed. The library would fill the rest with gray; a truncated picture is an error here.
// Damaged data that is all there (bad Huffman codes, say) stays a warning and is concealed.
void jpeg_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) jpeg_fail(cinfo);
}

void jpeg_output_nothing(j_common_ptr) {}

void jpeg_count_scans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor == 0) return;
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (decompress->input_scan_number <= MAX_JPEG_SCANS) return;
  auto* progress = reinterpret_cast<JpegProgressState*>(cinfo->progress);
  std::snprintf(progress->error->message, sizeof progress->error->message,
                "the progressive JPEG has more than %d scans", MAX_JPEG_SCANS);
  std::longjmp(progress->error->jump, 1);
}

// The decompressor with its error and progress records; freed on every way out.
struct JpegReadState {
  jpeg_decompress_struct info{};
  JpegErrorState error{};
  JpegProgressState progress{};
  JpegReadState() {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    error.manager.emit_message = jpeg_message;
    error.manager.output_message = jpeg_output_nothing;
    progress.manager.progress_monitor = jpeg_count_scans;
    progress.error = &error;
  }
  JpegReadState(const JpegReadState&) = delete;
  JpegReadState& operator=(const JpegReadState&) = delete;
  ~JpegReadState() { jpeg_destroy_decompress(&info); }
};

struct JpegHeader {
  std::uint32_t width;
  std::uint32_t height;
  int components;
  J_COLOR_SPACE color_space;
};

bool jpeg_read_header_phase(JpegReadState& state, const std::uint8_t* data, std::size_t size,
                            JpegHeader& header) {
  if (setjmp(state.error.jump)) return false;
  jpeg_create_decompress(&state.info);
  state.info.progress = &state.progress.manager;
  jpeg_mem_src(&state.info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&state.info, TRUE);
  header.width = state.info.image_width;
  header.height = state.info.image_height;
  header.components = state.info.num_components;
  header.color_space = state.info.jpeg_color_space;
  return true;
}

// Stored CMYK is inverted when the Adobe marker is present (255 means no ink), as the writers that
// add that marker store it; otherwise 0 means no ink. `channels` is 3 for RGB rows, 4 for RGBA rows
// with an opaque alpha.
void cmyk_row_to_rgb(const JSAMPLE* cmyk, std::uint8_t* rgb, std::size_t width, bool inverted,
                     std::size_t channels) {
  for (std::size_t x = 0; x < width; ++x) {
    const unsigned k = inverted ? cmyk[4 * x + 3] : 255U - cmyk[4 * x + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? cmyk[4 * x + c] : 255U - cmyk[4 * x + c];
      rgb[channels * x + c] = static_cast<std::uint8_t>((ink * k + 127U) / 255U);
    }
    if (channels == 4) rgb[4 * x + 3] = 255;
  }
}

// Sets up decompression. For a progressive picture this reads every scan into libjpeg's own
// coefficient buffers, so a short file fails here, before the pixel buffer exists.
bool jpeg_start_phase(JpegReadState& state) {
  if (setjmp(state.error.jump)) return false;
  jpeg_start_decompress(&state.info);
  return true;
}

// Reads the rows into reserved memory that grows with them, so a short file that claims a large
// picture fails before most of its buffer is touched.
bool jpeg_read_pixels_phase(JpegReadState& state, std::vector<std::uint8_t>& pixels, std::size_t stride) {
  if (setjmp(state.error.jump)) return false;
  jpeg_decompress_struct& info = state.info;
  if (info.out_color_space == JCS_CMYK) {
    JSAMPARRAY scratch = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                   info.output_width * 4, 1);
    while (info.output_scanline < info.output_height) {
      pixels.resize(pixels.size() + stride);  // within the reserved capacity
      if (jpeg_read_scanlines(&info, scratch, 1) != 1) ERREXIT(&info, JERR_BAD_STATE);
      cmyk_row_to_rgb(scratch[0], pixels.data() + pixels.size() - stride, info.output_width,
                      info.saw_Adobe_marker != 0, stride / info.output_width);
    }
  } else {
    // Rows are decoded into a scratch band that stays in the cache and appended from there, so the
    // pixel buffer is written once and never zero-filled ahead of the decoder.
    constexpr JDIMENSION BAND = 16;
    JSAMPARRAY band = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(stride), BAND);
    while (info.output_scanline < info.output_height) {
      const JDIMENSION count = std::min<JDIMENSION>(BAND, info.output_height - info.output_scanline);
      const JDIMENSION read = jpeg_read_scanlines(&info, band, count);
      if (read == 0) ERREXIT(&info, JERR_BAD_STATE);
      for (JDIMENSION i = 0; i < read; ++i) {
        pixels.insert(pixels.end(), band[i], band[i] + stride);  // within the reserved capacity
      }
    }
  }
  jpeg_finish_decompress(&info);
  return true;
}

platform::base::Unexpected<ImageError> jpeg_error_value(const JpegReadState& state) {
  return platform::base::Unexpected(ImageError{std::string(state.error.message)});
}

// The layout the rows of a picture of this colour space come out in, with the colour space libjpeg
// is asked to write them in.
struct JpegOutput {
  ColorLayout layout;
  J_COLOR_SPACE space;
};

platform::base::Expected<JpegOutput, ImageError> jpeg_output(const JpegHeader& header, DecodeOptions options) {
  switch (header.color_space) {
    case JCS_GRAYSCALE:
      return JpegOutput{ColorLayout::L8, JCS_GRAYSCALE};
    case JCS_YCbCr:
    case JCS_RGB:
      if (options.rgba8) return JpegOutput{ColorLayout::Rgba8, JCS_EXT_RGBA};
      return JpegOutput{ColorLayout::Rgb8, JCS_RGB};
    case JCS_CMYK:
    case JCS_YCCK:
      return JpegOutput{options.rgba8 ? ColorLayout::Rgba8 : ColorLayout::Rgb8, JCS_CMYK};
    default:
      return platform::base::Unexpected(
          ImageError{"JPEG pictures with " + std::to_string(header.components) +
                     " components in an unknown colour space are not supported"});
  }
}

}  // namespace

platform::base::Expected<PictureHeader, ImageError> read_jpeg_header(std::span<const std::uint8_t> bytes,
                                                                     DecodeOptions options) {
  JpegReadState state;
  JpegHeader header{};
  if (!jpeg_read_header_phase(state, bytes.data(), bytes.size(), header)) return jpeg_error_value(state);
  const auto output = jpeg_output(header, options);
  if (!output) return platform::base::Unexpected(output.error());
  return PictureHeader{output->layout, header.width, header.height};
}

platform::base::Expected<DynamicImage, ImageError> decode_jpeg(std::span<const std::uint8_t> bytes,
                                                               DecodeOptions options) {
  JpegReadState state;
  JpegHeader header{};
  if (!jpeg_read_header_phase(state, bytes.data(), bytes.size(), header)) return jpeg_error_value(state);
  const auto output = jpeg_output(header, options);
  if (!output) return platform::base::Unexpected(output.error());
  const ColorLayout layout = output->layout;
  state.info.out_color_space = output->space;
  if (auto refused = check_decoded_size(header.width, header.height, layout)) {
    return platform::base::Unexpected(std::move(*refused));
  }

  DynamicImage image;
  image.layout = layout;
  image.width = header.width;
  image.height = header.height;
  if (!jpeg_start_phase(state)) return jpeg_error_value(state);
  const std::size_t stride = static_cast<std::size_t>(header.width) * bytes_per_pixel(layout);
  if (state.info.output_width != header.width || state.info.output_height != header.height) {
    return platform::base::Unexpected(ImageError{"inconsistent JPEG output size"});
  }
  image.bytes.reserve(stride * header.height);
  if (!jpeg_read_pixels_phase(state, image.bytes, stride)) return jpeg_error_value(state);
  return image;
}

}  // namespace platform::image::detail
