/*
 * Checks the reflection of the vecmath vectors, quaternions, matrices, affine transforms and
 * boolean masks, partly by loops over one table and partly by hand-worked cases. all_types builds
 * the table once, and each TypeRow hides its concrete type behind callbacks and a TypeInfo
 * pointer, so plain loops can visit every type. The helpers dyn and entry compose nested dynamic
 * structs as sources, while as and error_text turn results back into plain values and text. Struct
 * types are read, applied and built field by field by name, whereas the opaque masks BVec3A and
 * BVec4A are handled whole. A type added to the table also changes the counts checked in the first
 * test.
 */
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/builtins/vecmath.hpp>

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace vecmath_reflect_test {

using namespace kelvra_reflect;
using namespace vecmath;

// ---- helpers ----

DynamicStruct dyn() { return DynamicStruct(); }

// Takes callables made by entry, each of which inserts one field. The fold runs them from left to
// right, so argument order becomes field order, which the apply tests rely on. Nesting works by
// passing the result of one dyn call as the value of another entry.
template <class... Entries>
DynamicStruct dyn(Entries... entries) {
  DynamicStruct out;
  (entries(out), ...);
  return out;
}

// One named entry of a dynamic struct.
template <class T>
std::function<void(DynamicStruct&)> entry(std::string_view name, T value) {
  // std::function needs a copyable callable, and the shared_ptr provides that even for a T that
  // can only be moved. The name is kept as a view, so the text passed in must outlive the call;
  // the tests pass literals.
  return [name, value = std::make_shared<T>(std::move(value))](DynamicStruct& s) mutable {
    // Moves the value out, so an entry is good for a single insertion.
    s.insert(name, std::move(*value));
  };
}

template <class T>
T as(PartialReflectRef value) {
  // A value that is dynamic or of another type records a test failure and yields T{}, so the
  // caller goes on without a null dereference.
  std::optional<ReflectRef> reflect = value.try_as_reflect();
  EXPECT_TRUE(reflect.has_value());
  const T* typed = reflect ? reflect->downcast_ref<T>() : nullptr;
  EXPECT_NE(typed, nullptr) << value.type_path();
  return typed != nullptr ? *typed : T{};
}

// Folds success into the text "ok", which lets a table hold one expected string for both outcomes.
std::string error_text(const ApplyResult& r) { return r ? "ok" : debug_string(r.error()); }

// ---- the table of every type ----

struct TypeRow {
  // Expected type name without the library prefix; the path test puts "vecmath::" in front of it.
  std::string ident;
  ReflectKind kind;
  // Left empty for opaque types, and that emptiness is what row uses to choose the kind.
  std::vector<std::string_view> fields;
  std::vector<std::string_view> field_types;
  // Whether reflect_hash is expected to give a value at all.
  bool hashed;
  // Makes a fresh default value on each call, so a test can change one without touching another
  // row or test.
  std::function<PartialReflectBox()> make_default;
  // Points at the type's single TypeInfo, so the tests compare it by address.
  const TypeInfo* info;
  std::string_view type_path, short_path;
  OptionalText type_ident, crate, module;
  // from_reflect of an empty dynamic struct equals the type's default value.
  std::function<bool()> empty_builds_default;
};

template <class T>
TypeRow row(std::string ident, std::vector<std::string_view> fields, std::vector<std::string_view> types,
            bool hashed) {
  using P = TypePath<T>;
  // The initializers run in the order written, so kind must be worked out from fields before
  // fields is moved from on the next line. With the two swapped, the moved-from vector would be
  // empty and every row would count as opaque.
  return TypeRow{
      .ident = std::move(ident),
      .kind = fields.empty() ? ReflectKind::Opaque : ReflectKind::Struct,
      .fields = std::move(fields),
      .field_types = std::move(types),
      .hashed = hashed,
      .make_default = [] { return partial_reflect_box(T{}); },
      .info = &type_info<T>(),
      .type_path = P::type_path(),
      .short_path = P::short_type_path(),
      .type_ident = P::type_ident(),
      .crate = P::crate_name(),
      .module = P::module_path(),
      .empty_builds_default =
          [] {
            // Two conditions in one: the conversion must succeed on a struct without fields, and
            // the outcome must equal T{}. The masks get this callback too, but the test calls it
            // for struct rows only.
            std::optional<T> built = FromReflect<T>::from_reflect(DynamicStruct().as_partial());
            return built.has_value() && *built == T{};
          },
  };
}

const std::vector<std::string_view> XY{"x", "y"};
const std::vector<std::string_view> XYZ{"x", "y", "z"};
const std::vector<std::string_view> XYZW{"x", "y", "z", "w"};

// Adds the three sizes of one scalar family. The name is the prefix plus the size, so "I8" gives
// I8Vec2 and an empty prefix gives Vec2. A type passed in the wrong position would fail the path
// test, as the name comes from text and the path from the type.
template <class V2, class V3, class V4>
void vectors(std::vector<TypeRow>& rows, const std::string& prefix, std::string_view scalar, bool hashed) {
  rows.push_back(row<V2>(prefix + "Vec2", XY, {scalar, scalar}, hashed));
  rows.push_back(row<V3>(prefix + "Vec3", XYZ, {scalar, scalar, scalar}, hashed));
  rows.push_back(row<V4>(prefix + "Vec4", XYZW, {scalar, scalar, scalar, scalar}, hashed));
}

const std::vector<TypeRow>& all_types() {
  // Built on the first call and shared afterwards. The calls come from test bodies, by which time
  // XY, XYZ and XYZW above are initialized.
  static const std::vector<TypeRow> rows = [] {
    std::vector<TypeRow> out;
    vectors<Vec2, Vec3, Vec4>(out, "", "f32", false);
    // Listed alone because the table has no two- or four-component counterpart to form a group
    // with.
    out.push_back(row<Vec3A>("Vec3A", XYZ, {"f32", "f32", "f32"}, false));
    vectors<DVec2, DVec3, DVec4>(out, "D", "f64", false);
    vectors<I8Vec2, I8Vec3, I8Vec4>(out, "I8", "i8", true);
    vectors<U8Vec2, U8Vec3, U8Vec4>(out, "U8", "u8", true);
    vectors<I16Vec2, I16Vec3, I16Vec4>(out, "I16", "i16", true);
    vectors<U16Vec2, U16Vec3, U16Vec4>(out, "U16", "u16", true);
    vectors<IVec2, IVec3, IVec4>(out, "I", "i32", true);
    vectors<UVec2, UVec3, UVec4>(out, "U", "u32", true);
    vectors<I64Vec2, I64Vec3, I64Vec4>(out, "I64", "i64", true);
    vectors<U64Vec2, U64Vec3, U64Vec4>(out, "U64", "u64", true);
    // Boolean vectors are structs with bool fields but have no reflected hash, unlike the integer
    // families above.
    vectors<BVec2, BVec3, BVec4>(out, "B", "bool", false);
    // The empty field lists mark the two masks as opaque.
    out.push_back(row<BVec3A>("BVec3A", {}, {}, false));
    out.push_back(row<BVec4A>("BVec4A", {}, {}, false));
    out.push_back(row<Quat>("Quat", XYZW, {"f32", "f32", "f32", "f32"}, false));
    out.push_back(row<DQuat>("DQuat", XYZW, {"f64", "f64", "f64", "f64"}, false));
    const std::vector<std::string_view> c2{"x_axis", "y_axis"};
    const std::vector<std::string_view> c3{"x_axis", "y_axis", "z_axis"};
    const std::vector<std::string_view> c4{"x_axis", "y_axis", "z_axis", "w_axis"};
    // Matrix fields are whole column vectors, so a scalar lies two levels down: x_axis first, then
    // x.
    out.push_back(row<Mat2>("Mat2", c2, {"vecmath::Vec2", "vecmath::Vec2"}, false));
    out.push_back(row<Mat3>("Mat3", c3, {"vecmath::Vec3", "vecmath::Vec3", "vecmath::Vec3"}, false));
    out.push_back(row<Mat3A>("Mat3A", c3, {"vecmath::Vec3A", "vecmath::Vec3A", "vecmath::Vec3A"}, false));
    out.push_back(
        row<Mat4>("Mat4", c4, {"vecmath::Vec4", "vecmath::Vec4", "vecmath::Vec4", "vecmath::Vec4"}, false));
    out.push_back(row<DMat2>("DMat2", c2, {"vecmath::DVec2", "vecmath::DVec2"}, false));
    out.push_back(row<DMat3>("DMat3", c3, {"vecmath::DVec3", "vecmath::DVec3", "vecmath::DVec3"}, false));
    out.push_back(row<DMat4>(
        "DMat4", c4, {"vecmath::DVec4", "vecmath::DVec4", "vecmath::DVec4", "vecmath::DVec4"}, false));
    // Affine types nest one level deeper than matrices: matrix block, column, then scalar.
    out.push_back(
        row<Affine2>("Affine2", {"matrix2", "translation"}, {"vecmath::Mat2", "vecmath::Vec2"}, false));
    out.push_back(
        row<Affine3A>("Affine3A", {"matrix3", "translation"}, {"vecmath::Mat3A", "vecmath::Vec3A"}, false));
    out.push_back(
        row<DAffine2>("DAffine2", {"matrix2", "translation"}, {"vecmath::DMat2", "vecmath::DVec2"}, false));
    out.push_back(
        row<DAffine3>("DAffine3", {"matrix3", "translation"}, {"vecmath::DMat3", "vecmath::DVec3"}, false));
    return out;
  }();
  return rows;
}

TEST(VecmathReflect, EveryTypeIsListedOnce) {
  usize structs = 0;
  for (const TypeRow& r : all_types()) structs += r.kind == ReflectKind::Struct ? 1 : 0;
  // Eleven families of three vectors make 33; Vec3A, two masks, two quaternions, seven matrices
  // and four affine types bring that to 49. Without the two opaque masks, 47 structs remain.
  EXPECT_EQ(all_types().size(), 49u);
  EXPECT_EQ(structs, 47u);
}

TEST(VecmathReflect, PathsAreTheLibraryNameAndTheTypeName) {
  for (const TypeRow& r : all_types()) {
    // Adds the type name to any failure inside the loop, which would otherwise not tell the row.
    SCOPED_TRACE(r.ident);
    EXPECT_EQ(r.type_path, "vecmath::" + r.ident);
    EXPECT_EQ(r.short_path, r.ident);
    EXPECT_EQ(r.type_ident, OptionalText(r.ident));
    EXPECT_EQ(r.crate, OptionalText("vecmath"));
    EXPECT_EQ(r.module, OptionalText("vecmath"));
    // The same answers through a value.
    PartialReflectBox value = r.make_default();
    EXPECT_EQ(value.as_ref().type_path(), r.type_path);
    EXPECT_EQ(value.as_ref().short_type_path(), r.short_path);
    EXPECT_EQ(value.as_ref().type_ident(), r.type_ident);
    EXPECT_EQ(value.as_ref().crate_name(), r.crate);
    EXPECT_EQ(value.as_ref().module_path(), r.module);
  }
}

TEST(VecmathReflect, TypeInfoAndStructAccessFollowTheFieldTable) {
  for (const TypeRow& r : all_types()) {
    SCOPED_TRACE(r.ident);
    PartialReflectBox value = r.make_default();
    PartialReflectRef ref = value.as_ref();
    EXPECT_EQ(ref.reflect_kind(), r.kind);
    EXPECT_FALSE(ref.is_dynamic());
    // A concrete value represents itself, so this is the same object that type_info returns for
    // its type.
    EXPECT_EQ(ref.get_represented_type_info(), r.info);
    ASSERT_TRUE(ref.try_as_reflect().has_value());
    EXPECT_EQ(&ref.try_as_reflect()->reflect_type_info(), r.info);
    EXPECT_EQ(r.info->kind(), r.kind);
    EXPECT_EQ(r.info->type_path(), r.type_path);
    if (r.kind == ReflectKind::Opaque) {
      EXPECT_NE(r.info->as_opaque(), nullptr);
      // An opaque value offers no struct view. The checks after this block need one, hence the
      // early continue.
      EXPECT_FALSE(as_struct(ref).has_value());
      continue;
    }
    const StructInfo* info = r.info->as_struct();
    // A failed assertion leaves the whole test, not just this row, so the remaining types go
    // unchecked until it is repaired.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->field_names(), r.fields);
    ASSERT_EQ(info->field_len(), r.fields.size());
    std::optional<StructRef> s = as_struct(ref);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->get_represented_struct_info(), info);
    EXPECT_EQ(s->field_len(), r.fields.size());
    for (usize i = 0; i < r.fields.size(); ++i) {
      EXPECT_EQ(info->fields()[i].type_path(), r.field_types[i]);
      // Name to index must be the inverse of index to name, which the next line checks from the
      // other side.
      EXPECT_EQ(info->index_of(r.fields[i]), std::optional<usize>(i));
      EXPECT_EQ(s->name_at(i), OptionalText(r.fields[i]));
      ASSERT_TRUE(s->field_at(i).has_value());
      ASSERT_TRUE(s->field(r.fields[i]).has_value());
      // The field is reached in place and reflects as its own type.
      EXPECT_EQ(s->field_at(i)->type_path(), r.field_types[i]);
      EXPECT_EQ(s->field(r.fields[i])->try_as_reflect()->type_id(), info->fields()[i].type_id());
      // Compares pointers: the static field record and the live field must lead to one TypeInfo.
      EXPECT_EQ(info->fields()[i].type_info(), s->field_at(i)->get_represented_type_info());
    }
    EXPECT_FALSE(s->field_at(r.fields.size()).has_value());
    // The largest index catches a bounds check that adds one first, since that sum would wrap to 0
    // and look valid.
    EXPECT_FALSE(s->field_at(std::numeric_limits<usize>::max()).has_value());
    EXPECT_FALSE(s->name_at(r.fields.size()).has_value());
    FieldIter it = s->iter_fields();
    usize seen = 0;
    while (it.next()) ++seen;
    // The iterator must stop by itself after the last field, with neither a repeat nor a gap.
    EXPECT_EQ(seen, r.fields.size());
  }
}

