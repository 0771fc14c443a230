// The typed reader and its kind readers. Each kind reader is a platform::serial::Visitor that the
// reader calls back with the parts of the shape the typed reader asked for; it builds one dynamic
// value, reading every nested value with a nested typed reader for its declared type's registration.
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/serial/reader.hpp>

#include <platform/base/panic.hpp>
#include <platform/ron/reader.hpp>

#include <fmt/format.h>

#include <string>
#include <utility>

namespace kelvra_reflect {

namespace serial = platform::serial;

namespace {

using serial::Error;
using serial::fail;
using serial::Result;
using serial::Status;

PartialReflectBox boxed(DynamicStruct value) { return std::move(value).into_box(); }
PartialReflectBox boxed(DynamicTupleStruct value) { return std::move(value).into_box(); }
PartialReflectBox boxed(DynamicEnum value) { return std::move(value).into_box(); }
PartialReflectBox boxed(DynamicTuple value) { return partial_reflect_box(std::move(value)); }
PartialReflectBox boxed(DynamicList value) { return partial_reflect_box(std::move(value)); }
PartialReflectBox boxed(DynamicArray value) { return partial_reflect_box(std::move(value)); }
PartialReflectBox boxed(DynamicMap value) { return partial_reflect_box(std::move(value)); }
PartialReflectBox boxed(DynamicSet value) { return partial_reflect_box(std::move(value)); }

// The registration of a declared part's type, or the error naming that type.
Result<const TypeRegistration*> registration_of(const TypeRegistry& registry, const Type& ty) {
  const TypeRegistration* registration = registry.get(ty.id());
  if (registration == nullptr) {
    return fail(make_custom_error(fmt::format("no registration found for type `{}`", ty.path())));
  }
  return registration;
}

// Reads one nested value of the registration's type through `call`, which hands the seed to an access.
template <class Call>
Result<std::optional<PartialReflectBox>> read_nested(const TypeRegistration& registration,
                                                     const TypeRegistry& registry, Call&& call) {
  TypedReflectDeserializer seed(TypedReflectDeserializer::Nested{}, registration, registry);
  Result<bool> more = std::forward<Call>(call)(seed);
  if (!more) return fail(std::move(more).error());
  if (!*more) return std::optional<PartialReflectBox>();
  return std::optional<PartialReflectBox>(seed.take());
}

// Checks that a value can be stored as a map key or set value: the dynamic map and set hash and
// compare their entries by reflection and stop the program on one that does neither, so such a value
// read from text is an error instead. A value that is not equal to itself (a NaN) cannot be found
// again either.
Status check_hashable(PartialReflectRef value, std::string_view what, const TypeRegistration& registration) {
  if (!value.reflect_hash()) {
    return fail(make_custom_error(
        fmt::format("the {} of type `{}` cannot be hashed", what, registration.type_path())));
  }
  if (value.reflect_partial_eq(value) != std::optional<bool>(true)) {
    return fail(make_custom_error(
        fmt::format("the {} of type `{}` cannot be compared with itself", what, registration.type_path())));
  }
  return {};
}

// The result of a kind reader's visit, held until the typed reader takes it.
template <class Dynamic>
class KindVisitor : public serial::Visitor {
 public:
  std::optional<Dynamic> value;

