// The reflection of the seven gamepad enums and the registrations of the seven enums and the seven
// records. The controls and the two streams go through one set of enum operations driven by a table
// of variants and their fields; the connection and the rumble request, variants of structs, through
// the reflection core's variant-enum operations.

#include "kelvra_input/reflect/gamepad.hpp"

#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/declare/variant_enum_ops.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/base/panic.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace kelvra_input::gamepad::gamepad_reflect {

using namespace kelvra_reflect;

// The one field of a tuple variant, reached in a value that holds that variant.
struct PayloadField {
  // Both views point into `value` itself, so a write through get_mut changes the enum in place.
  // The accessor behind them goes straight to the payload of one variant, so a caller must first
  // know that the value holds that variant.
  PartialReflectRef (*get)(const void* value);
  PartialReflectMut (*get_mut)(void* value);
  // Converts `from` into this field of `value` (which holds the field's variant); false when it does
  // not convert. `applying` tells a call from try_apply, which reports a wrapped control whose
  // variant name its type lacks as a mismatch rather than stopping the program.
  bool (*convert_into)(void* value, PartialReflectRef from, bool applying);
  // Held as functions, so a constexpr descriptor stores addresses alone and the path is produced
  // when an error message asks for it.
  std::string_view (*type_path)();
  // `index` is the field's position within its variant; type_info passes it while it walks
  // `fields`.
  UnnamedField (*unnamed_info)(usize index);
};

// A unit variant (no fields) or a tuple variant.
struct VariantDesc {
  // Matched exactly against the variant name of a source, so a change of spelling changes which
  // reflected data converts.
  std::string_view name;
  // Must agree with `fields`: type_info chooses the kind of variant information by the shape,
  // while field access and field_len go by the size of the span.
  VariantShape shape;
  // A view, not an owner: the array behind it has to live as long as the descriptor, which is why
  // the field arrays below are constants with static storage.
  std::span<const PayloadField> fields;
};

// The default converter. The whole F is built before anything is written, so a failed conversion
// leaves the field as it was. AT is a template argument, which makes each instantiation a plain
// function whose address fits convert_into; the `applying` flag has no effect here.
template <class T, class F, F& (*AT)(T&)>
bool convert_field(void* value, PartialReflectRef from, bool) {
  std::optional<F> converted = FromReflect<F>::from_reflect(from);
  if (!converted) return false;
  // AT reaches the payload of one variant, so `value` must already hold it; build sees to this by
  // calling make before it converts.
  AT(*static_cast<T*>(value)) = std::move(*converted);
  return true;
}

// The field of type F that AT reaches in a T; CONVERT replaces the plain `from_reflect` of F.
template <class T, class F, F& (*AT)(T&),
          bool (*CONVERT)(void*, PartialReflectRef, bool) = &convert_field<T, F, AT>>
constexpr PayloadField payload_field() {
  // AT and CONVERT are fixed at compile time, so the lambdas capture nothing and turn into the
  // plain function pointers that PayloadField stores.
  return PayloadField{
      // The value is only read through the shared view.
      .get =
          [](const void* value) {
            return as_partial_reflect(AT(*static_cast<T*>(const_cast<void*>(value))));
          },
      .get_mut = [](void* value) { return as_partial_reflect_mut(AT(*static_cast<T*>(value))); },
      .convert_into = CONVERT,
      .type_path = [] { return TypePath<F>::type_path(); },
      .unnamed_info = [](usize index) { return UnnamedField::of<F>(index); },
  };
}

// With an empty span, field_len is 0, field_at gives none for every position, and build has
// nothing to convert.
constexpr VariantDesc unit(std::string_view name) { return VariantDesc{name, VariantShape::Unit, {}}; }

