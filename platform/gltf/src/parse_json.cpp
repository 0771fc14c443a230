// The JSON form walked once with the pull reader straight into the records: no document tree is
// built. Each `extras` and each raw extension is cut out of the text by the reader's offsets
// around a skipped value, so it keeps its bytes as written.
#include "platform/gltf/parser.hpp"
#include "platform/json/reader.hpp"

#include "where.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <platform/base/never_destroyed.hpp>

namespace platform::gltf {

namespace {

using Status = base::Expected<void, Error>;
using json::Kind;

// Evaluates `expr` once and, on failure, returns its error from the enclosing function. Inside a
// lambda it leaves only the lambda; `object` and `array` then pass the error further up. A value
// that comes with success is dropped, so use it where only the outcome counts.
#define GLTF_TRY(expr)                                          \
  do {                                                          \
    if (auto done_ = (expr); !done_) {                          \
      return base::Unexpected<Error>(std::move(done_).error()); \
    }                                                           \
  } while (false)

// Keeps the reader's own error beside its text, so a caller can still get at the details. Schema
// and Budget errors leave that field empty.
Error json_error(const json::Error& error) { return Error{ErrorKind::Json, json::to_string(error), error}; }

// Reads the whole document in one pass. `document` hands each top-level member to `records` or a
// `read` overload, and each record function walks one JSON object, picks out the members it knows
// and skips the others. The first error stops everything and may leave records half filled, so the
// Document is of use only after success. The text must outlive the walker, which keeps a view of
// it.
class Walker {
 public:
  // A null `budget` means that nothing is charged.
  Walker(std::string_view text, ByteBudget* budget) : text_(text), reader_(text), budget_(budget) {}

  // Consumes the reader up to the end of the text, so it can be called once for each Walker.
  Status document(Document& doc);

 private:
  base::Unexpected<Error> schema(const Where& where, std::string_view detail) {
    return base::Unexpected<Error>(Error{ErrorKind::Schema, where.text() + ": " + std::string(detail), {}});
  }
  // For member "scale" and "a number" the message ends in "scale must be a number"; `must` is
  // therefore a noun phrase.
  base::Unexpected<Error> wrong(const Where& where, std::string_view member, std::string_view must) {
    return schema(where, std::string(member) + " must be " + std::string(must));
  }
  base::Unexpected<Error> missing(const Where& where, std::string_view member) {
    return schema(where, "missing required member " + std::string(member));
  }

  // Room for one more element of `list`: its capacity doubles, the new elements charged to the
  // budget before they are reserved. A refusal names the object being read.
  template <class T>
  Status make_room(std::vector<T>& list, const Where& where) {
    // Lists that are cleared and filled again keep their capacity, so room already paid for is not
    // charged twice.
    if (list.size() < list.capacity()) return {};
    // Only the new part is charged: growing from 4 to 8 elements charges 4 * sizeof(T). Capacities
    // run 1, 2, 4, 8, so a list of 5 elements has paid for 8.
    const std::size_t grown = list.capacity() == 0 ? 1 : list.capacity() * 2;
    if (budget_ != nullptr && !budget_->charge(grown - list.capacity(), sizeof(T))) {
      return base::Unexpected<Error>(Error{
          ErrorKind::Budget, where.text() + ": the document's records would take more than the load may still hold",
          {}});
    }
    // Reserving here means that the caller's next `emplace_back` does not allocate on its own,
    // outside the budget.
    list.reserve(grown);
    return {};
  }

  // A text of `length` bytes copied into a record: the record's own size is charged with its list,
  // a text past the string's inline room takes a heap block of its own.
  Status charge_text(std::size_t length, const Where& where) {
    constexpr std::size_t INLINE_TEXT = 15;
    // The extra byte is the closing null: a text of 15 bytes charges nothing, one of 16 charges
    // 17.
    if (budget_ != nullptr && length > INLINE_TEXT && !budget_->charge(length + 1, 1)) {
      return base::Unexpected<Error>(Error{
          ErrorKind::Budget, where.text() + ": the document's records would take more than the load may still hold",
          {}});
    }
    return {};
  }

  // The kind of the next value, or the reader's error.
  base::Expected<Kind, Error> peek() {
    // The readers below look at the kind before they read, so a value of the wrong kind becomes a
    // Schema error that names the member, and not a plain Json error.
    auto kind = reader_.peek();
    if (!kind) return base::Unexpected<Error>(json_error(kind.error()));
    return *kind;
  }
  Status skip() {
    if (auto done = reader_.skip_value(); !done) return base::Unexpected<Error>(json_error(done.error()));
    return {};
  }

  // Calls `on_member(name)` for every member of the object that comes next; it must consume the
  // member's value (`skip()` for one it does not read).
  template <class F>
  Status object(const Where& where, std::string_view member, F&& on_member) {
    auto kind = peek();
    if (!kind) return base::Unexpected<Error>(std::move(kind).error());
    // An empty `member` means that the object is itself what `where` names, such as an array
    // element, so the message needs no member name.
    if (*kind != Kind::Object)
      return member.empty() ? schema(where, "must be an object") : wrong(where, member, "an object");
    if (auto open = reader_.begin_object(); !open) return base::Unexpected<Error>(json_error(open.error()));
    for (;;) {
      auto name = reader_.next_member();
      if (!name) return base::Unexpected<Error>(json_error(name.error()));
      // An empty name marks the end of the object; an object without members gets here at once and
      // succeeds.
      if (!*name) return {};
      // A name with escapes lives in the reader's buffer, which the next string read reuses: keep
      // a copy for the errors of the member's value.
      std::string_view view = **name;
      std::string copy;
      // `std::less` orders pointers into different blocks reliably, which a plain `<` does not
      // promise.
      const std::less<const char*> before;
      // A name outside `text_` must lie in the reader's buffer. Names without escapes point into
      // the text, which stays put, so they need no copy.
      if (before(view.data(), text_.data()) || before(text_.data() + text_.size(), view.data())) {
        // `copy` belongs to this turn of the loop, so the name is good until `on_member` returns
        // and no longer. Store it only as a copy.
        copy.assign(view);
        view = copy;
      }
      // The callback must have consumed the value by now, or the next `next_member` would start in
      // the middle of it.
      GLTF_TRY(on_member(view));
    }
  }