 protected:
  Status done(Dynamic v) {
    value.emplace(std::move(v));
    return {};
  }
};

// Named fields of a struct or struct variant. Keys are read as identifiers; a field given twice keeps
// its last value at the position of its first; skipped fields take their defaults at the end.
template <class Info>
Result<DynamicStruct> visit_struct(serial::MapAccess& map, const Info& info,
                                   const TypeRegistration& registration, const TypeRegistry& registry) {
  DynamicStruct out;
  for (;;) {
    serial::IdentifierSeed key;
    Result<bool> more = map.next_key_seed(key);
    if (!more) return fail(std::move(more).error());
    if (!*more) break;
    const NamedField* field = info.field(key.value);
    if (field == nullptr) {
      return fail(make_custom_error(fmt::format("unknown field `{}`, expected one of {}", key.value,
                                                ExpectedValues::of(info.field_names()).text())));
    }
    auto field_registration = registration_of(registry, field->ty());
    if (!field_registration) return fail(std::move(field_registration).error());
    TypedReflectDeserializer seed(TypedReflectDeserializer::Nested{}, **field_registration, registry);
    if (Status read = map.next_value_seed(seed); !read) return fail(std::move(read).error());
    out.insert_boxed(field->name(), seed.take());
  }
  if (const auto* skipped = registration.data<SerializationData>()) {
    for (const auto& [index, skipped_field] : skipped->iter_skipped()) {
      const NamedField* field = info.field_at(index);
      if (field == nullptr) continue;
      out.insert_boxed(field->name(), skipped_field.generate_default().into_partial_reflect());
    }
  }
  return out;
}

// Positional fields of a tuple, tuple struct or tuple variant. A skipped field takes its default at
// its index and consumes no element.
template <class Info>
Result<DynamicTuple> visit_tuple(serial::SeqAccess& seq, const Info& info,
                                 const TypeRegistration& registration, const TypeRegistry& registry) {
  DynamicTuple out;
  const usize length = info.field_len();
  if (length == 0) return out;
  const auto* skipped = registration.data<SerializationData>();
  for (usize i = 0; i < length; ++i) {
    if (skipped != nullptr) {
      if (std::optional<ReflectBox> value = skipped->generate_default(i)) {
        out.insert_boxed(std::move(*value).into_partial_reflect());
        continue;
      }
    }
    auto field_registration = registration_of(registry, info.field_at(i)->ty());
    if (!field_registration) return fail(std::move(field_registration).error());
    auto value = read_nested(**field_registration, registry,
                             [&](serial::Seed& seed) { return seq.next_element_seed(seed); });
    if (!value) return fail(std::move(value).error());
    if (!*value) return fail(Error::invalid_length(i, std::to_string(length)));
    out.insert_boxed(std::move(**value));
  }
  return out;
}

class StructVisitor final : public KindVisitor<DynamicStruct> {
 public:
  StructVisitor(const StructInfo& info, const TypeRegistration& registration, const TypeRegistry& registry)
      : info_(info), registration_(registration), registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "reflected struct value"; }
  Status visit_map(serial::MapAccess& map) override {
    auto out = visit_struct(map, info_, registration_, registry_);
    if (!out) return fail(std::move(out).error());
    return done(std::move(*out));
  }

 private:
  const StructInfo& info_;
  const TypeRegistration& registration_;
  const TypeRegistry& registry_;
};

class TupleStructVisitor final : public KindVisitor<DynamicTupleStruct> {
 public:
  TupleStructVisitor(const TupleStructInfo& info, const TypeRegistration& registration,
                     const TypeRegistry& registry)
      : info_(info), registration_(registration), registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "reflected tuple struct value"; }
  Status visit_seq(serial::SeqAccess& seq) override {
    auto out = visit_tuple(seq, info_, registration_, registry_);
    if (!out) return fail(std::move(out).error());
    return done(std::move(*out).into_tuple_struct<DynamicTupleStruct>());
  }
  // The one field, read straight from the reader.
  Status visit_newtype_struct(serial::Reader& reader) override {
    const UnnamedField* field = info_.field_at(0);
    if (field == nullptr) return fail(wrong_type(serial::Unexpected::newtype_struct()));
    auto field_registration = registration_of(registry_, field->ty());
    if (!field_registration) return fail(std::move(field_registration).error());
    TypedReflectDeserializer seed(TypedReflectDeserializer::Nested{}, **field_registration, registry_);
    if (Status read = seed.read(reader); !read) return read;
    DynamicTupleStruct out;
    out.insert_boxed(seed.take());
    return done(std::move(out));
  }

 private:
  const TupleStructInfo& info_;
  const TypeRegistration& registration_;
  const TypeRegistry& registry_;
};

class TupleVisitor final : public KindVisitor<DynamicTuple> {
 public:
  TupleVisitor(const TupleInfo& info, const TypeRegistration& registration, const TypeRegistry& registry)
      : info_(info), registration_(registration), registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "reflected tuple value"; }
  Status visit_seq(serial::SeqAccess& seq) override {
    auto out = visit_tuple(seq, info_, registration_, registry_);
    if (!out) return fail(std::move(out).error());
    return done(std::move(*out));
  }

 private:
  const TupleInfo& info_;
  const TypeRegistration& registration_;
  const TypeRegistry& registry_;
};

// Reads the elements of a sequence with one registration until the end, handing each to `add`.
template <class Add>
Status read_items(serial::SeqAccess& seq, const TypeRegistration& item, const TypeRegistry& registry,
                  Add&& add) {
  for (;;) {
    auto value = read_nested(item, registry, [&](serial::Seed& seed) { return seq.next_element_seed(seed); });
    if (!value) return fail(std::move(value).error());
    if (!*value) return {};
    if (Status added = add(std::move(**value)); !added) return added;
  }
}