// The position found serves directly as the variant index, so the list must be in index order:
// "Button" in INPUT_VARIANTS gives 1, the index that GamepadInputDesc::make turns into a button.
// An unknown name or an empty list gives none.
std::optional<usize> variant_named(std::span<const VariantDesc> variants, std::string_view name) {
  for (usize i = 0; i < variants.size(); ++i) {
    if (variants[i].name == name) return i;
  }
  return std::nullopt;
}

// The enum operations of a description whose variants are unit or tuple variants:
//   using Type = T;
//   static constexpr const ReflectTable& TABLE;          // made from GamepadEnumOps<Desc>
//   static constexpr std::span<const VariantDesc> VARIANTS;  // in variant index order
//   static T make(usize variant);                        // that variant with empty fields
//   static usize index(const T&);                        // the value's variant index
//   static constexpr EnumForm HASH, EQUALITY, DEBUG;
template <class Desc>
struct GamepadEnumOps : CopyEnumBase<typename Desc::Type, GamepadEnumOps<Desc>> {
  using T = typename Desc::Type;
  using Base = CopyEnumBase<T, GamepadEnumOps<Desc>>;
  using Base::as_enum_ref;
  using Base::enum_type_path;
  using Base::self;

  // A reference rather than a copy: the table is itself made from these operations, and binding a
  // reference needs its declaration alone, which lets the two refer to each other.
  static constexpr const ReflectTable& TABLE = Desc::TABLE;
  // Defined after the class, because enum_table takes the addresses of the members and needs the
  // class complete.
  static const EnumTable KIND;

  // The value's index selects the descriptor directly, so VARIANTS must have an entry for each
  // index the type can report, in the same order. Names, shapes and field access all depend on
  // this match.
  static const VariantDesc& current(const void* p) { return Desc::VARIANTS[Desc::index(self(p))]; }

  // ---- Enum operations ----

  static std::optional<PartialReflectRef> field_at(const void* p, usize i) {
    // The descriptor is chosen from the value's current variant, and this is what makes the call
    // to `get` below valid. A unit variant has no fields, so even position 0 gives none; an input
    // holding an axis gives the axis at 0 and none at 1.
    const VariantDesc& variant = current(p);
    if (i >= variant.fields.size()) return std::nullopt;
    return variant.fields[i].get(p);
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize i) {
    // As in field_at, the variant is looked up on each call. The view reaches the payload, not the
    // enum around it, so writing through it leaves the variant as it is.
    const VariantDesc& variant = current(p);
    if (i >= variant.fields.size()) return std::nullopt;
    return variant.fields[i].get_mut(p);
  }
  // No variant has named fields.
  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  // Gives 0 for a unit variant and 1 for a tuple variant, since the field arrays used with these
  // operations hold one entry.
  static usize field_len(const void* p) { return current(p).fields.size(); }
  static std::string_view variant_name(const void* p) { return current(p).name; }
  static usize variant_index(const void* p) { return Desc::index(self(p)); }
  static VariantShape variant_type(const void* p) { return current(p).shape; }
  static bool is_variant(const void* p, VariantShape shape) { return variant_type(p) == shape; }
  // Points into the single TypeInfo kept by type_info, so the pointer stays usable after the call.
  static const EnumInfo* represented_enum_info(const void*) { return type_info().as_enum(); }

  // ---- Type information: the variants in index order ----

  static const TypeInfo& type_info() {
    // There is one cell for each description. It is constant-initialised, so it is ready even when
    // asked for during static initialisation; the information is built on the first request and
    // later calls get the same object.
    static constinit OnceCell<TypeInfo> cell{};
    return cell.get_or_init([] {
      std::vector<VariantInfo> variants;
      variants.reserve(Desc::VARIANTS.size());
      for (const VariantDesc& variant : Desc::VARIANTS) {
        // Unit variants have their own kind of information without a field list, so they leave the
        // loop early.
        if (variant.shape == VariantShape::Unit) {
          variants.emplace_back(UnitVariantInfo(variant.name));
          continue;
        }
        std::vector<UnnamedField> fields;
        // The position is handed to each field because the descriptor itself does not store it.
        for (usize i = 0; i < variant.fields.size(); ++i) fields.push_back(variant.fields[i].unnamed_info(i));
        variants.emplace_back(TupleVariantInfo(variant.name, fields));
      }
      return TypeInfo(EnumInfo::of<T>(variants));
    });
  }

