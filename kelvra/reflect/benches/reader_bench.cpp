// Reading a scene-like text of 10,000 entities through the typed reader of reflected values: a map
// from entity number to a map from component type path to component value, each component read by
// one top-level typed reader for the registration its path names (as a scene loader reads one). The
// raw text reader alone (read_any) on the same text is the baseline.
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/ron/reader.hpp>
#include <platform/ron/value.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace reader_bench {

using namespace kelvra_reflect;

// Read in its own form, a tuple of three floats, as the vector-math types are.
struct Vec3 {
  f32 x = 0, y = 0, z = 0;
};
// Declares the fields by name, yet the scene text writes this type as a bare tuple. The
// ReflectDeserialize data added in scene_registry makes the reader use the Form below instead of
// the named fields.
KELVRA_REFLECT_STRUCT(Vec3, KELVRA_NAMED_PATH("bench", "Vec3"), Traits::Default, field("x", &Vec3::x),
                      field("y", &Vec3::y), field("z", &Vec3::z))

// Read by kind, as a struct of named fields.
struct Quat {
  f32 x = 0, y = 0, z = 0, w = 1;
};
KELVRA_REFLECT_STRUCT(Quat, KELVRA_NAMED_PATH("bench", "Quat"), Traits::Default, field("x", &Quat::x),
                      field("y", &Quat::y), field("z", &Quat::z), field("w", &Quat::w))

struct Transform {
  Vec3 translation;
  Quat rotation;
  Vec3 scale{1, 1, 1};
};
// The path must give the same text as the key in scene_text, bench::Transform, because the reader
// finds the registration through that key.
KELVRA_REFLECT_STRUCT(Transform, KELVRA_NAMED_PATH("bench", "Transform"), Traits::Default,
                      field("translation", &Transform::translation), field("rotation", &Transform::rotation),
                      field("scale", &Transform::scale))

struct Name {
  std::string name;
};
KELVRA_REFLECT_STRUCT(Name, KELVRA_NAMED_PATH("bench", "Name"), Traits::Default, field("name", &Name::name))

struct Inherited {};
struct Hidden {};
struct Visible {};
// Inherits the variant's constructors. A default-constructed value holds Inherited, the first
// alternative.
struct Visibility : std::variant<Inherited, Hidden, Visible> {
  using variant::variant;
};
KELVRA_REFLECT_ENUM(Visibility, KELVRA_NAMED_PATH("bench", "Visibility"), Traits::None,
                    unit_variant<Inherited>("Inherited"), unit_variant<Hidden>("Hidden"),
                    unit_variant<Visible>("Visible"))

}  // namespace reader_bench

// Stands outside reader_bench because a specialization has to be declared in a namespace that
// encloses the template. It must also come before the first use of the Form for Vec3.
template <>
struct platform::serial::Form<reader_bench::Vec3> {
  using Vec3 = reader_bench::Vec3;
  using Parts = std::tuple<float, float, float>;
  static Status write(const Vec3& v, Writer& w) { return Form<Parts>::write(Parts{v.x, v.y, v.z}, w); }
  static Result<Vec3> read(Reader& r) {
    // Leaves the parsing to the tuple form and passes its error on unchanged. The text (5.5,
    // -2.25, 3.0) becomes x 5.5, y -2.25 and z 3.
    auto parts = Form<Parts>::read(r);
    if (!parts) return fail(std::move(parts).error());
    return Vec3{std::get<0>(*parts), std::get<1>(*parts), std::get<2>(*parts)};
  }
};