TEST(VecmathReflect, EachFieldHasItsOwnEmptyAttributeSet) {
  const StructInfo& info = *type_info<Affine2>().as_struct();
  const auto& a = info.fields()[0].custom_attributes();
  const auto& b = info.fields()[1].custom_attributes();
  // Compares addresses, not contents: each field and the type itself hold separate attribute
  // objects, even when these are equal.
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(a.get(), info.custom_attributes().get());
  EXPECT_TRUE(type_info<Affine2>().generics().is_empty());
}

TEST(VecmathReflect, FieldTypeInfoIsReachedThroughTheFieldRecord) {
  const StructInfo& mat3 = *type_info<Mat3>().as_struct();
  EXPECT_EQ(mat3.field("x_axis")->type_info(), &type_info<Vec3>());
  EXPECT_EQ(mat3.field("x_axis")->type_id(), type_id_of<Vec3>());
  EXPECT_EQ(type_info<Affine2>().as_struct()->field("matrix2")->type_path(), "vecmath::Mat2");
  EXPECT_FALSE(type_info<Vec2>().as_struct()->index_of("z").has_value());
  // Columns count from 0, so the fourth one, w_axis, has index 3.
  EXPECT_EQ(type_info<Mat4>().as_struct()->index_of("w_axis"), std::optional<usize>(3));
}