  // ---- Building a variant from a reflected enum ----

  // Variant `at` with each field converted from the source's field at its position, in order; the
  // first missing field or failed conversion is the error.
  static platform::base::Expected<T, ApplyError> build(usize at, EnumRef source, bool applying) {
    // `at` must be an index that variant_named gave for this same list; both callers obtain it
    // that way.
    const VariantDesc& variant = Desc::VARIANTS[at];
    // The variant has to be in place before any field is converted, because convert_into writes to
    // that variant's payload. For button index 19 this starts from Other(0), and converting a
    // source field of 7 turns it into Other(7).
    T out = Desc::make(at);
    for (usize i = 0; i < variant.fields.size(); ++i) {
      const PayloadField& f = variant.fields[i];
      // Fields are taken by position and the loop runs over this variant's fields, so extra fields
      // of the source are not looked at. For a unit variant the loop does not run at all.
      std::optional<PartialReflectRef> from = source.field_at(i);
      if (!from) {
        return platform::base::Unexpected(ApplyError::missing_enum_field(
            std::string(variant.name), kelvra_reflect::enum_detail::positional_field_name(i)));
      }
      // The error names the type the source offered and the type this field needs. `out` is a
      // local value, so returning here drops the half-built result without touching the caller's
      // value.
      if (!f.convert_into(&out, *from, applying)) {
        return platform::base::Unexpected(
            ApplyError::mismatched_types(std::string(from->type_path()), std::string(f.type_path())));
      }
    }
    return out;
  }

  static std::optional<T> from_reflect(PartialReflectRef value) {
    // A source that is not an enum, an unknown variant name and a failed build all end as none; a
    // caller who needs the reason has to go through try_apply.
    std::optional<EnumRef> source = as_enum(value);
    if (!source) return std::nullopt;
    std::optional<usize> at = variant_named(Desc::VARIANTS, source->variant_name());
    if (!at) return std::nullopt;
    // With `false`, convert_wrapped leaves out its check of the wrapped control's variant name and
    // hands the field directly to from_reflect.
    auto built = build(*at, *source, false);
    if (!built) return std::nullopt;
    return std::move(*built);
  }

  // ---- PartialReflect operations ----

  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    // The source need not be of type T: whatever reflects as an enum is accepted, and from here on
    // its variant name decides.
    std::optional<EnumRef> from = as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    // Comes before the lookup, so a source of the current variant updates the fields in place
    // through KIND rather than rebuilding the value: a button Other(3) given a source Other(7)
    // stays Other and takes the new code.
    if (name == variant_name(p)) return enum_defaults::apply_same_variant(EnumMut(&KIND, p), *from);
    // From here the variant changes. An input holding an axis and a source named "Button" gives
    // index 1; build starts from a default button, converts the source's field 0 into it, and the
    // result replaces the axis.
    std::optional<usize> at = variant_named(Desc::VARIANTS, name);
    if (!at) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(enum_type_path()), std::string(name)));
    }
    auto built = build(*at, *from, true);
    if (!built) return platform::base::Unexpected(std::move(built).error());
    // The assignment is the last step, so an unknown name, a missing field or a failed conversion
    // leaves the old value intact.
    self(p) = std::move(*built);
    return {};
  }
  static std::optional<u64> reflect_hash(const void* p) {
    // The branch not taken is discarded at compile time, so a description that chooses the
    // reflected form does not need its type to have a hash of its own. Equality and debug below
    // are chosen in the same way.
    if constexpr (Desc::HASH == EnumForm::Own) {
      return Base::own_hash(p);
    } else {
      return enum_defaults::hash(as_enum_ref(p), type_id_of<T>());
    }
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    // The own form hands `other` to the type's equality; the reflected form compares through the
    // enum view of this value.
    if constexpr (Desc::EQUALITY == EnumForm::Own) {
      return Base::own_eq(p, other);
    } else {
      return enum_defaults::partial_eq(as_enum_ref(p), other);
    }
  }
  static FmtResult debug(const void* p, Formatter& f) {
    if constexpr (Desc::DEBUG == EnumForm::Own) {
      return Base::own_debug(p, f);
    } else {
      return enum_debug(as_enum_ref(p), f);
    }
  }
};