namespace reader_bench {
namespace {

namespace serial = platform::serial;

// Entity numbers count down from 4294967295, so the keys are ten digits long and too big for a
// signed 32-bit integer. For i = 3 the entry has key 4294967292, a translation starting with 3.5,
// the name "entity 3" and Hidden, as 3 is divisible by 3. The last entry also ends in a comma,
// which the reader has to accept before the closing brace.
std::string scene_text() {
  std::string text = "{\n";
  for (int i = 0; i < 10'000; ++i) {
    text += fmt::format(
        "{}: {{\"bench::Transform\": (translation: ({}.5, -2.25, 3.0), rotation: (x: 0.0, y: 0.0, z: "
        "0.7071068, w: 0.7071068), scale: (1.0, 1.0, 1.0)), \"bench::Name\": (name: \"entity {}\"), "
        "\"bench::Visibility\": {}}},\n",
        4294967295ULL - static_cast<unsigned long long>(i), i % 100, i, i % 3 == 0 ? "Hidden" : "Inherited");
  }
  text += "}";
  return text;
}

TypeRegistry scene_registry() {
  TypeRegistry registry;
  registry.register_type<Transform>();
  registry.register_type<Name>();
  registry.register_type<Visibility>();
  // Without this data Vec3 would be read by kind, as a struct with field names, and the tuples in
  // the text would not match. Quat gets no such data, and its text does spell out x, y, z and w.
  registry.register_type_data<Vec3, ReflectDeserialize>();
  return registry;
}

// The components of one entity: type path -> value.
class ComponentsVisitor final : public serial::Visitor {
 public:
  // Keeps references only, so the registry and the output vector must outlive the visitor.
  ComponentsVisitor(const TypeRegistry& registry, std::vector<PartialReflectBox>& out)
      : registry_(registry), out_(out) {}
  [[nodiscard]] std::string expecting() const override { return "a map of components"; }
  serial::Status visit_map(serial::MapAccess& map) override {
    for (;;) {
      // The key is read first because it decides how the value is read: the path resolves to a
      // registration, and the typed reader is built from it. An empty key result marks the end of
      // the map, while an unknown path or malformed text returns as an error.
      TypeRegistrationDeserializer key(registry_);
      auto more = map.next_key_seed(key);
      if (!more) return serial::fail(std::move(more).error());
      if (!*more) return {};
      TypedReflectDeserializer value(*key.value(), registry_);
      if (auto read = map.next_value_seed(value); !read) return read;
      // Values from all entities go into one flat vector, with no note of which entity they belong
      // to.
      out_.push_back(value.take());
    }
  }

 private:
  const TypeRegistry& registry_;
  std::vector<PartialReflectBox>& out_;
};

// Lets the outer map's next_value_seed start a nested map read, which takes a Seed and not a
// Visitor.
class ComponentsSeed final : public serial::Seed {
 public:
  ComponentsSeed(const TypeRegistry& registry, std::vector<PartialReflectBox>& out)
      : visitor_(registry, out) {}
  serial::Status read(serial::Reader& reader) override { return reader.read_map(visitor_); }

 private:
  ComponentsVisitor visitor_;
};

// Entity number -> components.
class SceneVisitor final : public serial::Visitor {
 public:
  explicit SceneVisitor(const TypeRegistry& registry) : registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "a map of entities"; }
  serial::Status visit_map(serial::MapAccess& map) override {
    for (;;) {
      // The entity number is parsed, so its cost is measured, but then dropped. Only the count of
      // entities is kept, and it goes up after the entity's components have been read without
      // error.
      auto entity = map.next_key<serial::u64>();
      if (!entity) return serial::fail(std::move(entity).error());
      if (!*entity) return {};
      ComponentsSeed components(registry_, components_);
      if (auto read = map.next_value_seed(components); !read) return read;
      ++entities;
    }
  }
  std::size_t entities = 0;
  std::vector<PartialReflectBox> components_;

 private:
  const TypeRegistry& registry_;
};

void BM_TypedReaderScene(benchmark::State& state) {
  const std::string text = scene_text();
  const TypeRegistry registry = scene_registry();
  for (auto _ : state) {
    // The text and registry are built once outside the timed loop, while the reader and visitor
    // are new in each pass. Destroying the components at the end of the pass is timed too.
    platform::ron::TextReader reader(text);
    SceneVisitor scene(registry);
    auto read = reader.read_map(scene);
    if (!read) state.SkipWithError(read.error().to_string().c_str());
    // Each of the 10,000 entities has three components, so a full read gives 30,000 values. The
    // check keeps a partial read from passing as a fast one.
    if (scene.components_.size() != 30'000) state.SkipWithError("wrong component count");
    benchmark::DoNotOptimize(scene.components_.data());
  }
  // Total bytes over all passes, from which the library works out a throughput that can be
  // compared with the baseline.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_TypedReaderScene)->Unit(benchmark::kMillisecond);

void BM_ReadAnyScene(benchmark::State& state) {
  const std::string text = scene_text();
  for (auto _ : state) {
    // Builds a generic value without a registry or typed components, so the gap to the typed
    // benchmark is the price of typed reading.
    auto value = platform::ron::read_any(text);
    if (!value) state.SkipWithError(value.error().to_string().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadAnyScene)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace reader_bench
