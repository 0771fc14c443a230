/*
 * Turns a GltfError into text in two forms: a sentence for people from to_string, and a structural
 * form from debug_string that starts with the variant's name. Both visit the held variant with one
 * lambda for each alternative, and errors of other components supply their own text through the
 * method of the same kind. A new alternative therefore needs a name in the table and a lambda in
 * both visits.
 */
#include "kelvra_gltf/loader/gltf_error.hpp"

#include <kelvra_reflect/debug.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>

namespace kelvra_gltf::loader {

namespace {

// Looked up by the variant's index, so the order here must be the order of the alternatives in
// GltfError::Value. The compiler does not check that: two swapped names still build and mislabel
// both errors, and a missing last entry leaves an empty name. Only a surplus entry fails to
// compile.
constexpr std::array<std::string_view, std::variant_size_v<GltfError::Value>> VARIANT_NAMES = {
    "UnsupportedPrimitive",
    "Gltf",
    "MissingBlob",
    "Base64Decode",
    "BufferFormatUnsupported",
    "InvalidBufferUri",
    "InvalidImageMimeType",
    "ImageError",
    "InvalidImageUri",
    "ReadAssetBytesError",
    "AssetLoadError",
    "MissingAnimationSampler",
    "GenerateTangentsError",
    "MorphTarget",
    "CircularChildren",
    "Io",
    "UnsupportedRequiredExtensions",
    "OverBudget",
    "ImageOverLimit",
};

// A text in its debug form: in double quotes, with quotes and control characters escaped.
std::string quoted(const std::string& text) { return kelvra_reflect::debug_string(text); }

// Joins several lambdas into one callable by inheriting from each and bringing their call
// operators into one overload set. std::visit then picks by the alternative's type, and an
// alternative that no lambda accepts is a compile error.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Lets Overload{...} deduce its base types from the lambdas in the braces.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string_view GltfError::variant_name() const noexcept { return VARIANT_NAMES[value_.index()]; }

// Of the strings an error holds directly, only the cycle is quoted here; URIs, media types and
// extension names go in as they stand. debug_string quotes them all.
std::string GltfError::to_string() const {
  return std::visit(
      Overload{
          [](const UnsupportedPrimitive&) { return std::string("unsupported primitive mode"); },
          [](const Gltf& v) { return "invalid glTF file: " + v.error.to_string(); },
          [](const MissingBlob&) { return std::string("binary blob is missing"); },
          [](const Base64Decode&) { return std::string("failed to decode base64 mesh data"); },
          [](const BufferFormatUnsupported&) { return std::string("unsupported buffer format"); },
          [](const InvalidBufferUri& v) {
            return fmt::format("invalid buffer uri: {}. asset path error={}", v.uri,
                               kelvra_asset::to_string(v.error));
          },
          [](const InvalidImageMimeType& v) { return "invalid image mime type: " + v.mime_type; },
          [](const ImageError& v) {
            return "You may need to add the feature for the file format: " + v.error.to_string();
          },
          [](const InvalidImageUri& v) {
            return fmt::format("invalid image uri: {}. asset path error={}", v.uri,
                               kelvra_asset::to_string(v.error));
          },
          [](const ReadAssetBytesError& v) {
            return "failed to read bytes from an asset path: " + v.error.to_string();
          },
          [](const AssetLoadError& v) {
            return "failed to load asset from an asset path: " + v.error.to_string();
          },
          [](const MissingAnimationSampler& v) {
            return fmt::format("Missing sampler for animation {}", v.animation);
          },
          [](const GenerateTangentsError& v) {
            return "failed to generate tangents: " + v.error.to_string();
          },
          [](const MorphTarget& v) { return "failed to generate morph targets: " + v.error.to_string(); },
          [](const CircularChildren& v) {
            // The cycle text is a full message already: for nodes 0 and 1 the quoted part reads
            // "glTF nodes form a cycle: 0 -> 1 -> 0".
            return "GLTF model must be a tree, found cycle instead at node indices: " + quoted(v.cycle);
          },
          [](const Io& v) { return "failed to load file: " + v.error.to_string(); },
          [](const UnsupportedRequiredExtensions& v) {
            return fmt::format("the file requires glTF extensions that are not supported: {}",
                               fmt::join(v.extensions, ", "));
          },
          [](const OverBudget& v) {
            // The field what opens the sentence, so it must be a noun phrase. For "buffer 0", 300
            // and 200 the text starts "buffer 0 would exceed the load's memory budget: it takes
            // 300 bytes".
            return fmt::format(
                "{} would exceed the load's memory budget: it takes {} bytes, and the load may still hold {} "
                "bytes",
                v.what, v.bytes, v.remaining);
          },
          [](const ImageOverLimit& v) {
            return fmt::format(
                "image {} would exceed the memory limit of one image: it decodes to {} bytes, more than the "
                "{} "
                "bytes an image may take",
                v.image, v.bytes, v.limit);
          },
      },
      value_);
}

std::string GltfError::debug_string() const {
  // A view of a string literal in the table, so the lambdas can capture it by reference for the
  // length of the visit.
  const std::string_view name = variant_name();
  // The form follows the payload: the bare name when there is none to show, Name(a, b) for
  // positional values and Name { field: value } for named ones. In the format strings a doubled
  // brace prints a single one.
  return std::visit(
      Overload{
          [&](const UnsupportedPrimitive& v) { return fmt::format("{} {{ mode: {} }}", name, v.mode); },
          [&](const Gltf& v) { return fmt::format("{}({})", name, v.error.debug_string()); },
          [&](const MissingBlob&) { return std::string(name); },
          [&](const Base64Decode& v) { return fmt::format("{}({})", name, v.error.debug_string()); },
          [&](const BufferFormatUnsupported&) { return std::string(name); },
          [&](const InvalidBufferUri& v) {
            return fmt::format("{}({}, {})", name, quoted(v.uri), kelvra_asset::debug_text(v.error));
          },
          [&](const InvalidImageMimeType& v) { return fmt::format("{}({})", name, quoted(v.mime_type)); },
          [&](const ImageError& v) { return fmt::format("{}({})", name, v.error.debug_string()); },
          [&](const InvalidImageUri& v) {
            return fmt::format("{}({}, {})", name, quoted(v.uri), kelvra_asset::debug_text(v.error));
          },
          [&](const ReadAssetBytesError& v) { return fmt::format("{}({})", name, v.error.debug_string()); },
          [&](const AssetLoadError& v) { return fmt::format("{}({})", name, v.error.debug_string()); },
          [&](const MissingAnimationSampler& v) { return fmt::format("{}({})", name, v.animation); },
          [&](const GenerateTangentsError& v) { return fmt::format("{}({})", name, v.error.debug_string()); },
          [&](const MorphTarget& v) { return fmt::format("{}({})", name, v.error.debug_string()); },
          [&](const CircularChildren& v) { return fmt::format("{}({})", name, quoted(v.cycle)); },
          [&](const Io& v) { return fmt::format("{}({})", name, v.error.debug_string()); },
          [&](const UnsupportedRequiredExtensions& v) {
            // Built by hand so that each name is quoted on its own: names A and B give
            // UnsupportedRequiredExtensions(["A", "B"]), and an empty list gives
            // UnsupportedRequiredExtensions([]).
            std::string out = fmt::format("{}([", name);
            for (std::size_t i = 0; i < v.extensions.size(); ++i) {
              if (i != 0) out += ", ";
              out += quoted(v.extensions[i]);
            }
            return out + "])";
          },
          [&](const OverBudget& v) {
            // For "buffer 0", 300 and 200 this gives OverBudget { what: "buffer 0", bytes: 300,
            // remaining: 200 }.
            return fmt::format("{} {{ what: {}, bytes: {}, remaining: {} }}", name, quoted(v.what), v.bytes,
                               v.remaining);
          },
          [&](const ImageOverLimit& v) {
            return fmt::format("{} {{ image: {}, bytes: {}, limit: {} }}", name, v.image, v.bytes, v.limit);
          },
      },
      value_);
}

}  // namespace kelvra_gltf::loader