// Constant-initialised, so its contents are ready before any dynamic initialisation runs and its
// address can be placed in every EnumRef made for this type.
template <class Desc>
constexpr EnumTable GamepadEnumOps<Desc>::KIND = enum_table<GamepadEnumOps<Desc>>();

// ---- The controls ----

std::uint8_t& button_code(GamepadButton& button) { return *button.other_code(); }
// Requires an axis that holds Other, on the same terms as button_code.
std::uint8_t& axis_code(GamepadAxis& axis) { return *axis.other_code(); }
// Requires an input that holds an axis; its counterpart below requires one that holds a button.
GamepadAxis& input_axis(GamepadInput& input) { return *input.axis(); }
GamepadButton& input_button(GamepadInput& input) { return *input.button(); }

// The wrapped control of an input. From try_apply, a control whose variant name the control type
// lacks does not convert, which try_apply reports as a mismatch.
template <class Control, class Names, Control& (*AT)(GamepadInput&)>
bool convert_wrapped(void* value, PartialReflectRef from, bool applying) {
  // If a source input "Axis" wraps an enum whose variant name is not in AXIS_VARIANTS, this gives
  // false, and build reports the wrapped value's type against the control's type. A wrapped value
  // that is no enum passes the check and is left to from_reflect.
  if (applying) {
    std::optional<EnumRef> source = as_enum(from);
    if (source && !variant_named(Names::VARIANTS, source->variant_name())) return false;
  }
  // Outside try_apply, or once the name is known, the conversion is the plain one, so both routes
  // build the control alike.
  return convert_field<GamepadInput, Control, AT>(value, from, applying);
}

// An array of one element with static storage, because the descriptor of Other keeps a span to it.
constexpr std::array<PayloadField, 1> BUTTON_CODE{payload_field<GamepadButton, std::uint8_t, &button_code>()};
constexpr std::array<PayloadField, 1> AXIS_CODE{payload_field<GamepadAxis, std::uint8_t, &axis_code>()};

// Builds N unit descriptors followed by one tuple descriptor at index N. With N = 6, names 0 to 5
// become unit variants and name 6 gets the fields in `other`. The sequence must run from 0 to N -
// 1: a shorter one would place the tuple variant too early and leave nameless entries at the end.
template <std::size_t N, std::size_t... I>
constexpr std::array<VariantDesc, N + 1> named_then_other(const std::array<std::string_view, N + 1>& names,
                                                          std::span<const PayloadField> other,
                                                          std::index_sequence<I...>) {
  return {unit(names[I])..., VariantDesc{names[N], VariantShape::Tuple, other}};
}

// Nineteen named buttons at 0 to 18 and the payload variant at 19, the number that
// GamepadButtonDesc::make tests for. The name array, this count and that test have to change
// together.
constexpr auto BUTTON_VARIANTS =
    named_then_other<19>(GAMEPAD_BUTTON_VARIANT_NAMES, BUTTON_CODE, std::make_index_sequence<19>{});
// Six named axes at 0 to 5 and the payload variant at 6, which GamepadAxisDesc::make tests for in
// turn.
constexpr auto AXIS_VARIANTS =
    named_then_other<6>(GAMEPAD_AXIS_VARIANT_NAMES, AXIS_CODE, std::make_index_sequence<6>{});