  // Calls `on_element(i)` for every element of the array that comes next.
  template <class F>
  Status array(const Where& where, std::string_view member, std::string_view must, F&& on_element) {
    auto kind = peek();
    if (!kind) return base::Unexpected<Error>(std::move(kind).error());
    // `must` describes the whole array, such as "an array of numbers", so that the same wording
    // serves for a bad element too.
    if (*kind != Kind::Array) return wrong(where, member, must);
    if (auto open = reader_.begin_array(); !open) return base::Unexpected<Error>(json_error(open.error()));
    // Counts from 0 and is passed on so that errors can say which element failed.
    for (std::uint32_t i = 0;; ++i) {
      auto more = reader_.next_element();
      if (!more) return base::Unexpected<Error>(json_error(more.error()));
      if (!*more) return {};
      GLTF_TRY(on_element(i));
    }
  }

  // A top-level array of objects, one record per element.
  template <class T, class F>
  Status records(std::string_view member, std::string_view label, std::vector<T>& out, F&& on_record) {
    // An error about the array itself names the document, an error inside an element names that
    // element through `where`.
    const Where top{"document"};
    // If the member is repeated, the later array replaces the earlier one instead of adding to it.
    out.clear();
    return array(top, member, "an array of objects", [&](std::uint32_t i) -> Status {
      const Where where{label, i};
      GLTF_TRY(make_room(out, where));
      // The reference to the new record stays good while it is filled, because nothing in
      // `on_record` adds to this same list.
      return on_record(where, out.emplace_back());
    });
  }

  base::Expected<json::Number, Error> number(const Where& where, std::string_view member,
                                             std::string_view must) {
    // `must` comes from the caller, so an element of an index list can fail with the wording for
    // the whole list.
    auto kind = peek();
    if (!kind) return base::Unexpected<Error>(std::move(kind).error());
    if (*kind != Kind::Number) return wrong(where, member, must);
    auto n = reader_.read_number();
    if (!n) return base::Unexpected<Error>(json_error(n.error()));
    return *n;
  }

  Status read(const Where& where, std::string_view member, std::uint64_t& out) {
    auto n = number(where, member, "a whole number from 0");
    if (!n) return base::Unexpected<Error>(std::move(n).error());
    // Refuses numbers such as -1 or 1.5, which `n->u` could not hold.
    if (n->kind != json::NumberKind::Unsigned) return wrong(where, member, "a whole number from 0");
    out = n->u;
    return {};
  }
  Status read(const Where& where, std::string_view member, std::uint32_t& out) {
    // Reads through the 64-bit overload first, so that 4294967296 is reported as too large and
    // does not become 0.
    std::uint64_t wide = 0;
    GLTF_TRY(read(where, member, wide));
    if (wide > std::numeric_limits<std::uint32_t>::max()) {
      return schema(where, std::string(member) + " " + std::to_string(wide) + " is too large");
    }
    out = static_cast<std::uint32_t>(wide);
    return {};
  }
  Status read(const Where& where, std::string_view member, std::optional<std::uint32_t>& out) {
    // `emplace` makes the optional hold a value before the read, and hands the read the plain
    // value inside. Should the read fail, the optional stays set, which does no harm as the whole
    // parse then fails. JSON null is not taken for an absent member: it is not a number and gives
    // an error.
    GLTF_TRY(read(where, member, out.emplace()));
    return {};
  }
  Status read(const Where& where, std::string_view member, double& out) {
    auto n = number(where, member, "a number");
    if (!n) return base::Unexpected<Error>(std::move(n).error());
    // Takes the floating value for each kind of number, so 1 and 1.0 are both accepted.
    out = n->d;
    return {};
  }
  Status read(const Where& where, std::string_view member, float& out) {
    double wide = 0;
    GLTF_TRY(read(where, member, wide));
    // The value is rounded to float only here, after the reader has parsed it as a double.
    out = static_cast<float>(wide);
    return {};
  }
  Status read(const Where& where, std::string_view member, std::optional<float>& out) {
    GLTF_TRY(read(where, member, out.emplace()));
    return {};
  }
  Status read(const Where& where, std::string_view member, bool& out) {
    auto kind = peek();
    if (!kind) return base::Unexpected<Error>(std::move(kind).error());
    if (*kind != Kind::Bool) return wrong(where, member, "true or false");
    auto b = reader_.read_bool();
    if (!b) return base::Unexpected<Error>(json_error(b.error()));
    out = *b;
    return {};
  }
  // The view may lie in the reader's buffer, which the next string read reuses. Compare or copy it
  // before reading on.
  base::Expected<std::string_view, Error> string_view(const Where& where, std::string_view member) {
    auto kind = peek();
    if (!kind) return base::Unexpected<Error>(std::move(kind).error());
    if (*kind != Kind::String) return wrong(where, member, "a string");
    auto s = reader_.read_string();
    if (!s) return base::Unexpected<Error>(json_error(s.error()));
    return *s;
  }
  Status read(const Where& where, std::string_view member, std::string& out) {
    auto s = string_view(where, member);
    if (!s) return base::Unexpected<Error>(std::move(s).error());
    // Charged before the copy is made, so that a refused text never takes memory.
    GLTF_TRY(charge_text(s->size(), where));
    out.assign(*s);
    return {};
  }
  Status read(const Where& where, std::string_view member, std::optional<std::string>& out) {
    GLTF_TRY(read(where, member, out.emplace()));
    return {};
  }