class ListVisitor final : public KindVisitor<DynamicList> {
 public:
  ListVisitor(const ListInfo& info, const TypeRegistry& registry) : info_(info), registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "reflected list value"; }
  Status visit_seq(serial::SeqAccess& seq) override {
    auto item = registration_of(registry_, info_.item_ty());
    if (!item) return fail(std::move(item).error());
    DynamicList out;
    Status read = read_items(seq, **item, registry_, [&](PartialReflectBox value) -> Status {
      out.push_box(std::move(value));
      return {};
    });
    if (!read) return read;
    return done(std::move(out));
  }

 private:
  const ListInfo& info_;
  const TypeRegistry& registry_;
};

class ArrayVisitor final : public KindVisitor<DynamicArray> {
 public:
  ArrayVisitor(const ArrayInfo& info, const TypeRegistry& registry) : info_(info), registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "reflected array value"; }
  Status visit_seq(serial::SeqAccess& seq) override {
    auto item = registration_of(registry_, info_.item_ty());
    if (!item) return fail(std::move(item).error());
    std::vector<PartialReflectBox> items;
    Status read = read_items(seq, **item, registry_, [&](PartialReflectBox value) -> Status {
      items.push_back(std::move(value));
      return {};
    });
    if (!read) return read;
    if (items.size() != info_.capacity()) {
      return fail(Error::invalid_length(items.size(), std::to_string(info_.capacity())));
    }
    return done(DynamicArray(std::move(items)));
  }

 private:
  const ArrayInfo& info_;
  const TypeRegistry& registry_;
};

class SetVisitor final : public KindVisitor<DynamicSet> {
 public:
  SetVisitor(const SetInfo& info, const TypeRegistry& registry) : info_(info), registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "reflected set value"; }
  Status visit_seq(serial::SeqAccess& seq) override {
    auto item = registration_of(registry_, info_.value_ty());
    if (!item) return fail(std::move(item).error());
    DynamicSet out;
    Status read = read_items(seq, **item, registry_, [&](PartialReflectBox value) -> Status {
      if (Status ok = check_hashable(value.as_ref(), "value", **item); !ok) return ok;
      out.insert_boxed(std::move(value));
      return {};
    });
    if (!read) return read;
    return done(std::move(out));
  }

 private:
  const SetInfo& info_;
  const TypeRegistry& registry_;
};

class MapVisitor final : public KindVisitor<DynamicMap> {
 public:
  MapVisitor(const MapInfo& info, const TypeRegistry& registry) : info_(info), registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "reflected map value"; }
  Status visit_map(serial::MapAccess& map) override {
    auto key_registration = registration_of(registry_, info_.key_ty());
    if (!key_registration) return fail(std::move(key_registration).error());
    auto value_registration = registration_of(registry_, info_.value_ty());
    if (!value_registration) return fail(std::move(value_registration).error());
    DynamicMap out;
    for (;;) {
      auto key = read_nested(**key_registration, registry_,
                             [&](serial::Seed& seed) { return map.next_key_seed(seed); });
      if (!key) return fail(std::move(key).error());
      if (!*key) break;
      if (Status ok = check_hashable((*key)->as_ref(), "key", **key_registration); !ok) return ok;
      TypedReflectDeserializer value(TypedReflectDeserializer::Nested{}, **value_registration, registry_);
      if (Status read = map.next_value_seed(value); !read) return read;
      out.insert_boxed(std::move(**key), value.take());
    }
    return done(std::move(out));
  }

 private:
  const MapInfo& info_;
  const TypeRegistry& registry_;
};

class StructVariantVisitor final : public KindVisitor<DynamicStruct> {
 public:
  StructVariantVisitor(const StructVariantInfo& info, const TypeRegistration& registration,
                       const TypeRegistry& registry)
      : info_(info), registration_(registration), registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "reflected struct variant value"; }
  Status visit_map(serial::MapAccess& map) override {
    auto out = visit_struct(map, info_, registration_, registry_);
    if (!out) return fail(std::move(out).error());
    return done(std::move(*out));
  }

 private:
  const StructVariantInfo& info_;
  const TypeRegistration& registration_;
  const TypeRegistry& registry_;
};