// What GamepadEnumOps needs to know about a button. `index` and `make` must be inverse to each
// other, and both must follow the order of BUTTON_VARIANTS.
struct GamepadButtonDesc {
  using Type = GamepadButton;
  static constexpr const ReflectTable& TABLE = GAMEPAD_BUTTON_TABLE;
  static usize index(const GamepadButton& value) { return value.variant_index(); }
  static constexpr std::span<const VariantDesc> VARIANTS{BUTTON_VARIANTS};
  static GamepadButton make(usize at) {
    // Index 19 needs a payload, so it gets a 0 that build then overwrites with the converted code.
    // Indexes 0 to 18 are cast directly, so the enumerators must be numbered in the order of the
    // names.
    return at == 19 ? GamepadButton::Other(0) : GamepadButton(static_cast<GamepadButton::Variant>(at));
  }
  static constexpr EnumForm HASH = EnumForm::Own;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Own;
};

// The same scheme as for the buttons, with the payload variant at 6 instead of 19.
struct GamepadAxisDesc {
  using Type = GamepadAxis;
  static constexpr const ReflectTable& TABLE = GAMEPAD_AXIS_TABLE;
  static usize index(const GamepadAxis& value) { return value.variant_index(); }
  static constexpr std::span<const VariantDesc> VARIANTS{AXIS_VARIANTS};
  static GamepadAxis make(usize at) {
    // Index 3 becomes the enumerator of value 3, while 6 becomes Other with a 0 that build
    // replaces.
    return at == 6 ? GamepadAxis::Other(0) : GamepadAxis(static_cast<GamepadAxis::Variant>(at));
  }
  static constexpr EnumForm HASH = EnumForm::Own;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Own;
};

// Stands after the two control descriptions because convert_wrapped searches their name lists.
// CONVERT alone is replaced: reading and writing the wrapped control still go through the default
// views.
constexpr std::array<PayloadField, 1> INPUT_AXIS{
    payload_field<GamepadInput, GamepadAxis, &input_axis,
                  &convert_wrapped<GamepadAxis, GamepadAxisDesc, &input_axis>>()};
constexpr std::array<PayloadField, 1> INPUT_BUTTON{
    payload_field<GamepadInput, GamepadButton, &input_button,
                  &convert_wrapped<GamepadButton, GamepadButtonDesc, &input_button>>()};
// The order must be that of GamepadInput::variant_index and of make below: axis at 0, button at 1.
constexpr std::array<VariantDesc, 2> INPUT_VARIANTS{
    VariantDesc{"Axis", VariantShape::Tuple, INPUT_AXIS},
    VariantDesc{"Button", VariantShape::Tuple, INPUT_BUTTON},
};

struct GamepadInputDesc {
  using Type = GamepadInput;
  static constexpr const ReflectTable& TABLE = GAMEPAD_INPUT_TABLE;
  static usize index(const GamepadInput& value) { return value.variant_index(); }
  static constexpr std::span<const VariantDesc> VARIANTS{INPUT_VARIANTS};
  static GamepadInput make(usize at) {
    // The default control is a placeholder that gives input_axis or input_button something to
    // refer to; build then assigns the converted control over it.
    return at == 0 ? GamepadInput::Axis(GamepadAxis()) : GamepadInput::Button(GamepadButton());
  }
  static constexpr EnumForm HASH = EnumForm::Own;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Own;
};

// ---- The connection and the rumble request: variants of structs ----

namespace gc = gamepad_connection;
namespace gr = gamepad_rumble_request;

