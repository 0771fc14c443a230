#pragma once

// The error of a glTF import (module kelvra_gltf::loader): every import step that can fail returns a
// GltfError, and the loader's entry boxes it into a KelvraError, from which a receiver recovers it
// with `downcast_ref<GltfError>()`.

#include <kelvra_asset/errors.hpp>
#include <kelvra_asset/io_errors.hpp>
#include <kelvra_asset/path.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/mikktspace.hpp>
#include <kelvra_mesh/morph.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_gltf::loader {

// The error of a component outside this module (the glTF document parser, the base64 decoder), kept
// as its display text and its debug text. `from` takes any error with `to_string()` and
// `debug_string()` members.
class ComponentError {
 public:
  ComponentError(std::string message, std::string debug)
      : message_(std::move(message)), debug_(std::move(debug)) {}

  template <class E>
  requires requires(const E& e) {
    { e.to_string() } -> std::convertible_to<std::string>;
    { e.debug_string() } -> std::convertible_to<std::string>;
  }
  [[nodiscard]] static ComponentError from(const E& error) {
    return ComponentError(error.to_string(), error.debug_string());
  }

  [[nodiscard]] const std::string& to_string() const noexcept { return message_; }
  [[nodiscard]] const std::string& debug_string() const noexcept { return debug_; }

  friend bool operator==(const ComponentError&, const ComponentError&) = default;

 private:
  std::string message_;
  std::string debug_;
};

class GltfError {
 public:
  // A primitive whose mode has no mesh topology. `mode` is the glTF mode number (2 line loop,
  // 6 triangle fan).
  struct UnsupportedPrimitive {
    std::uint32_t mode = 0;
  };
  // The document did not parse (or the file's path is not UTF-8 text).
  struct Gltf {
    ComponentError error;
  };
  // A buffer refers to the binary chunk of a GLB container that has none.
  struct MissingBlob {};
  // The base64 text of a data URI did not decode.
  struct Base64Decode {
    ComponentError error;
  };
  // A buffer data URI of a media type the importer does not take.
  struct BufferFormatUnsupported {};
  // A buffer URI that does not resolve against the file's path; `uri` as written, percent-decoded.
  struct InvalidBufferUri {
    std::string uri;
    kelvra_asset::ParseAssetPathError error;
  };
  struct InvalidImageMimeType {
    std::string mime_type;
  };
  // An image that did not decode.
  struct ImageError {
    kelvra_image::image::TextureError error;
  };
  // An image URI that does not resolve against the file's path; `uri` as written, percent-decoded.
  struct InvalidImageUri {
    std::string uri;
    kelvra_asset::ParseAssetPathError error;
  };
  // An external buffer file could not be read.
  struct ReadAssetBytesError {
    kelvra_asset::ReadAssetBytesError error;
  };
  struct AssetLoadError {
    kelvra_asset::AssetLoadError error;
  };
  // An animation channel without sampler input or output, in the animation of that index.
  struct MissingAnimationSampler {
    std::size_t animation = 0;
  };
  struct GenerateTangentsError {
    kelvra_mesh::GenerateTangentsError error;
  };
  // The morph targets or morph weights of a primitive or node could not be built.
  struct MorphTarget {
    kelvra_mesh::MorphBuildError error;
  };
  // The node hierarchy is not a tree; `cycle` names the cycle by node indices.
  struct CircularChildren {
    std::string cycle;
  };
  // The file's bytes could not be read.
  struct Io {
    kelvra_asset::IoError error;
  };
  // The file requires extensions the import does not implement: each of them once, in the order of
  // the file's `extensionsRequired`.
  struct UnsupportedRequiredExtensions {
    std::vector<std::string> extensions;
  };
  // A part of the file would take more memory than the load's byte budget still holds: `what` names
  // it ("the decoded pixels of image 2"), `bytes` is what it would take and `remaining` what the
  // load may still hold.
  struct OverBudget {
    std::string what;
    std::uint64_t bytes = 0;
    std::uint64_t remaining = 0;
  };
  // A picture inside the file decodes to more than one image may take (`Image::MAX_DECODED_BYTES`),
  // told from its header before any pixel is decoded: `image` is the glTF image's index.
  struct ImageOverLimit {
    std::size_t image = 0;
    std::uint64_t bytes = 0;
    std::uint64_t limit = 0;
  };

  // The variants in declaration order.
  enum class Kind : std::uint8_t {
    UnsupportedPrimitive,
    Gltf,
    MissingBlob,
    Base64Decode,
    BufferFormatUnsupported,
    InvalidBufferUri,
    InvalidImageMimeType,
    ImageError,
    InvalidImageUri,
    ReadAssetBytesError,
    AssetLoadError,
    MissingAnimationSampler,
    GenerateTangentsError,
    MorphTarget,
    CircularChildren,
    Io,
    UnsupportedRequiredExtensions,
    OverBudget,
    ImageOverLimit,
  };
  using Value =
      std::variant<UnsupportedPrimitive, Gltf, MissingBlob, Base64Decode, BufferFormatUnsupported,
                   InvalidBufferUri, InvalidImageMimeType, ImageError, InvalidImageUri, ReadAssetBytesError,
                   AssetLoadError, MissingAnimationSampler, GenerateTangentsError, MorphTarget,
                   CircularChildren, Io, UnsupportedRequiredExtensions, OverBudget, ImageOverLimit>;

  template <class V>
  requires(!std::is_same_v<std::remove_cvref_t<V>, GltfError> && std::is_constructible_v<Value, V&&>)
      GltfError(V&& value)
      : value_(std::forward<V>(value)) {}  // NOLINT: one variant

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  // The variant's name ("CircularChildren").
  [[nodiscard]] std::string_view variant_name() const noexcept;
  template <class V>
  [[nodiscard]] const V* get_if() const noexcept {
    return std::get_if<V>(&value_);
  }
  [[nodiscard]] const Value& value() const noexcept { return value_; }

  // The message: "unsupported primitive mode", "invalid glTF file: {parser's message}", ...,
  // "GLTF model must be a tree, found cycle instead at node indices: \"{cycle}\"" (the cycle text
  // quoted, with escapes), "failed to load file: {I/O error}", "the file requires glTF extensions
  // that are not supported: {names, joined by ", "}", "{what} would exceed the load's memory
  // budget: it takes {bytes} bytes, and the load may still hold {remaining} bytes", "image {image}
  // would exceed the memory limit of one image: it decodes to {bytes} bytes, more than the {limit}
  // bytes an image may take".
  [[nodiscard]] std::string to_string() const;
  // The variant name with its payload: "UnsupportedPrimitive { mode: 2 }", "MissingBlob",
  // "InvalidBufferUri(\"a#\", MissingLabel)", "CircularChildren(\"...\")", "Io(IoError { ... })",
  // "OverBudget { what: \"...\", bytes: 1024, remaining: 512 }",
  // "ImageOverLimit { image: 0, bytes: 536903680, limit: 536870912 }".
  [[nodiscard]] std::string debug_string() const;

 private:
  Value value_;
};

}  // namespace kelvra_gltf::loader

namespace kelvra_gltf {
using loader::GltfError;
}  // namespace kelvra_gltf