class TupleVariantVisitor final : public KindVisitor<DynamicTuple> {
 public:
  TupleVariantVisitor(const TupleVariantInfo& info, const TypeRegistration& registration,
                      const TypeRegistry& registry)
      : info_(info), registration_(registration), registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "reflected tuple variant value"; }
  Status visit_seq(serial::SeqAccess& seq) override {
    auto out = visit_tuple(seq, info_, registration_, registry_);
    if (!out) return fail(std::move(out).error());
    return done(std::move(*out));
  }

 private:
  const TupleVariantInfo& info_;
  const TypeRegistration& registration_;
  const TypeRegistry& registry_;
};

// The variant an enum value names, found by its identifier.
class VariantSeed final : public serial::Seed, serial::Visitor {
 public:
  explicit VariantSeed(const EnumInfo& info) : info_(info) {}
  Status read(serial::Reader& reader) override { return reader.read_identifier(*this); }
  [[nodiscard]] std::string expecting() const override { return "a variant name"; }
  Status visit_str(std::string_view name) override {
    variant = info_.variant(name);
    if (variant == nullptr) {
      return fail(make_custom_error(fmt::format("unknown variant `{}`, expected one of {}", name,
                                                ExpectedValues::of(info_.variant_names()).text())));
    }
    return {};
  }
  const VariantInfo* variant = nullptr;

 private:
  const EnumInfo& info_;
};

class EnumVisitor final : public KindVisitor<DynamicEnum> {
 public:
  EnumVisitor(const EnumInfo& info, const TypeRegistration& registration, const TypeRegistry& registry)
      : info_(info), registration_(registration), registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "reflected enum value"; }
  Status visit_enum(serial::EnumAccess& data) override {
    VariantSeed seed(info_);
    Result<serial::VariantAccess*> access = data.variant_seed(seed);
    if (!access) return fail(std::move(access).error());
    if (seed.variant == nullptr) return fail(Error::custom("the reader gave no variant for " + expecting()));
    const VariantInfo& variant = *seed.variant;
    DynamicVariant payload;
    if (const StructVariantInfo* fields = variant.as_struct()) {
      StructVariantVisitor visitor(*fields, registration_, registry_);
      if (Status read = (*access)->struct_variant(fields->field_names(), visitor); !read) return read;
      if (!visitor.value) return fail(Error::custom("the reader gave no value for " + visitor.expecting()));
      payload = DynamicVariant(std::move(*visitor.value));
    } else if (const TupleVariantInfo* tuple = variant.as_tuple()) {
      if (tuple->field_len() == 1) {
        auto field_registration = registration_of(registry_, tuple->field_at(0)->ty());
        if (!field_registration) return fail(std::move(field_registration).error());
        TypedReflectDeserializer value(TypedReflectDeserializer::Nested{}, **field_registration, registry_);
        if (Status read = (*access)->newtype_variant_seed(value); !read) return read;
        DynamicTuple one;
        one.insert_boxed(value.take());
        payload = DynamicVariant(std::move(one));
      } else {
        TupleVariantVisitor visitor(*tuple, registration_, registry_);
        if (Status read = (*access)->tuple_variant(tuple->field_len(), visitor); !read) return read;
        if (!visitor.value) return fail(Error::custom("the reader gave no value for " + visitor.expecting()));
        payload = DynamicVariant(std::move(*visitor.value));
      }
    } else {
      if (Status read = (*access)->unit_variant(); !read) return read;
    }
    DynamicEnum out;
    out.set_variant_with_index(info_.index_of(variant.name()).value_or(0), variant.name(),
                               std::move(payload));
    return done(std::move(out));
  }

 private:
  const EnumInfo& info_;
  const TypeRegistration& registration_;
  const TypeRegistry& registry_;
};

// The optional value: `None` or `Some(value)`. The variant index comes from the enum's own information.
class OptionVisitor final : public KindVisitor<DynamicEnum> {
 public:
  OptionVisitor(const EnumInfo& info, const TypeRegistry& registry) : info_(info), registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "reflected option value"; }
  Status visit_none() override {
    DynamicEnum out;
    out.set_variant_with_index(info_.index_of("None").value_or(0), "None", DynamicVariant());
    return done(std::move(out));
  }
  Status visit_some(serial::Reader& reader) override {
    const VariantInfo* some = info_.variant("Some");
    if (some == nullptr) {
      platform::base::panic("the optional type `" + std::string(info_.ty().path()) +
                            "` has no `Some` variant");
    }
    const TupleVariantInfo* tuple = some->as_tuple();
    if (tuple == nullptr || tuple->field_len() != 1) {
      return fail(
          make_custom_error(fmt::format("invalid variant, expected `Some` but got `{}`", some->name())));
    }
    auto field_registration = registration_of(registry_, tuple->field_at(0)->ty());
    if (!field_registration) return fail(std::move(field_registration).error());
    TypedReflectDeserializer value(TypedReflectDeserializer::Nested{}, **field_registration, registry_);
    if (Status read = value.read(reader); !read) return read;
    DynamicTuple one;
    one.insert_boxed(value.take());
    DynamicEnum out;
    out.set_variant_with_index(info_.index_of("Some").value_or(0), "Some", DynamicVariant(std::move(one)));
    return done(std::move(out));
  }

 private:
  const EnumInfo& info_;
  const TypeRegistry& registry_;
};