// There is no index or make here: each entry carries the struct it stands for, through its member
// pointers or, for the variant without fields, as a template argument.
struct GamepadConnectionDesc {
  using Type = GamepadConnection;
  static constexpr const ReflectTable& TABLE = GAMEPAD_CONNECTION_TABLE;
  static constexpr auto VARIANTS = std::tuple(struct_variant("Connected", field("name", &gc::Connected::name),
                                                             field("vendor_id", &gc::Connected::vendor_id),
                                                             field("product_id", &gc::Connected::product_id)),
                                              unit_variant<gc::Disconnected>("Disconnected"));
  // The hash goes through the reflected fields, while equality and debug text are the type's own.
  static constexpr EnumForm HASH = EnumForm::Reflected;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Own;
  static constexpr bool DEFAULT = false;
};

// Compared field by field and written in the generic enum form: the request has no equality or debug
// text of its own.
struct GamepadRumbleRequestDesc {
  using Type = GamepadRumbleRequest;
  static constexpr const ReflectTable& TABLE = GAMEPAD_RUMBLE_REQUEST_TABLE;
  // Both variants have a field named "gamepad", but each entry points to the member of its own
  // struct, so the two do not clash.
  static constexpr auto VARIANTS =
      std::tuple(struct_variant("Add", field("duration", &gr::Add::duration),
                                field("intensity", &gr::Add::intensity), field("gamepad", &gr::Add::gamepad)),
                 struct_variant("Stop", field("gamepad", &gr::Stop::gamepad)));
  static constexpr EnumForm HASH = EnumForm::Reflected;
  static constexpr EnumForm EQUALITY = EnumForm::Reflected;
  static constexpr EnumForm DEBUG = EnumForm::Reflected;
  static constexpr bool DEFAULT = false;
};

// ---- The two streams ----

template <class Stream, std::size_t I>
std::variant_alternative_t<I, typename Stream::variant>& stream_record(Stream& s) {
  return std::get<I>(s);
}

// One table layout for both streams, which differ in their button and axis records. ButtonRecord
// and AxisRecord must be exactly alternatives 1 and 2 of the stream; otherwise the accessor's type
// does not fit payload_field and the code does not compile.
template <class Stream, class ButtonRecord, class AxisRecord>
struct StreamFields {
  static constexpr std::array<PayloadField, 1> CONNECTION{
      payload_field<Stream, GamepadConnectionEvent, &stream_record<Stream, 0>>()};
  static constexpr std::array<PayloadField, 1> BUTTON{
      payload_field<Stream, ButtonRecord, &stream_record<Stream, 1>>()};
  static constexpr std::array<PayloadField, 1> AXIS{
      payload_field<Stream, AxisRecord, &stream_record<Stream, 2>>()};
  // The position of each entry is also the number of the alternative, since the descriptions take
  // the index directly from the variant.
  static constexpr std::array<VariantDesc, 3> VARIANTS{
      VariantDesc{"Connection", VariantShape::Tuple, CONNECTION},
      VariantDesc{"Button", VariantShape::Tuple, BUTTON},
      VariantDesc{"Axis", VariantShape::Tuple, AXIS},
  };
  // Supplies a default-built record of the right alternative for build to overwrite. An index
  // other than 0 or 1 gives the axis record, so callers must stay within the three entries.
  static Stream make(usize at) {
    if (at == 0) return Stream(GamepadConnectionEvent{});
    if (at == 1) return Stream(ButtonRecord{});
    return Stream(AxisRecord{});
  }
};

using RawStreamFields =
    StreamFields<RawGamepadEvent, RawGamepadButtonChangedEvent, RawGamepadAxisChangedEvent>;
using FilteredStreamFields = StreamFields<GamepadEvent, GamepadButtonChangedEvent, GamepadAxisChangedEvent>;