TEST(VecmathReflect, TypeInfoIsBuiltOnceForAllThreads) {
  // Each thread writes its own slot, so the array needs no lock, and the joins make both writes
  // visible before the comparison.
  const TypeInfo* seen[2] = {nullptr, nullptr};
  std::thread a([&] { seen[0] = &type_info<DMat4>(); });
  std::thread b([&] { seen[1] = &type_info<DMat4>(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], &type_info<DMat4>());
}

// ---- struct access ----

TEST(VecmathReflect, FieldsAreFoundByTheirExactName) {
  Vec3 v{1, 2, 3};
  StructRef s = *as_struct(as_partial_reflect(v));
  EXPECT_EQ(as<f32>(*s.field("x")), 1.0f);
  // Near misses for "x": other case, longer text, empty text, a name from another type and a
  // trailing space. None may match, since lookup neither trims nor folds case.
  for (std::string_view name : {"X", "xx", "", "w", "x_axis", "x "}) {
    EXPECT_FALSE(s.field(name).has_value()) << name;
  }
  Affine3A affine;
  StructRef a = *as_struct(as_partial_reflect(affine));
  // The name of the linear part depends on the dimension; matrix2 belongs to the 2D affine types.
  EXPECT_FALSE(a.field("matrix2").has_value());
  ASSERT_TRUE(a.field("matrix3").has_value());
  EXPECT_EQ(a.field("matrix3")->type_path(), "vecmath::Mat3A");
  EXPECT_EQ(a.name_at(1), OptionalText("translation"));
}

TEST(VecmathReflect, MutableFieldsChangeTheValueInPlace) {
  Vec2 v{1, 2};
  StructMut s = *as_struct_mut(as_partial_reflect_mut(v));
  const f32 five = 5;
  s.field_mut("y")->apply(as_partial_reflect(five));
  EXPECT_EQ(v, Vec2(1, 5));

  Mat4 m = Mat4::from_cols({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
  StructMut ms = *as_struct_mut(as_partial_reflect_mut(m));
  // Index 1 is y_axis, the column holding (5, 6, 7, 8).
  std::optional<PartialReflectMut> column = ms.field_at_mut(1);
  ASSERT_TRUE(column.has_value());
  EXPECT_EQ(column->as_ref().type_path(), "vecmath::Vec4");
  EXPECT_EQ(as<f32>(*as_struct(column->as_ref())->field("x")), 5.0f);
  // Two mutable steps, column then component, reach the matrix's own storage: only the 8 becomes
  // 5, giving (5, 6, 7, 5).
  as_struct_mut(*column)->field_mut("w")->apply(as_partial_reflect(five));
  EXPECT_EQ(m.y_axis, Vec4(5, 6, 7, 5));
}

TEST(VecmathReflect, QuatFieldsIterateXyzw) {
  // Four different numbers, so any swap in the order shows. They do not form a unit quaternion,
  // and the values must come back without normalization.
  const Quat q = Quat::from_xyzw(0.5f, 0.25f, 0.125f, 2.0f);
  StructRef s = *as_struct(as_partial_reflect(q));
  EXPECT_EQ(s.name_at(3), OptionalText("w"));
  FieldIter it = s.iter_fields();
  std::vector<f32> seen;
  while (std::optional<PartialReflectRef> f = it.next()) seen.push_back(as<f32>(*f));
  EXPECT_EQ(seen, (std::vector<f32>{0.5f, 0.25f, 0.125f, 2.0f}));
}

// ---- debug forms ----

TEST(VecmathReflect, DebugFormsAreTheLibraryForms) {
  struct Case {
    std::string got;
    std::string want;
  };
  auto text = [](const auto& value) { return debug_string(as_partial_reflect(value)); };
  // The rows fix several rules. Whole floats keep a decimal, so 1 prints as 1.0, while 1e20 uses
  // an exponent. Boolean components print as 32-bit masks, 0xffffffff for true and 0x0 for false.
  // Vectors print as tuples without field names, whereas matrices and affine types print as
  // structs with them.
  const Case cases[] = {
      {text(Vec3(1, 2, 3)), "Vec3(1.0, 2.0, 3.0)"},
      {text(Vec3A(1, 2, 3)), "Vec3A(1.0, 2.0, 3.0)"},
      {text(Vec2(0.5f, -0.25f)), "Vec2(0.5, -0.25)"},
      {text(DVec4(1, 0.1, -2, 1e20)), "DVec4(1.0, 0.1, -2.0, 1e20)"},
      {text(IVec2(3, -4)), "IVec2(3, -4)"},
      {text(I8Vec3(-128, 0, 127)), "I8Vec3(-128, 0, 127)"},
      {text(U8Vec2(255, 7)), "U8Vec2(255, 7)"},
      {text(U64Vec2(std::numeric_limits<u64>::max(), 0)), "U64Vec2(18446744073709551615, 0)"},
      {text(I64Vec2(std::numeric_limits<i64>::min(), -1)), "I64Vec2(-9223372036854775808, -1)"},
      {text(Quat()), "Quat(0.0, 0.0, 0.0, 1.0)"},
      {text(DQuat::from_xyzw(1, 2, 3, 4)), "DQuat(1.0, 2.0, 3.0, 4.0)"},
      {text(BVec2(true, false)), "BVec2(0xffffffff, 0x0)"},
      {text(BVec4(false, true, false, true)), "BVec4(0x0, 0xffffffff, 0x0, 0xffffffff)"},
      {text(BVec3A(true, false, true)), "BVec3A(0xffffffff, 0x0, 0xffffffff)"},
      {text(BVec4A(false, false, true, false)), "BVec4A(0x0, 0x0, 0xffffffff, 0x0)"},
      {text(Mat2()), "Mat2 { x_axis: Vec2(1.0, 0.0), y_axis: Vec2(0.0, 1.0) }"},
      {text(Mat3A()),
       "Mat3A { x_axis: Vec3A(1.0, 0.0, 0.0), y_axis: Vec3A(0.0, 1.0, 0.0), z_axis: Vec3A(0.0, 0.0, 1.0) }"},
      {text(Affine2()),
       "Affine2 { matrix2: Mat2 { x_axis: Vec2(1.0, 0.0), y_axis: Vec2(0.0, 1.0) }, translation: Vec2(0.0, "
       "0.0) }"},
      {text(Affine3A::from_translation({1, 2, 3})),
       "Affine3A { matrix3: Mat3A { x_axis: Vec3A(1.0, 0.0, 0.0), y_axis: Vec3A(0.0, 1.0, 0.0), z_axis: "
       "Vec3A(0.0, 0.0, 1.0) }, translation: Vec3A(1.0, 2.0, 3.0) }"},
      {text(DAffine3().translation), "DVec3(0.0, 0.0, 0.0)"},
      {text(Vec2(NAN, INFINITY)), "Vec2(NaN, inf)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(VecmathReflect, AlternateDebugPutsEachPartOnItsOwnLine) {
  // The second argument turns on the multi-line form. Each level indents by four more spaces, and
  // every part ends with a comma, the last included.
  EXPECT_EQ(debug_string(as_partial_reflect(Vec2(1, 2)), true), "Vec2(\n    1.0,\n    2.0,\n)");
  EXPECT_EQ(debug_string(as_partial_reflect(Mat2()), true),
            "Mat2 {\n"
            "    x_axis: Vec2(\n"
            "        1.0,\n"
            "        0.0,\n"
            "    ),\n"
            "    y_axis: Vec2(\n"
            "        0.0,\n"
            "        1.0,\n"
            "    ),\n"
            "}");
}

TEST(VecmathReflect, APrecisionReachesEveryFloat) {
  std::string out;
  Formatter f(out, false, FormatOptions{}.with_precision(2));
  ASSERT_TRUE(as_partial_reflect(Affine2::from_translation({1.5f, -0.125f})).debug(f));
  // The precision travels through the affine, matrix and vector levels to each scalar. -0.125 lies
  // exactly between -0.12 and -0.13 and is rounded to the even digit, hence -0.12.
  EXPECT_EQ(out,
            "Affine2 { matrix2: Mat2 { x_axis: Vec2(1.00, 0.00), y_axis: Vec2(0.00, 1.00) }, translation: "
            "Vec2(1.50, -0.12) }");
  // Both formatters write into the same string, so the first text has to go before the second one
  // is made.
  out.clear();
  Formatter g(out, false, FormatOptions{}.with_precision(1));
  ASSERT_TRUE(as_partial_reflect(DVec2(NAN, 2)).debug(g));
  // NaN has no decimals, so a precision leaves it as it is, while 2 becomes 2.0.
  EXPECT_EQ(out, "DVec2(NaN, 2.0)");
}

// ---- apply ----

struct ApplyCase {
  std::string name;
  // A factory instead of a finished box, because a vector filled from a braced list copies its
  // rows, and a std::function can be copied whatever the box allows.
  std::function<PartialReflectBox()> source;
  std::string error;  // "ok" or the error's debug form
  // Expected in error rows too, since a failed apply may already have changed some fields.
  Vec3 after;
};

TEST(VecmathReflect, ApplyingToVec3GoesByNameInTheSourceOrder) {
  const Vec3 before{1, 2, 3};
  // Fields are written one at a time in source order, with no rollback. From (1, 2, 3), a source
  // of x = 9.0f and then y = 1.0 sets x, fails on the f64 and leaves (9, 2, 3). With y first, the
  // failure comes before x is reached and (1, 2, 3) stays.
  const std::vector<ApplyCase> cases{
      {"unknown names are skipped",
       [] { return dyn(entry("z", 7.0f), entry("q", 1.0f)).into_box(); },
       "ok",
       {1, 2, 7}},
      {"a wrong scalar stops after the fields before it",
       [] { return dyn(entry("x", 9.0f), entry("y", 1.0)).into_box(); },
       "MismatchedTypes { from_type: \"f64\", to_type: \"f32\" }",
       {9, 2, 3}},
      {"the source order decides what is applied first",
       [] { return dyn(entry("y", 1.0), entry("x", 9.0f)).into_box(); },
       "MismatchedTypes { from_type: \"f64\", to_type: \"f32\" }", before},
      {"a list is not a struct",
       [] {
         // Holds three f32 values, just as a Vec3 does, but the kind is compared before any
         // element, so nothing is written.
         return partial_reflect_box(std::vector<f32>{1, 2, 3});
       },
       "MismatchedKinds { from_kind: List, to_kind: Struct }", before},
      {"a bare scalar is not a struct", [] { return partial_reflect_box(1.0f); },
       "MismatchedKinds { from_kind: Opaque, to_kind: Struct }", before},
      {"another vector type with the same names",
       [] { return partial_reflect_box(Vec3A(2, 4, 6)); },
       "ok",
       {2, 4, 6}},
      {"a smaller vector leaves z", [] { return partial_reflect_box(Vec2(8, 9)); }, "ok", {8, 9, 3}},
      {"integers never become floats", [] { return partial_reflect_box(IVec3(4, 5, 6)); },
       "MismatchedTypes { from_type: \"i32\", to_type: \"f32\" }", before},
      {"an empty struct changes nothing", [] { return dyn().into_box(); }, "ok", before},
      {"names are case-sensitive", [] { return dyn(entry("X", 5.0f), entry("xy", 5.0f)).into_box(); }, "ok",
       before},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per row, as some rows end with a partly changed vector.
    Vec3 v = before;
    PartialReflectBox source = c.source();
    EXPECT_EQ(error_text(as_partial_reflect_mut(v).try_apply(source.as_ref())), c.error);
    EXPECT_EQ(v, c.after);
  }
}

TEST(VecmathReflect, ApplyingToMatricesGoesThroughTheColumns) {
  Mat4 m;
  // Names a single scalar two levels down; the other fifteen elements must keep their identity
  // values.
  DynamicStruct only_w = dyn(entry("w_axis", dyn(entry("w", 5.0f))));
  ASSERT_TRUE(as_partial_reflect_mut(m).try_apply(only_w.as_partial()));
  Mat4 want;
  want.w_axis.w = 5;
  EXPECT_EQ(m, want);

  // The outer struct is accepted and x_axis is found, so the error comes from one level down,
  // where the column expects a struct and meets a scalar.
  DynamicStruct bare = dyn(entry("x_axis", 1.0f));
  EXPECT_EQ(error_text(as_partial_reflect_mut(m).try_apply(bare.as_partial())),
            "MismatchedKinds { from_kind: Opaque, to_kind: Struct }");
  EXPECT_EQ(m, want);

  // A larger matrix sets the upper-left block and ignores the rest.
  Mat3 small;
  const Mat4 big = Mat4::from_cols({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
  ASSERT_TRUE(as_partial_reflect_mut(small).try_apply(as_partial_reflect(big)));
  // w_axis and the w of each column are names that Mat3 lacks, so they are skipped: the column (1,
  // 2, 3, 4) becomes (1, 2, 3).
  EXPECT_EQ(small, Mat3::from_cols({1, 2, 3}, {5, 6, 7}, {9, 10, 11}));

  // Quaternions and 4-vectors take each other's components unchanged.
  Quat q;
  ASSERT_TRUE(as_partial_reflect_mut(q).try_apply(as_partial_reflect(Vec4(3, 4, 5, 6))));
  // The numbers are copied by name and not normalized; (3, 4, 5, 6) is not a unit quaternion.
  EXPECT_EQ(q, Quat::from_xyzw(3, 4, 5, 6));

  // An 8-bit vector applies through its own scalar.
  I8Vec4 small_ints;
  // The values 1 to 4 would fit into an i8, but scalars apply only between identical types and are
  // never narrowed.
  EXPECT_EQ(error_text(as_partial_reflect_mut(small_ints).try_apply(as_partial_reflect(IVec4(1, 2, 3, 4)))),
            "MismatchedTypes { from_type: \"i32\", to_type: \"i8\" }");
}

TEST(VecmathReflect, ApplyStopsWithTheErrorsDebugForm) {
  Vec2 v{1, 2};
  const std::vector<f32> list{1, 2};
  const std::string text =
      platform::testing::panic_text([&] { as_partial_reflect_mut(v).apply(as_partial_reflect(list)); });
  const std::string suffix = ": MismatchedKinds { from_kind: List, to_kind: Struct }";
  // Guards the subtraction below: the sizes are unsigned, so a text shorter than the suffix would
  // wrap to a huge offset.
  ASSERT_GE(text.size(), suffix.size());
  // Only the end is compared, which leaves the wording before the error's debug form free to
  // change.
  EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
  EXPECT_EQ(v, Vec2(1, 2));
}

// ---- from_reflect ----

TEST(VecmathReflect, AnEmptyStructBuildsTheDefault) {
  for (const TypeRow& r : all_types()) {
    // The masks are opaque, so an empty struct cannot build them.
    if (r.kind != ReflectKind::Struct) continue;
    EXPECT_TRUE(r.empty_builds_default()) << r.ident;
  }
  // The default is the identity rotation with w = 1, not four zeros.
  EXPECT_EQ(FromReflect<Quat>::from_reflect(dyn().as_partial()), Quat::from_xyzw(0, 0, 0, 1));
  EXPECT_EQ(FromReflect<Mat4>::from_reflect(dyn().as_partial()), Mat4::IDENTITY);
  EXPECT_EQ(FromReflect<Affine3A>::from_reflect(dyn().as_partial()), Affine3A::IDENTITY);
}

TEST(VecmathReflect, FromReflectFillsWhatConvertsAndKeepsTheRest) {
  // A column built by its own type: the vector default fills it, not the identity column.
  std::optional<Mat4> m =
      FromReflect<Mat4>::from_reflect(dyn(entry("x_axis", dyn(entry("y", 2.0f)))).as_partial());
  ASSERT_TRUE(m.has_value());
  // The column is built on its own, starting from the zero vector, so x is 0 and the identity's 1
  // is lost. Columns that the source does not mention keep their identity values, as the next two
  // lines show.
  EXPECT_EQ(m->x_axis, Vec4(0, 2, 0, 0));
  EXPECT_EQ(m->y_axis, Mat4::IDENTITY.y_axis);
  EXPECT_EQ(m->w_axis, Mat4::IDENTITY.w_axis);

  // A scalar converts only from exactly its own type.
  EXPECT_EQ(FromReflect<Quat>::from_reflect(dyn(entry("w", 1.5)).as_partial()), Quat::from_xyzw(0, 0, 0, 1));
  // A field that does not convert is dropped without an error: the f64 for x leaves 0 and the f32
  // for y gives 2.5. Apply would have stopped at x with MismatchedTypes.
  EXPECT_EQ(FromReflect<Vec3>::from_reflect(dyn(entry("x", 1.5), entry("y", 2.5f)).as_partial()),
            Vec3(0, 2.5f, 0));
  // No conversion between integer types either, so a u32 of 4 leaves an i32 component at 0.
  EXPECT_EQ(FromReflect<IVec2>::from_reflect(dyn(entry("x", u32{4})).as_partial()), IVec2(0, 0));
  // Fields go by name whatever their position in the source.
  EXPECT_EQ(FromReflect<Vec3>::from_reflect(
                dyn(entry("z", 3.0f), entry("q", 9.0f), entry("x", 1.0f), entry("y", 2.0f)).as_partial()),
            Vec3(1, 2, 3));
  // All three names match but all three scalars are f64, so the result is a default vector and not
  // a failure. Vec3A on the next line has f32 components and converts fully.
  EXPECT_EQ(FromReflect<Vec3>::from_reflect(as_partial_reflect(DVec3(1, 2, 3))), Vec3(0, 0, 0));
  EXPECT_EQ(FromReflect<Vec3>::from_reflect(as_partial_reflect(Vec3A(1, 2, 3))), Vec3(1, 2, 3));
  EXPECT_EQ(FromReflect<Vec4>::from_reflect(as_partial_reflect(Quat::from_xyzw(1, 2, 3, 4))),
            Vec4(1, 2, 3, 4));

  // Matrix columns: absent or not struct-shaped keep the identity column.
  EXPECT_EQ(FromReflect<Mat2>::from_reflect(dyn(entry("x_axis", dyn(entry("y", 5.0f)))).as_partial())->x_axis,
            Vec2(0, 5));
  // Unlike a partial struct, a scalar gives no column at all, so the identity column (1, 0)
  // remains.
  EXPECT_EQ(FromReflect<Mat2>::from_reflect(dyn(entry("x_axis", 3.0f)).as_partial())->x_axis, Vec2(1, 0));
  std::optional<Affine2> a = FromReflect<Affine2>::from_reflect(
      dyn(entry("matrix2", dyn(entry("y_axis", dyn(entry("x", 7.0f)))))).as_partial());
  ASSERT_TRUE(a.has_value());
  // The absent x_axis keeps (1, 0). The given y_axis starts from zero and takes x = 7, so it
  // becomes (7, 0) and not (7, 1).
  EXPECT_EQ(a->matrix2, Mat2::from_cols({1, 0}, {7, 0}));
  EXPECT_EQ(a->translation, Vec2(0, 0));

  // Shapes other than a struct build nothing.
  EXPECT_FALSE(FromReflect<Vec3>::from_reflect(as_partial_reflect(std::vector<f32>{1, 2, 3})).has_value());
  EXPECT_FALSE(FromReflect<Vec3>::from_reflect(as_partial_reflect(1.0f)).has_value());
  EXPECT_FALSE(FromReflect<Mat2>::from_reflect(as_partial_reflect(BVec3A())).has_value());
}

TEST(VecmathReflect, TakeFromReflectUnwrapsOrConverts) {
  auto taken = take_from_reflect<Vec3>(partial_reflect_box(Vec3(1, 2, 3)));
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, Vec3(1, 2, 3));
  auto converted = take_from_reflect<Vec3>(dyn(entry("z", 4.0f)).into_box());
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(*converted, Vec3(0, 0, 4));
  auto refused = take_from_reflect<Vec3>(partial_reflect_box(std::vector<f32>{}));
  ASSERT_FALSE(refused.has_value());
  // A refused conversion hands the original box back as the error, so the caller still has its
  // value.
  EXPECT_EQ(refused.error().as_ref().reflect_kind(), ReflectKind::List);
}

// ---- equality and hash ----

TEST(VecmathReflect, EqualityNeedsTheSameTypeAndEqualComponents) {
  struct Case {
    std::string name;
    // Three outcomes are told apart: equal, unequal, and empty when the type offers no comparison.
    std::optional<bool> got;
    std::optional<bool> want;
  };
  auto eq = [](const auto& a, PartialReflectRef b) { return as_partial_reflect(a).reflect_partial_eq(b); };
  const Vec3 nan{NAN, 0, 0};
  const Vec3 v{1, 2, 3};
  const DynamicStruct same_fields = dyn(entry("x", 1.0f), entry("y", 2.0f), entry("z", 3.0f));
  // This copy and the clone are kept in locals because the table's rows compare through references
  // into them.
  const PartialReflectBox dynamic = as_partial_reflect(v).to_dynamic();
  const auto clone = as_partial_reflect(v).reflect_clone();
  Vec3A hidden_a(1, 2, 3);
  Vec3A hidden_b(1, 2, 3);
  const f32 junk = 42.0f;
  // Writes 42 at byte 12, right behind x, y and z, where no reflected field reaches. A comparison
  // of raw bytes would now see two different vectors, while the row below expects equality.
  std::memcpy(reinterpret_cast<unsigned char*>(&hidden_b) + 3 * sizeof(f32), &junk, sizeof junk);
  Mat3A mat_b;
  // Does the same inside the second column, which shows that the matrix compares by columns and
  // not by memory.
  std::memcpy(reinterpret_cast<unsigned char*>(&mat_b.y_axis) + 3 * sizeof(f32), &junk, sizeof junk);
  const i32 scalar = 1;
  // Unlike the optional tests, equality here needs the same concrete type, so a dynamic struct
  // with identical fields is unequal. The NaN row passes one object on both sides and still
  // expects false, which rules out a shortcut by address. The masks give no answer, whatever the
  // other side is.
  const Case cases[] = {
      {"equal vectors", eq(v, as_partial_reflect(Vec3(1, 2, 3))), true},
      {"one component differs", eq(v, as_partial_reflect(Vec3(1, 2, 4))), false},
      {"NaN is not equal to itself", eq(nan, as_partial_reflect(nan)), false},
      {"zero equals negative zero", eq(Vec3(0, 0, 0), as_partial_reflect(Vec3(-0.0f, 0, 0))), true},
      {"a dynamic struct with equal fields", eq(v, same_fields.as_partial()), false},
      {"its own dynamic copy", eq(v, dynamic.as_ref()), false},
      {"its own clone", eq(v, clone->as_ref().as_partial()), true},
      {"the same numbers in Vec3A", eq(v, as_partial_reflect(Vec3A(1, 2, 3))), false},
      {"Vec4 against Quat", eq(Vec4(1, 2, 3, 4), as_partial_reflect(Quat::from_xyzw(1, 2, 3, 4))), false},
      {"IVec2 against UVec2", eq(IVec2(1, 2), as_partial_reflect(UVec2(1, 2))), false},
      {"IVec3 against a scalar", eq(IVec3(1, 1, 1), as_partial_reflect(scalar)), false},
      {"IVec3 against a list", eq(IVec3(1, 1, 1), as_partial_reflect(std::vector<i32>{1, 1, 1})), false},
      {"Vec3A ignores its hidden lane", eq(hidden_a, as_partial_reflect(hidden_b)), true},
      {"Mat3A ignores the hidden lanes of its columns", eq(Mat3A(), as_partial_reflect(mat_b)), true},
      {"boolean vectors", eq(BVec2(true, false), as_partial_reflect(BVec2(true, false))), true},
      {"masks answer nothing", eq(BVec3A(), as_partial_reflect(BVec3A())), std::nullopt},
      {"masks answer nothing for other types", eq(BVec4A(), as_partial_reflect(v)), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(VecmathReflect, OnlyIntegerVectorsHash) {
  for (const TypeRow& r : all_types()) {
    PartialReflectBox a = r.make_default();
    PartialReflectBox b = r.make_default();
    EXPECT_EQ(a.as_ref().reflect_hash().has_value(), r.hashed) << r.ident;
    // Also holds for types without a hash, where both sides are empty. For the others it shows
    // that equal values in separate objects hash alike.
    EXPECT_EQ(a.as_ref().reflect_hash(), b.as_ref().reflect_hash()) << r.ident;
  }
  auto hash = [](const auto& value) { return as_partial_reflect(value).reflect_hash(); };
  EXPECT_EQ(hash(U16Vec3(1, 2, 3)), hash(U16Vec3(1, 2, 3)));
  EXPECT_NE(hash(IVec3(1, 2, 3)), hash(IVec3(1, 2, 4)));
  // The same three numbers in reverse order, so the position of a component has to count.
  EXPECT_NE(hash(IVec3(1, 2, 3)), hash(IVec3(3, 2, 1)));
  // The type id goes first: equal numbers in another type hash apart.
  EXPECT_NE(hash(IVec3(1, 2, 3)), hash(UVec3(1, 2, 3)));
  // -1 as i64 and the largest u64 have the same 64 bits, so only the type id can tell these two
  // apart.
  EXPECT_NE(hash(I64Vec2(-1, 0)), hash(U64Vec2(std::numeric_limits<u64>::max(), 0)));
}

// ---- copies, dynamic forms and set ----

TEST(VecmathReflect, CloneIsAnExactCopyOfTheSameType) {
  // Sixteen different numbers, so a swapped or transposed element would show.
  const Mat4 m = Mat4::from_cols({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
  auto clone = as_partial_reflect(m).reflect_clone();
  ASSERT_TRUE(clone.has_value());
  // The downcast succeeds only for exactly Mat4, which proves that the clone is concrete and not a
  // dynamic struct.
  ASSERT_NE(clone->as_ref().downcast_ref<Mat4>(), nullptr);
  EXPECT_EQ(*clone->as_ref().downcast_ref<Mat4>(), m);
}

TEST(VecmathReflect, ToDynamicIsADeepCopyThatAppliesBack) {
  const Mat4 m = Mat4::from_cols({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
  PartialReflectBox dynamic = as_partial_reflect(m).to_dynamic();
  EXPECT_TRUE(dynamic.as_ref().is_dynamic());
  // The copy has two identities: its own type is DynamicStruct, while the type it represents is
  // still Mat4.
  EXPECT_EQ(dynamic.as_ref().type_path(), "kelvra_reflect::DynamicStruct");
  EXPECT_EQ(dynamic.as_ref().get_represented_type_info(), &type_info<Mat4>());
  StructRef s = *as_struct(dynamic.as_ref());
  ASSERT_EQ(s.field_len(), 4u);
  // The copy is made level by level, so each column is a dynamic struct as well. Only the scalars
  // at the bottom stay concrete, as f32.
  for (usize i = 0; i < 4; ++i) {
    PartialReflectRef column = *s.field_at(i);
    EXPECT_TRUE(column.is_dynamic());
    EXPECT_EQ(column.get_represented_type_info(), &type_info<Vec4>());
    EXPECT_EQ(as_struct(column)->field_len(), 4u);
    EXPECT_EQ(as_struct(column)->field_at(0)->type_path(), "f32");
  }
  // Starts at zero because m holds no zeros, so any element that the apply left out would show.
  Mat4 copy = Mat4::ZERO;
  ASSERT_TRUE(as_partial_reflect_mut(copy).try_apply(dynamic.as_ref()));
  EXPECT_EQ(copy, m);

  // Changing the copy leaves the source alone.
  Mat3 source;
  DynamicStruct d = as_struct(as_partial_reflect(source))->to_dynamic_struct();
  const f32 nine = 9;
  as_struct_mut(*d.field_mut("x_axis"))->field_mut("y")->apply(as_partial_reflect(nine));
  // The dynamic copy now has 9 where the identity has 0, and the matrix it came from must not
  // follow.
  EXPECT_EQ(source, Mat3::IDENTITY);

  // Three levels for the SIMD affine transform.
  PartialReflectBox affine = as_partial_reflect(Affine3A()).to_dynamic();
  // The nested copy must remember the exact Mat3A and, below it, Vec3A, not the plain types with
  // the same field names.
  PartialReflectRef matrix = *as_struct(affine.as_ref())->field("matrix3");
  EXPECT_EQ(matrix.get_represented_type_info(), &type_info<Mat3A>());
  EXPECT_EQ(as_struct(matrix)->field("x_axis")->get_represented_type_info(), &type_info<Vec3A>());
  EXPECT_EQ(as_struct(affine.as_ref())->field("translation")->get_represented_type_info(),
            &type_info<Vec3A>());

  // Every struct type round-trips through its dynamic copy.
  for (const TypeRow& r : all_types()) {
    if (r.kind != ReflectKind::Struct) continue;
    PartialReflectBox value = r.make_default();
    PartialReflectBox back = value.as_ref().to_dynamic();
    PartialReflectBox target = r.make_default();
    EXPECT_TRUE(target.as_mut().try_apply(back.as_ref())) << r.ident;
    // The target is compared with the original value and not with the dynamic copy, since these
    // types answer false for a dynamic struct even when all fields agree.
    EXPECT_EQ(target.as_ref().reflect_partial_eq(value.as_ref()), std::optional<bool>(true)) << r.ident;
  }
}

TEST(VecmathReflect, SetTakesOnlyTheSameType) {
  Vec3 v{1, 2, 3};
  auto refused = as_reflect_mut(v).set(reflect_box(Vec3A(4, 5, 6)));
  ASSERT_FALSE(refused.has_value());
  // The refused box comes back as the error with its Vec3A still inside. set is all or nothing,
  // unlike apply, which would have taken x, y and z by name.
  EXPECT_EQ(refused.error().as_ref().as_partial().type_path(), "vecmath::Vec3A");
  EXPECT_EQ(v, Vec3(1, 2, 3));
  EXPECT_TRUE(as_reflect_mut(v).set(reflect_box(Vec3(7, 8, 9))).has_value());
  EXPECT_EQ(v, Vec3(7, 8, 9));
}

// ---- the opaque masks ----

TEST(VecmathReflect, MasksApplyAndConvertOnlyFromThemselves) {
  // BVec3 reflects as a struct with bool fields, but BVec3A is opaque, so the mask replaces its
  // whole value or nothing.
  BVec3A mask(true, false, true);
  EXPECT_EQ(
      error_text(as_partial_reflect_mut(mask).try_apply(as_partial_reflect(BVec3(false, false, false)))),
      "MismatchedTypes { from_type: \"vecmath::BVec3\", to_type: \"vecmath::BVec3A\" }");
  // Has every name and the right scalar type, and is refused all the same. An opaque target
  // compares types, so the error is MismatchedTypes rather than MismatchedKinds.
  DynamicStruct fields = dyn(entry("x", false), entry("y", false), entry("z", false));
  EXPECT_EQ(error_text(as_partial_reflect_mut(mask).try_apply(fields.as_partial())),
            "MismatchedTypes { from_type: \"kelvra_reflect::DynamicStruct\", to_type: \"vecmath::BVec3A\" }");
  EXPECT_EQ(mask, BVec3A(true, false, true));
  EXPECT_EQ(
      error_text(as_partial_reflect_mut(mask).try_apply(as_partial_reflect(BVec3A(false, true, false)))),
      "ok");
  EXPECT_EQ(mask, BVec3A(false, true, false));

  EXPECT_EQ(FromReflect<BVec3A>::from_reflect(as_partial_reflect(BVec3A(true, true, false))),
            BVec3A(true, true, false));
  EXPECT_FALSE(FromReflect<BVec3A>::from_reflect(as_partial_reflect(BVec3(true, true, false))).has_value());
  EXPECT_FALSE(FromReflect<BVec4A>::from_reflect(fields.as_partial()).has_value());

  // The dynamic form of an opaque value is a copy of it.
  PartialReflectBox dynamic = as_partial_reflect(BVec4A(true, false, false, true)).to_dynamic();
  // There are no fields to take apart, so the box holds a concrete BVec4A and does not count as
  // dynamic.
  EXPECT_FALSE(dynamic.as_ref().is_dynamic());
  ASSERT_NE(dynamic.as_ref().try_as_reflect()->downcast_ref<BVec4A>(), nullptr);
  EXPECT_EQ(*dynamic.as_ref().try_as_reflect()->downcast_ref<BVec4A>(), BVec4A(true, false, false, true));
  EXPECT_EQ(as_partial_reflect(mask).reflect_ref().kind(), ReflectKind::Opaque);
}

// ---- type data ----

TEST(VecmathReflect, TypeDataMadeForTheTypesUseTheirOwnTables) {
  // Creates the value through type-erased data, so the downcast below has to confirm that a Quat
  // is really inside.
  ReflectBox made = ReflectDefault::from_type<Quat>().create_default();
  ASSERT_NE(made.as_ref().downcast_ref<Quat>(), nullptr);
  EXPECT_EQ(*made.as_ref().downcast_ref<Quat>(), Quat::IDENTITY);

  std::optional<ReflectBox> built = ReflectFromReflect::from_type<DAffine2>().from_reflect(
      dyn(entry("translation", dyn(entry("x", 2.0)))).as_partial());
  ASSERT_TRUE(built.has_value());
  // The literal 2.0 is a double and so matches the f64 field. The absent matrix2 keeps the
  // identity and the absent y stays 0, which equals a plain translation by (2, 0).
  EXPECT_EQ(*built->as_ref().downcast_ref<DAffine2>(), DAffine2::from_translation({2, 0}));

  U16Vec2 v(3, 4);
  // The view reads v through the pointer, so v must outlive it, and the type named in from_type
  // must be the one the pointer refers to.
  ReflectRef viewed = ReflectFromPtr::from_type<U16Vec2>().ptr_to_reflect(kelvra_ptr::Ptr(&v));
  EXPECT_EQ(debug_string(viewed.as_partial()), "U16Vec2(3, 4)");
}

}  // namespace vecmath_reflect_test