// Pops the entry its read pushed, however the read ends.
class StackEntry {
 public:
  explicit StackEntry(const TypeInfo& info) { type_info_stack::ExclusiveBorrow()->push(info); }
  StackEntry(const StackEntry&) = delete;
  StackEntry& operator=(const StackEntry&) = delete;
  ~StackEntry() { type_info_stack::ExclusiveBorrow()->pop(); }
};

std::string_view ident_of(const TypeInfo& info) {
  OptionalText ident = info.ty().ident();
  if (!ident) platform::base::panic("type `" + std::string(info.type_path()) + "` has no type identifier");
  return *ident;
}

// Runs the reader's call with `visitor` and boxes what the visitor built.
template <class Visitor, class Call>
Result<PartialReflectBox> run(Visitor& visitor, Call&& call) {
  if (Status read = std::forward<Call>(call)(visitor); !read) return fail(std::move(read).error());
  if (!visitor.value) return fail(Error::custom("the reader gave no value for " + visitor.expecting()));
  return boxed(std::move(*visitor.value));
}

template <class Dynamic>
void mark(Dynamic& value, const TypeInfo& info) {
  value.set_represented_type(&info);
}

}  // namespace

bool is_option_type(const TypeInfo& info) {
  if (info.as_enum() == nullptr) return false;
  return info.ty().module_path() == OptionalText("std") && info.ty().ident() == OptionalText("Option");
}

TypedReflectDeserializer::TypedReflectDeserializer(const TypeRegistration& registration,
                                                   const TypeRegistry& registry)
    : registration_(&registration), registry_(&registry) {
  type_info_stack::ExclusiveBorrow()->clear();
}

PartialReflectBox TypedReflectDeserializer::take() {
  if (!value_) platform::base::panic("the typed reader holds no value");
  PartialReflectBox out = std::move(*value_);
  value_.reset();
  return out;
}

Status TypedReflectDeserializer::read(serial::Reader& reader) {
  const TypeRegistration& registration = *registration_;
  StackEntry entry(registration.type_info());
  if (const auto* own = registration.data<ReflectDeserialize>()) {
    Result<ReflectBox> value = own->deserialize(reader);
    if (!value) return fail(std::move(value).error());
    value_.emplace(std::move(*value).into_partial_reflect());
    return {};
  }
  if (const auto* with_registry = registration.data<ReflectDeserializeWithRegistry>()) {
    Result<PartialReflectBox> value = with_registry->deserialize(reader, *registry_);
    if (!value) return fail(std::move(value).error());
    value_.emplace(std::move(*value));
    return {};
  }
  if (Status read = read_kind(reader); !read) return read;
  if (const auto* convert = registration.data<ReflectFromReflect>()) {
    if (std::optional<ReflectBox> concrete = convert->from_reflect(value_->as_ref())) {
      value_.emplace(std::move(*concrete).into_partial_reflect());
    }
  }
  return {};
}