// Takes its fields and make from the shared layout; what it adds is the table and the choice of
// hash, equality and debug forms.
struct RawGamepadEventDesc {
  using Type = RawGamepadEvent;
  static constexpr const ReflectTable& TABLE = RAW_GAMEPAD_EVENT_TABLE;
  static constexpr std::span<const VariantDesc> VARIANTS{RawStreamFields::VARIANTS};
  static RawGamepadEvent make(usize at) { return RawStreamFields::make(at); }
  // The number of the held alternative serves as the variant index, so reordering the alternatives
  // means reordering StreamFields too.
  static usize index(const RawGamepadEvent& value) { return value.index(); }
  static constexpr EnumForm HASH = EnumForm::Reflected;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Own;
};

// The counterpart for the other stream: the connection record is the same type in both, the button
// and axis records are not.
struct GamepadEventDesc {
  using Type = GamepadEvent;
  static constexpr const ReflectTable& TABLE = GAMEPAD_EVENT_TABLE;
  static constexpr std::span<const VariantDesc> VARIANTS{FilteredStreamFields::VARIANTS};
  static GamepadEvent make(usize at) { return FilteredStreamFields::make(at); }
  static usize index(const GamepadEvent& value) { return value.index(); }
  static constexpr EnumForm HASH = EnumForm::Reflected;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Own;
};

// ---- Tables, type information, conversion ----

#define KELVRA_INPUT_GAMEPAD_ENUM_DEFS(TYPE, UPPER, LOWER)                                       \
  constinit const ReflectTable UPPER##_TABLE = make_reflect_table<GamepadEnumOps<TYPE##Desc>>(); \
  const TypeInfo& LOWER##_type_info() { return GamepadEnumOps<TYPE##Desc>::type_info(); }        \
  std::optional<TYPE> LOWER##_from_reflect(PartialReflectRef value) {                            \
    return GamepadEnumOps<TYPE##Desc>::from_reflect(value);                                      \
  }

// Defines the same three names as the macro above, but over VariantEnumOps. TYPE##Desc finds the
// description by its name, so each TYPE needs a struct named in that way.
#define KELVRA_INPUT_GAMEPAD_VARIANT_ENUM_DEFS(TYPE, UPPER, LOWER)                               \
  constinit const ReflectTable UPPER##_TABLE = make_reflect_table<VariantEnumOps<TYPE##Desc>>(); \
  const TypeInfo& LOWER##_type_info() { return VariantEnumOps<TYPE##Desc>::type_info(); }        \
  std::optional<TYPE> LOWER##_from_reflect(PartialReflectRef value) {                            \
    return VariantEnumOps<TYPE##Desc>::from_reflect(value);                                      \
  }

// This line defines GAMEPAD_BUTTON_TABLE, gamepad_button_type_info and
// gamepad_button_from_reflect. The descriptions above already bind references to these tables, so
// the UPPER argument has to give the very name they use.
KELVRA_INPUT_GAMEPAD_ENUM_DEFS(GamepadButton, GAMEPAD_BUTTON, gamepad_button)
KELVRA_INPUT_GAMEPAD_ENUM_DEFS(GamepadAxis, GAMEPAD_AXIS, gamepad_axis)
KELVRA_INPUT_GAMEPAD_ENUM_DEFS(GamepadInput, GAMEPAD_INPUT, gamepad_input)
KELVRA_INPUT_GAMEPAD_VARIANT_ENUM_DEFS(GamepadConnection, GAMEPAD_CONNECTION, gamepad_connection)
KELVRA_INPUT_GAMEPAD_ENUM_DEFS(RawGamepadEvent, RAW_GAMEPAD_EVENT, raw_gamepad_event)
KELVRA_INPUT_GAMEPAD_ENUM_DEFS(GamepadEvent, GAMEPAD_EVENT, gamepad_event)
KELVRA_INPUT_GAMEPAD_VARIANT_ENUM_DEFS(GamepadRumbleRequest, GAMEPAD_RUMBLE_REQUEST, gamepad_rumble_request)

#undef KELVRA_INPUT_GAMEPAD_ENUM_DEFS
#undef KELVRA_INPUT_GAMEPAD_VARIANT_ENUM_DEFS

