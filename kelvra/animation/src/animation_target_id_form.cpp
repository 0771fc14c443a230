/*
 * Reads and writes animation target ids as a named wrapper around one UUID, and reads mask groups
 * as a map from such ids to 64-bit masks. Each read hands a visitor to the reader, which calls
 * back the visit method that suits the input; the visitor then passes its value on through done or
 * returns the error.
 */
#include "kelvra_animation/animation_target_id_form.hpp"

#include <platform/serial/base_values.hpp>
#include <platform/serial/reader.hpp>
#include <platform/serial/visitor.hpp>
#include <platform/serial/writer.hpp>

#include <string>
#include <string_view>

namespace kelvra_animation {

namespace {

using platform::serial::Error;
using platform::serial::Result;
using platform::serial::Status;

constexpr std::string_view NAME = "AnimationTargetId";
constexpr std::string_view EXPECTING = "tuple struct AnimationTargetId";
// Used when the sequence form holds no element; EXPECTING describes the type in general.
constexpr std::string_view LENGTH_EXPECTING = "tuple struct AnimationTargetId with 1 element";

class TargetIdVisitor final : public platform::serial::ValueVisitor<AnimationTargetId> {
 public:
  [[nodiscard]] std::string expecting() const override { return std::string(EXPECTING); }
  Status visit_newtype_struct(platform::serial::Reader& reader) override {
    Result<platform::base::Uuid> uuid = platform::serial::Form<platform::base::Uuid>::read(reader);
    if (!uuid) return platform::serial::fail(std::move(uuid).error());
    return done(AnimationTargetId{*uuid});
  }
  // Accepts the id as a sequence holding the UUID, beside the newtype form. An empty sequence
  // fails with a length of 0.
  Status visit_seq(platform::serial::SeqAccess& seq) override {
    Result<std::optional<platform::base::Uuid>> uuid = seq.next_element<platform::base::Uuid>();
    // The outer Result tells of a failed read and the inner optional of the end of the sequence,
    // so the outer one has to be tested before it is dereferenced.
    if (!uuid) return platform::serial::fail(std::move(uuid).error());
    if (!*uuid) return platform::serial::fail(Error::invalid_length(0, LENGTH_EXPECTING));
    return done(AnimationTargetId{**uuid});
  }
};

class MaskGroupsVisitor final : public platform::serial::ValueVisitor<AnimationMaskGroups> {
 public:
  [[nodiscard]] std::string expecting() const override { return "a map"; }
  // Reads pairs until next_key gives no key; an empty map gives empty groups.
  Status visit_map(platform::serial::MapAccess& map) override {
    AnimationMaskGroups groups;
    for (;;) {
      Result<std::optional<AnimationTargetId>> key = map.next_key<AnimationTargetId>();
      if (!key) return platform::serial::fail(std::move(key).error());
      if (!*key) break;
      Result<std::uint64_t> mask = map.next_value<std::uint64_t>();
      if (!mask) return platform::serial::fail(std::move(mask).error());
      // A repeated id replaces the mask read earlier: masks 1 and then 4 for one id leave 4, not
      // 5.
      groups.insert_or_assign(**key, *mask);
    }
    return done(std::move(groups));
  }
};

}  // namespace

}  // namespace kelvra_animation

platform::serial::Status platform::serial::Form<kelvra_animation::AnimationTargetId>::write(
    const kelvra_animation::AnimationTargetId& value, Writer& writer) {
  // read passes the same NAME to the reader, so the two have to change together.
  return writer.write_newtype_struct(kelvra_animation::NAME, Serialize::of(value.uuid));
}

platform::serial::Result<kelvra_animation::AnimationTargetId> platform::serial::Form<
    kelvra_animation::AnimationTargetId>::read(Reader& reader) {
  kelvra_animation::TargetIdVisitor visitor;
  return read_with<kelvra_animation::AnimationTargetId>(
      visitor, [&](Visitor& v) { return reader.read_newtype_struct(kelvra_animation::NAME, v); });
}

platform::serial::Result<kelvra_animation::AnimationMaskGroups> platform::serial::Form<
    kelvra_animation::AnimationMaskGroups>::read(Reader& reader) {
  kelvra_animation::MaskGroupsVisitor visitor;
  return read_with<kelvra_animation::AnimationMaskGroups>(visitor, [&](Visitor& v) { return reader.read_map(v); });
}