  template <std::size_t N>
  Status read(const Where& where, std::string_view member, std::array<float, N>& out) {
    // Built once for each N and never destroyed, so it costs nothing on later arrays and can still
    // be used while the program shuts down.
    static const platform::base::NeverDestroyed<std::string> must_text("an array of " + std::to_string(N) + " numbers");
    const std::string& must = must_text.get();
    std::size_t count = 0;
    GLTF_TRY(array(where, member, must, [&](std::uint32_t i) -> Status {
      auto next = peek();
      if (!next) return base::Unexpected<Error>(std::move(next).error());
      // The index is tested before `out[i]` is touched. With N = 3, a fourth element stops here
      // and nothing is written past the end.
      if (i >= N || *next != Kind::Number) return wrong(where, member, must);
      ++count;
      return read(where, member, out[i]);
    }));
    // Catches the short array: [1, 2] for N = 3 leaves `count` at 2. Longer ones have already
    // failed in the loop.
    if (count != N) return wrong(where, member, must);
    return {};
  }
  template <std::size_t N>
  Status read(const Where& where, std::string_view member, std::optional<std::array<float, N>>& out) {
    GLTF_TRY(read(where, member, out.emplace()));
    return {};
  }
  // A list whose elements are all of one kind; an element of another kind fails the whole list.
  template <class T>
  Status list(const Where& where, std::string_view member, Kind kind, std::string_view must,
              std::vector<T>& out) {
    out.clear();
    return array(where, member, must, [&](std::uint32_t) -> Status {
      auto next = peek();
      if (!next) return base::Unexpected<Error>(std::move(next).error());
      // Checked before the element is read, so the message speaks of the whole array and not of a
      // single number or string.
      if (*next != kind) return wrong(where, member, must);
      GLTF_TRY(make_room(out, where));
      // Chooses the `read` overload for T. The element is added first and filled in place.
      return read(where, member, out.emplace_back());
    });
  }
  Status read(const Where& where, std::string_view member, std::vector<float>& out) {
    return list(where, member, Kind::Number, "an array of numbers", out);
  }
  Status read(const Where& where, std::string_view member, std::vector<double>& out) {
    return list(where, member, Kind::Number, "an array of numbers", out);
  }
  Status read(const Where& where, std::string_view member, std::vector<std::uint32_t>& out) {
    // Does not go through `list`, because an index must be unsigned and fit in 32 bits, which a
    // check of the kind alone does not show.
    out.clear();
    return array(where, member, "an array of indices", [&](std::uint32_t) -> Status {
      auto n = number(where, member, "an array of indices");
      if (!n) return base::Unexpected<Error>(std::move(n).error());
      if (n->kind != json::NumberKind::Unsigned) return wrong(where, member, "an array of indices");
      if (n->u > std::numeric_limits<std::uint32_t>::max()) {
        return schema(where, std::string(member) + " " + std::to_string(n->u) + " is too large");
      }
      GLTF_TRY(make_room(out, where));
      out.push_back(static_cast<std::uint32_t>(n->u));
      return {};
    });
  }
  Status read(const Where& where, std::string_view member, std::vector<std::string>& out) {
    // Each string is paid for in two parts: its slot in the list by `make_room`, and its heap
    // block, if it needs one, by `charge_text`.
    return list(where, member, Kind::String, "an array of strings", out);
  }

  // The next value's text exactly as written.
  Status raw(std::string& out, const Where& where) {
    // Relies on `peek` leaving the offset at the first byte of the value, so that `start` can be
    // taken before `skip` moves past it.
    GLTF_TRY(peek());
    const std::size_t start = reader_.offset();
    GLTF_TRY(skip());
    // The length is known only after the skip, but the charge still comes before the copy.
    GLTF_TRY(charge_text(reader_.offset() - start, where));
    // Offsets of the reader index `text_` directly, because both were built from the same view.
    // For {"a": 1} the cut keeps the space after the colon.
    out.assign(text_.substr(start, reader_.offset() - start));
    return {};
  }
  // `emplace` starts from an empty text, so a repeated `extras` leaves only the last one.
  Status extras(Extras& out, const Where& where) { return raw(out.emplace(), where); }
  Status extensions(const Where& where, RawExtensions& out) {
    // A second `extensions` member replaces the whole list, whereas a name repeated inside one
    // object replaces just its own entry, through `named`.
    out.clear();
    return object(where, "extensions", [&](std::string_view name) -> Status {
      auto extension = named(out, name, &RawExtension::name, where);
      if (!extension) return base::Unexpected<Error>(std::move(extension).error());
      return raw((*extension)->json, where);
    });
  }

  Status attributes(const Where& where, std::string_view member, std::vector<Attribute>& out) {
    out.clear();
    // `member` is empty for a morph target, where the object is an array element and has no name
    // of its own.
    return object(where, member, [&](std::string_view name) -> Status {
      auto attribute = named(out, name, &Attribute::semantic, where);
      if (!attribute) return base::Unexpected<Error>(std::move(attribute).error());
      // The pointer from `named` holds only until the list grows again, so the value is read at
      // once. A wrong value for POSITION is reported as "attribute POSITION".
      return read(where, "attribute " + (*attribute)->semantic, (*attribute)->accessor);
    });
  }

  // The entry of that name, a new one at the end when there is none yet: a repeated name keeps
  // its place and takes the later value.
  template <class T>
  base::Expected<T*, Error> named(std::vector<T>& list, std::string_view name, std::string T::*key,
                                  const Where& where) {
    // Entries keep the order in which their names first appear: A, B, A gives A then B, with the
    // last value in A.
    for (T& entry : list) {
      if (entry.*key == name) return &entry;
    }
    // Both charges come before the entry is added, so a refusal does not leave a nameless entry
    // behind.
    GLTF_TRY(make_room(list, where));
    GLTF_TRY(charge_text(name.size(), where));
    T& entry = list.emplace_back();
    (entry.*key).assign(name);
    return &entry;
  }

  Status asset(Asset& out);
  Status scene(const Where& where, Scene& out);
  Status node(const Where& where, Node& out);
  Status mesh(const Where& where, Mesh& out);
  Status primitive(const Where& where, Primitive& out);
  Status texture_info(const Where& where, std::string_view member, std::optional<TextureInfo>& out);
  Status pbr(const Where& where, PbrMetallicRoughness& out);
  Status material(const Where& where, Material& out);
  Status texture(const Where& where, Texture& out);
  Status sampler(const Where& where, Sampler& out);
  Status image(const Where& where, Image& out);
  Status accessor(const Where& where, Accessor& out);
  Status sparse(const Where& where, Sparse& out);
  Status buffer_view(const Where& where, BufferView& out);
  Status buffer(const Where& where, Buffer& out);
  Status skin(const Where& where, Skin& out);
  Status animation(const Where& where, Animation& out);
  Status camera(const Where& where, Camera& out);
  Status light(const Where& where, Light& out);
  Status document_extensions(Document& doc);