// The pointer views, then conversion; no other type data.
template <class T>
TypeRegistration enum_registration_of() {
  // No value of T is needed: the registration and both pieces of type data are made from the type
  // alone.
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  return registration;
}

}  // namespace kelvra_input::gamepad::gamepad_reflect

namespace kelvra_reflect {

namespace gp = kelvra_input::gamepad;

// The types after TYPE are those of the enum's fields. A type shared by several fields is listed
// once: the connection has three fields but names two types, and the rumble request names the
// entity once although both of its variants hold a gamepad.
#define KELVRA_INPUT_GAMEPAD_ENUM_REGISTRATION(TYPE, ...)                                  \
  TypeRegistration GetTypeRegistration<gp::TYPE>::get_type_registration() {                \
    return gp::gamepad_reflect::enum_registration_of<gp::TYPE>();                          \
  }                                                                                        \
  void GetTypeRegistration<gp::TYPE>::register_type_dependencies(TypeRegistry& registry) { \
    registration_detail::register_distinct<__VA_ARGS__>(registry);                         \
  }

// Each distinct field type once, in variant and field order.
KELVRA_INPUT_GAMEPAD_ENUM_REGISTRATION(GamepadButton, u8)
KELVRA_INPUT_GAMEPAD_ENUM_REGISTRATION(GamepadAxis, u8)
KELVRA_INPUT_GAMEPAD_ENUM_REGISTRATION(GamepadInput, gp::GamepadAxis, gp::GamepadButton)
KELVRA_INPUT_GAMEPAD_ENUM_REGISTRATION(GamepadConnection, std::string, std::optional<u16>)
KELVRA_INPUT_GAMEPAD_ENUM_REGISTRATION(RawGamepadEvent, gp::GamepadConnectionEvent,
                                       gp::RawGamepadButtonChangedEvent, gp::RawGamepadAxisChangedEvent)
KELVRA_INPUT_GAMEPAD_ENUM_REGISTRATION(GamepadEvent, gp::GamepadConnectionEvent,
                                       gp::GamepadButtonChangedEvent, gp::GamepadAxisChangedEvent)
KELVRA_INPUT_GAMEPAD_ENUM_REGISTRATION(GamepadRumbleRequest, platform::base::Duration,
                                       gp::GamepadRumbleIntensity, kelvra_ecs::Entity)

#undef KELVRA_INPUT_GAMEPAD_ENUM_REGISTRATION

#define KELVRA_INPUT_GAMEPAD_DECLARED_REGISTRATION(TYPE)                                   \
  TypeRegistration GetTypeRegistration<gp::TYPE>::get_type_registration() {                \
    return DeclaredRegistration<gp::TYPE>::get_type_registration();                        \
  }                                                                                        \
  void GetTypeRegistration<gp::TYPE>::register_type_dependencies(TypeRegistry& registry) { \
    DeclaredRegistration<gp::TYPE>::register_type_dependencies(registry);                  \
  }

KELVRA_INPUT_GAMEPAD_DECLARED_REGISTRATION(GamepadConnectionEvent)
KELVRA_INPUT_GAMEPAD_DECLARED_REGISTRATION(RawGamepadButtonChangedEvent)
KELVRA_INPUT_GAMEPAD_DECLARED_REGISTRATION(RawGamepadAxisChangedEvent)
KELVRA_INPUT_GAMEPAD_DECLARED_REGISTRATION(GamepadButtonStateChangedEvent)
KELVRA_INPUT_GAMEPAD_DECLARED_REGISTRATION(GamepadButtonChangedEvent)
KELVRA_INPUT_GAMEPAD_DECLARED_REGISTRATION(GamepadAxisChangedEvent)
KELVRA_INPUT_GAMEPAD_DECLARED_REGISTRATION(GamepadRumbleIntensity)

}  // namespace kelvra_reflect