// Asks the reader for the shape of the registration's kind and keeps the dynamic value built,
// marked with the type it represents.
Status TypedReflectDeserializer::read_kind(serial::Reader& reader) {
  const TypeRegistration& registration = *registration_;
  const TypeRegistry& registry = *registry_;
  const TypeInfo& info = registration.type_info();
  Result<PartialReflectBox> value = fail(Error::custom(""));
  switch (info.kind()) {
    case ReflectKind::Struct: {
      const StructInfo& s = *info.as_struct();
      StructVisitor visitor(s, registration, registry);
      value = run(visitor, [&](StructVisitor& v) {
        Status read = reader.read_struct(ident_of(info), s.field_names(), v);
        if (read && v.value) mark(*v.value, info);
        return read;
      });
      break;
    }
    case ReflectKind::TupleStruct: {
      const TupleStructInfo& t = *info.as_tuple_struct();
      TupleStructVisitor visitor(t, registration, registry);
      const bool newtype = t.field_len() == 1 && !registration.contains<SerializationData>();
      value = run(visitor, [&](TupleStructVisitor& v) {
        Status read = newtype ? reader.read_newtype_struct(ident_of(info), v)
                              : reader.read_tuple_struct(ident_of(info), t.field_len(), v);
        if (read && v.value) mark(*v.value, info);
        return read;
      });
      break;
    }
    case ReflectKind::Tuple: {
      const TupleInfo& t = *info.as_tuple();
      TupleVisitor visitor(t, registration, registry);
      value = run(visitor, [&](TupleVisitor& v) {
        Status read = reader.read_tuple(t.field_len(), v);
        if (read && v.value) mark(*v.value, info);
        return read;
      });
      break;
    }
    case ReflectKind::List: {
      ListVisitor visitor(*info.as_list(), registry);
      value = run(visitor, [&](ListVisitor& v) {
        Status read = reader.read_seq(v);
        if (read && v.value) mark(*v.value, info);
        return read;
      });
      break;
    }
    case ReflectKind::Array: {
      const ArrayInfo& a = *info.as_array();
      ArrayVisitor visitor(a, registry);
      value = run(visitor, [&](ArrayVisitor& v) {
        Status read = reader.read_tuple(a.capacity(), v);
        if (read && v.value) mark(*v.value, info);
        return read;
      });
      break;
    }
    case ReflectKind::Map: {
      MapVisitor visitor(*info.as_map(), registry);
      value = run(visitor, [&](MapVisitor& v) {
        Status read = reader.read_map(v);
        if (read && v.value) mark(*v.value, info);
        return read;
      });
      break;
    }
    case ReflectKind::Set: {
      SetVisitor visitor(*info.as_set(), registry);
      value = run(visitor, [&](SetVisitor& v) {
        Status read = reader.read_seq(v);
        if (read && v.value) mark(*v.value, info);
        return read;
      });
      break;
    }
    case ReflectKind::Enum: {
      const EnumInfo& e = *info.as_enum();
      if (is_option_type(info)) {
        OptionVisitor visitor(e, registry);
        value = run(visitor, [&](OptionVisitor& v) {
          Status read = reader.read_option(v);
          if (read && v.value) mark(*v.value, info);
          return read;
        });
      } else {
        EnumVisitor visitor(e, registration, registry);
        value = run(visitor, [&](EnumVisitor& v) {
          Status read = reader.read_enum(ident_of(info), e.variant_names(), v);
          if (read && v.value) mark(*v.value, info);
          return read;
        });
      }
      break;
    }
    case ReflectKind::Opaque:
      return fail(make_custom_error(fmt::format(
          "type `{}` did not register the `ReflectDeserialize` type data. For certain types, this "
          "may need to be registered manually using `register_type_data`",
          info.type_path())));
  }
  if (!value) return fail(std::move(value).error());
  value_.emplace(std::move(*value));
  return {};
}

namespace {

// Looks a full type path up as the reader hands it over, borrowed or owned.
class RegistrationVisitor final : public serial::Visitor {
 public:
  explicit RegistrationVisitor(const TypeRegistry& registry) : registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "string containing `type` entry"; }
  Status visit_str(std::string_view path) override {
    value = registry_.get_with_type_path(path);
    if (value == nullptr) return fail(make_custom_error(fmt::format("no registration found for `{}`", path)));
    return {};
  }
  const TypeRegistration* value = nullptr;

 private:
  const TypeRegistry& registry_;
};

}  // namespace

Status TypeRegistrationDeserializer::read(serial::Reader& reader) {
  RegistrationVisitor visitor(*registry_);
  if (Status read = reader.read_str(visitor); !read) return read;
  value_ = visitor.value;
  return {};
}

Result<PartialReflectBox> read_reflect(serial::Reader& reader, const TypeRegistration& registration,
                                       const TypeRegistry& registry) {
  TypedReflectDeserializer seed(registration, registry);
  if (Status read = seed.read(reader); !read) return fail(std::move(read).error());
  return seed.take();
}

Result<PartialReflectBox> read_reflect_text(std::string_view text, const TypeRegistration& registration,
                                            const TypeRegistry& registry,
                                            platform::ron::ReadOptions options) {
  platform::ron::TextReader reader(text, options);
  Result<PartialReflectBox> value = read_reflect(reader, registration, registry);
  if (!value) return value;
  if (Status done = reader.finish(); !done) return fail(std::move(done).error());
  return value;
}

}  // namespace kelvra_reflect