  // The text without a byte-order mark. `object` compares name pointers with its bounds, and `raw`
  // cuts from it.
  std::string_view text_;
  json::Reader reader_;
  // Not owned, and null when there is no limit; test it before each use.
  ByteBudget* budget_;
};

// Which required members were seen, one bit each.
class Seen {
 public:
  // `bit` must be less than the width of `unsigned`. Each function that uses this class gives its
  // own meaning to the numbers, from 0 up.
  void mark(unsigned bit) noexcept { bits_ |= 1U << bit; }
  // The shift binds before the `&`. With bits 0 and 2 marked, `bits_` is 5 and `has(1)` is 5 >> 1
  // & 1 = 0.
  [[nodiscard]] bool has(unsigned bit) const noexcept { return (bits_ >> bit & 1U) != 0; }

 private:
  unsigned bits_ = 0;
};

Status Walker::asset(Asset& out) {
  const Where where{"asset"};
  bool version = false;
  // The document is named when `asset` is not an object; errors about its members name the asset
  // itself.
  GLTF_TRY(object(Where{"document"}, "asset", [&](std::string_view name) -> Status {
    if (name == "version") {
      // Set before the value is read. A failed read ends the parse, so the flag is never consulted
      // with a bad value.
      version = true;
      return read(where, name, out.version);
    }
    if (name == "minVersion") return read(where, name, out.min_version);
    if (name == "generator") return read(where, name, out.generator);
    if (name == "copyright") return read(where, name, out.copyright);
    if (name == "extras") return extras(out.extras, where);
    // An unknown member is passed over, not refused, but a syntax error inside its value still
    // fails the parse.
    return skip();
  }));
  if (!version) return missing(where, "version");
  return {};
}

Status Walker::scene(const Where& where, Scene& out) {
  // No member is required here, nor in a node, material, texture or sampler, so no check follows
  // the walk and {} gives a record with its defaults.
  return object(where, {}, [&](std::string_view name) -> Status {
    if (name == "nodes") return read(where, name, out.nodes);
    if (name == "name") return read(where, name, out.name);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  });
}

Status Walker::node(const Where& where, Node& out) {
  return object(where, {}, [&](std::string_view name) -> Status {
    // Indices are stored as read. The list they point into may come later in the text, so they
    // cannot be compared with its size at this point.
    if (name == "children") return read(where, name, out.children);
    if (name == "mesh") return read(where, name, out.mesh);
    if (name == "translation") return read(where, name, out.translation);
    if (name == "rotation") return read(where, name, out.rotation);
    if (name == "scale") return read(where, name, out.scale);
    if (name == "matrix") return read(where, name, out.matrix);
    if (name == "name") return read(where, name, out.name);
    if (name == "skin") return read(where, name, out.skin);
    if (name == "camera") return read(where, name, out.camera);
    if (name == "weights") return read(where, name, out.weights);
    if (name == "extras") return extras(out.extras, where);
    if (name == "extensions") {
      return object(where, name, [&](std::string_view extension) -> Status {
        // Node extensions other than this one are dropped, while primitives, materials and
        // textures keep theirs as raw text.
        if (extension != "KHR_lights_punctual") return skip();
        // Points to `where` as its parent, so an error can also name the node. The parent is a
        // live local of an outer call for as long as `inner` is used.
        const Where inner{"KHR_lights_punctual", std::nullopt, &where};
        bool light = false;
        GLTF_TRY(object(where, extension, [&](std::string_view member) -> Status {
          if (member != "light") return skip();
          light = true;
          return read(inner, member, out.light);
        }));
        // The extension without `light` is an error, while a node without the extension is fine.
        if (!light) return missing(inner, "light");
        return {};
      });
    }
    return skip();
  });
}

Status Walker::primitive(const Where& where, Primitive& out) {
  bool attributes_seen = false;
  GLTF_TRY(object(where, {}, [&](std::string_view name) -> Status {
    if (name == "attributes") {
      attributes_seen = true;
      return attributes(where, name, out.attributes);
    }
    if (name == "indices") return read(where, name, out.indices);
    if (name == "material") return read(where, name, out.material);
    if (name == "mode") {
      // Read into a plain number first, because the value must be checked before it may become a
      // `PrimitiveMode`. 6 passes, 7 fails.
      std::uint32_t mode = 0;
      GLTF_TRY(read(where, name, mode));
      if (mode > 6) return schema(where, "mode " + std::to_string(mode) + " is not a primitive mode");
      out.mode = static_cast<PrimitiveMode>(mode);
      return {};
    }
    if (name == "targets") {
      // `targets` can be repeated like any member; clearing makes the last array the one that
      // counts.
      out.targets.clear();
      return array(where, name, "an array of objects", [&](std::uint32_t i) -> Status {
        const Where target{"target", i, &where};
        GLTF_TRY(make_room(out.targets, target));
        // Each target is itself a map from names to accessors, so it is read with the same
        // function as `attributes`.
        return attributes(target, {}, out.targets.emplace_back());
      });
    }
    if (name == "extensions") return extensions(where, out.extensions);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  }));
  // Only the presence of the member is required; an empty object passes this check.
  if (!attributes_seen) return missing(where, "attributes");
  return {};
}

Status Walker::mesh(const Where& where, Mesh& out) {
  bool primitives = false;
  GLTF_TRY(object(where, {}, [&](std::string_view name) -> Status {
    if (name == "primitives") {
      primitives = true;
      out.primitives.clear();
      return array(where, name, "an array of objects", [&](std::uint32_t i) -> Status {
        // Carries the index and the mesh as parent, so an error deep in a primitive still tells
        // which mesh it belongs to.
        const Where inner{"primitive", i, &where};
        GLTF_TRY(make_room(out.primitives, inner));
        return primitive(inner, out.primitives.emplace_back());
      });
    }
    if (name == "weights") return read(where, name, out.weights);
    if (name == "name") return read(where, name, out.name);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  }));
  // An empty array sets the flag as well, so it is not reported as missing.
  if (!primitives) return missing(where, "primitives");
  return {};
}

Status Walker::texture_info(const Where& outer, std::string_view member, std::optional<TextureInfo>& out) {
  TextureInfo& info = out.emplace();  // a repeated member starts afresh
  // `outer` is used for the error that the member is not an object, `where` for errors inside it.
  // `member` gives the label, so the one function serves each texture slot of a material.
  const Where where{member, std::nullopt, &outer};
  bool index = false;
  GLTF_TRY(object(outer, member, [&](std::string_view name) -> Status {
    if (name == "index") {
      index = true;
      return read(where, name, info.index);
    }
    if (name == "texCoord") return read(where, name, info.tex_coord);
    // Both names fill the same field, whichever slot the texture is in; with both present, the
    // later one stays.
    if (name == "scale" || name == "strength") return read(where, name, info.scale);
    if (name == "extensions") return extensions(where, info.extensions);
    if (name == "extras") return extras(info.extras, where);
    return skip();
  }));
  // The other members may be left out and then keep the defaults of a new `TextureInfo`.
  if (!index) return missing(where, "index");
  return {};
}

Status Walker::pbr(const Where& outer, PbrMetallicRoughness& out) {
  const Where where{"pbrMetallicRoughness", std::nullopt, &outer};
  // Called only when the member is present, so a material without it keeps the defaults of `out`.
  return object(outer, "pbrMetallicRoughness", [&](std::string_view name) -> Status {
    if (name == "baseColorFactor") return read(where, name, out.base_color_factor);
    if (name == "baseColorTexture") return texture_info(where, name, out.base_color_texture);
    if (name == "metallicFactor") return read(where, name, out.metallic_factor);
    if (name == "roughnessFactor") return read(where, name, out.roughness_factor);
    if (name == "metallicRoughnessTexture") return texture_info(where, name, out.metallic_roughness_texture);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  });
}

Status Walker::material(const Where& where, Material& out) {
  return object(where, {}, [&](std::string_view name) -> Status {
    if (name == "pbrMetallicRoughness") return pbr(where, out.pbr);
    if (name == "normalTexture") return texture_info(where, name, out.normal_texture);
    if (name == "occlusionTexture") return texture_info(where, name, out.occlusion_texture);
    if (name == "emissiveTexture") return texture_info(where, name, out.emissive_texture);
    if (name == "emissiveFactor") return read(where, name, out.emissive_factor);
    if (name == "alphaMode") {
      // The view is compared before anything else is read, as it may lie in the reader's buffer.
      // The match is exact: "opaque" is refused.
      auto mode = string_view(where, name);
      if (!mode) return base::Unexpected<Error>(std::move(mode).error());
      if (*mode == "OPAQUE") {
        out.alpha_mode = AlphaMode::Opaque;
      } else if (*mode == "MASK") {
        out.alpha_mode = AlphaMode::Mask;
      } else if (*mode == "BLEND") {
        out.alpha_mode = AlphaMode::Blend;
      } else {
        // An unknown mode fails the load, unlike an unknown animation path or interpolation, which
        // is kept as Other.
        return schema(where, "alphaMode \"" + std::string(*mode) + "\" is not OPAQUE, MASK or BLEND");
      }
      return {};
    }
    if (name == "alphaCutoff") return read(where, name, out.alpha_cutoff);
    if (name == "doubleSided") return read(where, name, out.double_sided);
    if (name == "name") return read(where, name, out.name);
    if (name == "extensions") return extensions(where, out.extensions);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  });
}

Status Walker::texture(const Where& where, Texture& out) {
  return object(where, {}, [&](std::string_view name) -> Status {
    if (name == "sampler") return read(where, name, out.sampler);
    if (name == "source") return read(where, name, out.source);
    if (name == "name") return read(where, name, out.name);
    if (name == "extensions") return extensions(where, out.extensions);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  });
}

Status Walker::sampler(const Where& where, Sampler& out) {
  return object(where, {}, [&](std::string_view name) -> Status {
    // Filter and wrap numbers are kept as read; no set of allowed values is applied at this point.
    if (name == "magFilter") return read(where, name, out.mag_filter);
    if (name == "minFilter") return read(where, name, out.min_filter);
    if (name == "wrapS") return read(where, name, out.wrap_s);
    if (name == "wrapT") return read(where, name, out.wrap_t);
    if (name == "name") return read(where, name, out.name);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  });
}

Status Walker::image(const Where& where, Image& out) {
  GLTF_TRY(object(where, {}, [&](std::string_view name) -> Status {
    if (name == "uri") return read(where, name, out.uri);
    if (name == "bufferView") return read(where, name, out.buffer_view);
    if (name == "mimeType") return read(where, name, out.mime_type);
    if (name == "name") return read(where, name, out.name);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  }));
  // These rules join several members, and members may come in any order, so they are tested only
  // after the whole object. Just one of `uri` and `bufferView` must be there.
  if (out.uri && out.buffer_view) return schema(where, "has both uri and bufferView");
  if (!out.uri && !out.buffer_view) return missing(where, "uri or bufferView");
  // An image with a `uri` may leave `mimeType` out.
  if (out.buffer_view && !out.mime_type) return missing(where, "mimeType (with bufferView)");
  return {};
}

Status Walker::sparse(const Where& outer, Sparse& out) {
  const Where where{"sparse", std::nullopt, &outer};
  // Bit 0 is `count`, bit 1 `indices`, bit 2 `values`; the checks at the end use the same numbers.
  Seen seen;
  GLTF_TRY(object(outer, "sparse", [&](std::string_view name) -> Status {
    if (name == "count") {
      seen.mark(0);
      return read(where, name, out.count);
    }
    if (name == "indices") {
      seen.mark(1);
      const Where inner{"indices", std::nullopt, &where};
      // A separate set for the nested object, whose bits 0 and 1 mean `bufferView` and
      // `componentType`.
      Seen inner_seen;
      GLTF_TRY(object(where, name, [&](std::string_view member) -> Status {
        if (member == "bufferView") {
          inner_seen.mark(0);
          return read(inner, member, out.indices.buffer_view);
        }
        if (member == "byteOffset") return read(inner, member, out.indices.byte_offset);
        if (member == "componentType") {
          inner_seen.mark(1);
          std::uint32_t type = 0;
          GLTF_TRY(read(inner, member, type));
          // Checked before the cast, so no other number gets into the field. The choice is
          // narrower than for an accessor: 5126 passes there and is refused here.
          if (type != 5121 && type != 5123 && type != 5125) {
            return schema(inner, "componentType " + std::to_string(type) + " is not an unsigned index type");
          }
          out.indices.component_type = static_cast<ComponentType>(type);
          return {};
        }
        return skip();
      }));
      // Tested inside the callback for `indices`, where the names seen are still at hand and the
      // error can name the inner object.
      if (!inner_seen.has(0)) return missing(inner, "bufferView");
      if (!inner_seen.has(1)) return missing(inner, "componentType");
      return {};
    }
    if (name == "values") {
      seen.mark(2);
      const Where inner{"values", std::nullopt, &where};
      // One required member needs only a flag; `byteOffset` may be absent.
      bool view = false;
      GLTF_TRY(object(where, name, [&](std::string_view member) -> Status {
        if (member == "bufferView") {
          view = true;
          return read(inner, member, out.values.buffer_view);
        }
        if (member == "byteOffset") return read(inner, member, out.values.byte_offset);
        return skip();
      }));
      if (!view) return missing(inner, "bufferView");
      return {};
    }
    return skip();
  }));
  // When several are absent, the first in this order is the one reported.
  if (!seen.has(0)) return missing(where, "count");
  if (!seen.has(1)) return missing(where, "indices");
  if (!seen.has(2)) return missing(where, "values");
  return {};
}

Status Walker::accessor(const Where& where, Accessor& out) {
  // Bit 0 is `componentType`, bit 1 `count`, bit 2 `type`.
  Seen seen;
  GLTF_TRY(object(where, {}, [&](std::string_view name) -> Status {
    if (name == "bufferView") return read(where, name, out.buffer_view);
    if (name == "byteOffset") return read(where, name, out.byte_offset);
    if (name == "componentType") {
      seen.mark(0);
      std::uint32_t type = 0;
      GLTF_TRY(read(where, name, type));
      // Accepts 5120 to 5126 without 5124, which lies in the range but is refused. The test must
      // precede the cast.
      if (type < 5120 || type > 5126 || type == 5124) {
        return schema(where, "componentType " + std::to_string(type) + " is not a component type");
      }
      out.component_type = static_cast<ComponentType>(type);
      return {};
    }
    if (name == "count") {
      seen.mark(1);
      return read(where, name, out.count);
    }
    if (name == "type") {
      seen.mark(2);
      auto type = string_view(where, name);
      if (!type) return base::Unexpected<Error>(std::move(type).error());
      static constexpr std::array<std::pair<std::string_view, AccessorType>, 7> TYPES{{
          {"SCALAR", AccessorType::Scalar},
          {"VEC2", AccessorType::Vec2},
          {"VEC3", AccessorType::Vec3},
          {"VEC4", AccessorType::Vec4},
          {"MAT2", AccessorType::Mat2},
          {"MAT3", AccessorType::Mat3},
          {"MAT4", AccessorType::Mat4},
      }};
      // Returns from the callback on a match, so the error below is reached only when no name
      // fits. Case matters: "vec3" is refused.
      for (const auto& [text, value] : TYPES) {
        if (*type == text) {
          out.type = value;
          return {};
        }
      }
      return schema(where, "type \"" + std::string(*type) + "\" is not an accessor type");
    }
    if (name == "normalized") return read(where, name, out.normalized);
    // `min` and `max` may have any length here; their size is not compared with `type`, which may
    // not have been read yet.
    if (name == "min") return read(where, name, out.min);
    if (name == "max") return read(where, name, out.max);
    // `emplace` discards an earlier `sparse`, so values of a repeated member do not mix with the
    // old ones.
    if (name == "sparse") return sparse(where, out.sparse.emplace());
    if (name == "name") return read(where, name, out.name);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  }));
  if (!seen.has(0)) return missing(where, "componentType");
  if (!seen.has(1)) return missing(where, "count");
  if (!seen.has(2)) return missing(where, "type");
  return {};
}

Status Walker::buffer_view(const Where& where, BufferView& out) {
  // Bit 0 is `buffer`, bit 1 `byteLength`.
  Seen seen;
  GLTF_TRY(object(where, {}, [&](std::string_view name) -> Status {
    if (name == "buffer") {
      seen.mark(0);
      return read(where, name, out.buffer);
    }
    if (name == "byteLength") {
      seen.mark(1);
      return read(where, name, out.byte_length);
    }
    // Offset, stride and target may be absent. The range is not compared with the buffer here, as
    // that buffer may not have been read yet.
    if (name == "byteOffset") return read(where, name, out.byte_offset);
    if (name == "byteStride") return read(where, name, out.byte_stride);
    if (name == "target") return read(where, name, out.target);
    if (name == "name") return read(where, name, out.name);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  }));
  if (!seen.has(0)) return missing(where, "buffer");
  if (!seen.has(1)) return missing(where, "byteLength");
  return {};
}

Status Walker::buffer(const Where& where, Buffer& out) {
  bool length = false;
  GLTF_TRY(object(where, {}, [&](std::string_view name) -> Status {
    if (name == "byteLength") {
      length = true;
      return read(where, name, out.byte_length);
    }
    // A buffer without `uri` is accepted; only `byteLength` is required of it.
    if (name == "uri") return read(where, name, out.uri);
    if (name == "name") return read(where, name, out.name);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  }));
  if (!length) return missing(where, "byteLength");
  return {};
}

Status Walker::skin(const Where& where, Skin& out) {
  bool joints = false;
  GLTF_TRY(object(where, {}, [&](std::string_view name) -> Status {
    if (name == "joints") {
      joints = true;
      // The flag counts an empty array as present, so `joints` may be [] at this point.
      return read(where, name, out.joints);
    }
    if (name == "inverseBindMatrices") return read(where, name, out.inverse_bind_matrices);
    if (name == "skeleton") return read(where, name, out.skeleton);
    if (name == "name") return read(where, name, out.name);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  }));
  if (!joints) return missing(where, "joints");
  return {};
}

Status Walker::animation(const Where& where, Animation& out) {
  // Bit 0 is `channels`, bit 1 `samplers`. The two arrays may come in either order, so a channel's
  // sampler index is not checked against the other list here.
  Seen seen;
  GLTF_TRY(object(where, {}, [&](std::string_view name) -> Status {
    if (name == "channels") {
      seen.mark(0);
      out.channels.clear();
      return array(where, name, "an array of objects", [&](std::uint32_t i) -> Status {
        const Where inner{"channel", i, &where};
        GLTF_TRY(make_room(out.channels, inner));
        // The reference stays valid while the element is read, since `channels` grows only at the
        // start of the next element.
        AnimationChannel& channel = out.channels.emplace_back();
        // Fresh for each element, so a member seen in one channel cannot stand in for one missing
        // in the next. Bit 0 is `sampler`, bit 1 `target`.
        Seen members;
        GLTF_TRY(object(inner, {}, [&](std::string_view member) -> Status {
          if (member == "sampler") {
            members.mark(0);
            return read(inner, member, channel.sampler);
          }
          if (member == "target") {
            members.mark(1);
            // The third level of the chain: animation, channel, target.
            const Where target{"target", std::nullopt, &inner};
            bool path = false;
            GLTF_TRY(object(inner, member, [&](std::string_view field) -> Status {
              // The node may be absent; only `path` is demanded of a target.
              if (field == "node") return read(target, field, channel.node);
              if (field != "path") return skip();
              path = true;
              auto text = string_view(target, field);
              if (!text) return base::Unexpected<Error>(std::move(text).error());
              if (*text == "translation") {
                channel.path = TargetPath::Translation;
              } else if (*text == "rotation") {
                channel.path = TargetPath::Rotation;
              } else if (*text == "scale") {
                channel.path = TargetPath::Scale;
              } else if (*text == "weights") {
                channel.path = TargetPath::Weights;
              } else {
                // A path that is not known is kept as Other, so an animation using one does not
                // stop the rest of the document from loading. Code that reads `path` must be ready
                // for this value.
                channel.path = TargetPath::Other;
              }
              return {};
            }));
            if (!path) return missing(target, "path");
            return {};
          }
          if (member == "extras") return extras(channel.extras, where);
          return skip();
        }));
        if (!members.has(0)) return missing(inner, "sampler");
        if (!members.has(1)) return missing(inner, "target");
        return {};
      });
    }
    if (name == "samplers") {
      seen.mark(1);
      out.samplers.clear();
      return array(where, name, "an array of objects", [&](std::uint32_t i) -> Status {
        const Where inner{"sampler", i, &where};
        GLTF_TRY(make_room(out.samplers, inner));
        AnimationSampler& sampler = out.samplers.emplace_back();
        // Bit 0 is `input`, bit 1 `output`. `interpolation` may be absent, and the field then
        // keeps its default.
        Seen members;
        GLTF_TRY(object(inner, {}, [&](std::string_view member) -> Status {
          if (member == "input") {
            members.mark(0);
            return read(inner, member, sampler.input);
          }
          if (member == "output") {
            members.mark(1);
            return read(inner, member, sampler.output);
          }
          if (member == "interpolation") {
            auto text = string_view(inner, member);
            if (!text) return base::Unexpected<Error>(std::move(text).error());
            if (*text == "LINEAR") {
              sampler.interpolation = Interpolation::Linear;
            } else if (*text == "STEP") {
              sampler.interpolation = Interpolation::Step;
            } else if (*text == "CUBICSPLINE") {
              sampler.interpolation = Interpolation::CubicSpline;
            } else {
              // As with the channel path, an unknown name is recorded as Other and not refused.
              sampler.interpolation = Interpolation::Other;
            }
            return {};
          }
          if (member == "extras") return extras(sampler.extras, where);
          return skip();
        }));
        if (!members.has(0)) return missing(inner, "input");
        if (!members.has(1)) return missing(inner, "output");
        return {};
      });
    }
    if (name == "name") return read(where, name, out.name);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  }));
  if (!seen.has(0)) return missing(where, "channels");
  if (!seen.has(1)) return missing(where, "samplers");
  return {};
}

Status Walker::camera(const Where& where, Camera& out) {
  bool type = false;
  GLTF_TRY(object(where, {}, [&](std::string_view name) -> Status {
    if (name == "type") {
      type = true;
      auto text = string_view(where, name);
      if (!text) return base::Unexpected<Error>(std::move(text).error());
      if (*text == "perspective") {
        out.type = CameraType::Perspective;
      } else if (*text == "orthographic") {
        out.type = CameraType::Orthographic;
      } else {
        // Refused at once, so after the walk `out.type` is one of the two known types.
        return schema(where, "type \"" + std::string(*text) + "\" is not perspective or orthographic");
      }
      return {};
    }
    if (name == "perspective") {
      const Where inner{"perspective", std::nullopt, &where};
      Perspective& p = out.perspective.emplace();
      // Bit 0 is `yfov`, bit 1 `znear`; `aspectRatio` and `zfar` may be left out.
      Seen seen;
      GLTF_TRY(object(where, name, [&](std::string_view member) -> Status {
        if (member == "aspectRatio") return read(inner, member, p.aspect_ratio);
        if (member == "yfov") {
          seen.mark(0);
          return read(inner, member, p.yfov);
        }
        if (member == "zfar") return read(inner, member, p.zfar);
        if (member == "znear") {
          seen.mark(1);
          return read(inner, member, p.znear);
        }
        return skip();
      }));
      if (!seen.has(0)) return missing(inner, "yfov");
      if (!seen.has(1)) return missing(inner, "znear");
      return {};
    }
    if (name == "orthographic") {
      const Where inner{"orthographic", std::nullopt, &where};
      Orthographic& o = out.orthographic.emplace();
      // All four members are required here, `zfar` included, unlike in a perspective camera.
      Seen seen;
      GLTF_TRY(object(where, name, [&](std::string_view member) -> Status {
        if (member == "xmag") {
          seen.mark(0);
          return read(inner, member, o.xmag);
        }
        if (member == "ymag") {
          seen.mark(1);
          return read(inner, member, o.ymag);
        }
        if (member == "zfar") {
          seen.mark(2);
          return read(inner, member, o.zfar);
        }
        if (member == "znear") {
          seen.mark(3);
          return read(inner, member, o.znear);
        }
        return skip();
      }));
      // The place of each name is the bit marked for it above: "zfar" stands at 2 and is marked
      // with 2. Change both together, or the error will name the wrong member.
      static constexpr std::array<std::string_view, 4> NAMES{"xmag", "ymag", "zfar", "znear"};
      for (unsigned i = 0; i < NAMES.size(); ++i) {
        if (!seen.has(i)) return missing(inner, NAMES[i]);
      }
      return {};
    }
    if (name == "name") return read(where, name, out.name);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  }));
  if (!type) return missing(where, "type");
  // Waits for the end of the object, as `type` may follow the block it refers to. Only the block
  // that matches the type is demanded; the other one may be present too.
  if (out.type == CameraType::Perspective && !out.perspective) return missing(where, "perspective");
  if (out.type == CameraType::Orthographic && !out.orthographic) return missing(where, "orthographic");
  return {};
}

Status Walker::light(const Where& where, Light& out) {
  bool type = false;
  GLTF_TRY(object(where, {}, [&](std::string_view name) -> Status {
    if (name == "type") {
      type = true;
      auto text = string_view(where, name);
      if (!text) return base::Unexpected<Error>(std::move(text).error());
      // The type is checked against exactly three names, so an unknown light fails the load.
      if (*text == "directional") {
        out.type = LightType::Directional;
      } else if (*text == "point") {
        out.type = LightType::Point;
      } else if (*text == "spot") {
        out.type = LightType::Spot;
      } else {
        return schema(where, "type \"" + std::string(*text) + "\" is not directional, point or spot");
      }
      return {};
    }
    if (name == "color") return read(where, name, out.color);
    if (name == "intensity") return read(where, name, out.intensity);
    if (name == "range") return read(where, name, out.range);
    // The angles go straight into the Light. The object is read whatever the type is, and a spot
    // light without it is accepted and keeps the default angles.
    if (name == "spot") {
      const Where inner{"spot", std::nullopt, &where};
      return object(where, name, [&](std::string_view member) -> Status {
        if (member == "innerConeAngle") return read(inner, member, out.inner_cone_angle);
        if (member == "outerConeAngle") return read(inner, member, out.outer_cone_angle);
        return skip();
      });
    }
    if (name == "name") return read(where, name, out.name);
    if (name == "extras") return extras(out.extras, where);
    return skip();
  }));
  if (!type) return missing(where, "type");
  return {};
}

Status Walker::document_extensions(Document& doc) {
  const Where top{"document"};
  return object(top, "extensions", [&](std::string_view name) -> Status {
    // Of the document's extensions only this one is read; the others are skipped and not kept as
    // raw text.
    if (name != "KHR_lights_punctual") return skip();
    const Where where{"KHR_lights_punctual"};
    return object(where, {}, [&](std::string_view member) -> Status {
      if (member != "lights") return skip();
      // `records` is not used for this list because its errors would name the document, not the
      // extension, as the place of a bad `lights` member.
      doc.lights.clear();
      return array(where, member, "an array of objects", [&](std::uint32_t i) -> Status {
        const Where inner{"light", i};
        GLTF_TRY(make_room(doc.lights, inner));
        return light(inner, doc.lights.emplace_back());
      });
    });
  });
}

Status Walker::document(Document& doc) {
  const Where top{"document"};
  bool asset_seen = false;
  // Members are matched by name in whatever order they come. Each branch consumes the whole value,
  // often thousands of records, before the next name is read.
  GLTF_TRY(object(top, {}, [&](std::string_view name) -> Status {
    // The largest arrays first: a document is mostly accessors, views, nodes and meshes.
    if (name == "accessors")
      return records(name, "accessor", doc.accessors,
                     [&](const Where& w, Accessor& a) { return accessor(w, a); });
    if (name == "bufferViews")
      return records(name, "bufferView", doc.buffer_views,
                     [&](const Where& w, BufferView& v) { return buffer_view(w, v); });
    if (name == "nodes")
      return records(name, "node", doc.nodes, [&](const Where& w, Node& n) { return node(w, n); });
    if (name == "meshes")
      return records(name, "mesh", doc.meshes, [&](const Where& w, Mesh& m) { return mesh(w, m); });
    if (name == "materials")
      return records(name, "material", doc.materials,
                     [&](const Where& w, Material& m) { return material(w, m); });
    if (name == "textures")
      return records(name, "texture", doc.textures,
                     [&](const Where& w, Texture& t) { return texture(w, t); });
    if (name == "samplers")
      return records(name, "sampler", doc.samplers,
                     [&](const Where& w, Sampler& s) { return sampler(w, s); });
    if (name == "images")
      return records(name, "image", doc.images, [&](const Where& w, Image& i) { return image(w, i); });
    if (name == "buffers")
      return records(name, "buffer", doc.buffers, [&](const Where& w, Buffer& b) { return buffer(w, b); });
    if (name == "skins")
      return records(name, "skin", doc.skins, [&](const Where& w, Skin& s) { return skin(w, s); });
    if (name == "animations")
      return records(name, "animation", doc.animations,
                     [&](const Where& w, Animation& a) { return animation(w, a); });
    if (name == "cameras")
      return records(name, "camera", doc.cameras, [&](const Where& w, Camera& c) { return camera(w, c); });
    if (name == "scenes")
      return records(name, "scene", doc.scenes, [&](const Where& w, Scene& s) { return scene(w, s); });
    // A single index and not a list, so it is read directly; the near namesake `scenes` is the
    // array.
    if (name == "scene") return read(top, name, doc.scene);
    if (name == "asset") {
      asset_seen = true;
      return asset(doc.asset);
    }
    if (name == "extensionsUsed") return read(top, name, doc.extensions_used);
    if (name == "extensionsRequired") return read(top, name, doc.extensions_required);
    if (name == "extensions") return document_extensions(doc);
    if (name == "extras") return extras(doc.extras, top);
    return skip();
  }));
  // Comes before the check for `asset`, so an error the reader finds at the end of the text wins
  // over a missing member.
  if (auto done = reader_.finish(); !done) return base::Unexpected<Error>(json_error(done.error()));
  if (!asset_seen) return missing(top, "asset");
  return {};
}

// A UTF-8 byte-order mark, which JSON text may begin with.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

base::Expected<Document, Error> parse_with(std::string_view text, ByteBudget* budget) {
  // Done before the walker is built, so reader offsets count from the first byte after the mark. A
  // text without the mark is left as it is.
  if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
  Document doc;
  Walker walker(text, budget);
  GLTF_TRY(walker.document(doc));
  // Runs only on a fully read document, since members may refer to lists that come later in the
  // text.
  GLTF_TRY(validate(doc));
  return doc;
}

}  // namespace

// Without a budget, the records may grow as far as memory allows.
base::Expected<Document, Error> parse_json(std::string_view text) { return parse_with(text, nullptr); }

// What is charged stays charged when this returns, on failure as well: nothing on this path gives
// bytes back to `budget`.
base::Expected<Document, Error> parse_json(std::string_view text, ByteBudget& budget) {
  return parse_with(text, &budget);
}

}  // namespace platform::gltf
