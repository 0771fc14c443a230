/*
 * Supplies three small types for the tests, together with the Form specialisations that let the
 * serialisation layer write and read them. Transform and Load each hand both directions to one
 * constexpr record form, so their field names are stated once. Action has no such form for the
 * whole: its writer switches on the kind, and its reader takes the variant name first, then the
 * payload which that name calls for. A Load payload goes through the same record form as a Load on
 * its own.
 */
#pragma once

#include "platform/serial/form.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Small records and an enum with every payload kind, written and read with
// the serialisation layer's record forms.
namespace ron_fixtures {

namespace serial = platform::serial;

struct Transform {
  std::array<float, 3> translation{};
  std::optional<float> scale{};
  std::vector<std::string> tags{};
  friend bool operator==(const Transform&, const Transform&) = default;
};

// A strict record refuses a field it does not list, where the plain record used for Load skips it.
// An empty scale may be absent from the text; translation and tags must be there.
inline constexpr auto TRANSFORM_FORM = serial::strict_record<Transform>(
    "Transform", serial::field("translation", &Transform::translation),
    serial::field("scale", &Transform::scale), serial::field("tags", &Transform::tags));

struct Load {
  std::string loader{};
  std::vector<int> defs{};
  friend bool operator==(const Load&, const Load&) = default;
};

inline constexpr auto LOAD_FORM =
    serial::record<Load>("Load", serial::field("loader", &Load::loader), serial::field("defs", &Load::defs));

// One of: Load(loader: .., defs: ..), Scale(f32), Pair(i32, i32), Ignore.
struct Action {
  // Kind says which member holds the payload, and read leaves the others at their defaults. The
  // defaulted comparison covers them all, so a stray value in an unused member would make two
  // actions unequal.
  enum class Kind { Load, Scale, Pair, Ignore } kind = Kind::Ignore;
  Load load{};
  float scale = 0;
  std::pair<int, int> pair{};
  friend bool operator==(const Action&, const Action&) = default;
};

// Same order as Kind, because read casts a position in this array straight to Kind: "Pair" sits at
// 2, as does Kind::Pair. The numbers passed in write follow it too, so a new variant means
// changing all three.
inline constexpr std::array<std::string_view, 4> ACTION_VARIANTS{"Load", "Scale", "Pair", "Ignore"};

}  // namespace ron_fixtures

template <>
struct platform::serial::Form<ron_fixtures::Transform> {
  static Status write(const ron_fixtures::Transform& v, Writer& w) {
    return ron_fixtures::TRANSFORM_FORM.write(v, w);
  }
  static Result<ron_fixtures::Transform> read(Reader& r) { return ron_fixtures::TRANSFORM_FORM.read(r); }
};

template <>
struct platform::serial::Form<ron_fixtures::Load> {
  static Status write(const ron_fixtures::Load& v, Writer& w) { return ron_fixtures::LOAD_FORM.write(v, w); }
  static Result<ron_fixtures::Load> read(Reader& r) { return ron_fixtures::LOAD_FORM.read(r); }
};

template <>
struct platform::serial::Form<ron_fixtures::Action> {
  using Action = ron_fixtures::Action;
  static Status write(const Action& v, Writer& w) {
    switch (v.kind) {
      case Action::Kind::Load:
        return ron_fixtures::LOAD_FORM.write_variant(v.load, w, "Action", 0, "Load");
      case Action::Kind::Scale:
        return w.write_newtype_variant("Action", 1, "Scale", Serialize::of(v.scale));
      case Action::Kind::Pair: {
        auto seq = w.write_tuple_variant("Action", 2, "Pair", 2);
        if (!seq) return fail(std::move(seq).error());
        if (auto r = (*seq)->element(v.pair.first); !r) return r;
        if (auto r = (*seq)->element(v.pair.second); !r) return r;
        return (*seq)->end();
      }
      case Action::Kind::Ignore:
        return w.write_unit_variant("Action", 3, "Ignore");
    }
    return {};
  }
  static Result<Action> read(Reader& r) {
    struct PairVisitor final : ValueVisitor<std::pair<int, int>> {
      [[nodiscard]] std::string expecting() const override { return "a tuple variant of 2 i32 values"; }
      Status visit_seq(SeqAccess& seq) override {
        std::pair<int, int> out;
        auto a = seq.next_element<int>();
        if (!a) return fail(std::move(a).error());
        // An empty optional means the sequence ended early. The number is how many elements were
        // there, so Pair(1) fails at the second check with length 1.
        if (!*a) return fail(Error::invalid_length(0, expecting()));
        auto b = seq.next_element<int>();
        if (!b) return fail(std::move(b).error());
        if (!*b) return fail(Error::invalid_length(1, expecting()));
        // The first star opens the Result, the second the optional inside it.
        out = {**a, **b};
        return done(out);
      }
    };
    struct V final : ValueVisitor<Action> {
      [[nodiscard]] std::string expecting() const override { return "enum Action"; }
      Status visit_enum(EnumAccess& data) override {
        auto variant = read_variant(data, ron_fixtures::ACTION_VARIANTS);
        if (!variant) return fail(std::move(variant).error());
        Action out;
        out.kind = static_cast<Action::Kind>(variant->index);
        switch (out.kind) {
          case Action::Kind::Load: {
            auto load = ron_fixtures::LOAD_FORM.read_variant(*variant->access);
            if (!load) return fail(std::move(load).error());
            out.load = std::move(*load);
            break;
          }
          case Action::Kind::Scale: {
            auto scale = variant->access->newtype_variant<float>();
            if (!scale) return fail(std::move(scale).error());
            out.scale = *scale;
            break;
          }
          case Action::Kind::Pair: {
            PairVisitor pair;
            // The visitor pulls two elements and no more; a third, as in Pair(1, 2, 3), is left
            // for the reader to report.
            auto p = read_with<std::pair<int, int>>(
                pair, [&](Visitor& v) { return variant->access->tuple_variant(2, v); });
            if (!p) return fail(std::move(p).error());
            out.pair = *p;
            break;
          }
          case Action::Kind::Ignore:
            if (auto u = variant->access->unit_variant(); !u) return fail(std::move(u).error());
            break;
        }
        return done(std::move(out));
      }
    } visitor;
    return read_with<Action>(
        visitor, [&](Visitor& v) { return r.read_enum("Action", ron_fixtures::ACTION_VARIANTS, v); });
  }
};
