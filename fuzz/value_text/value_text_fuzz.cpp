// Reads arbitrary bytes as object-notation text with the typed reader of reflected values, as one of
// the math, color, camera, mesh builder, animation and glTF value types that register themselves at
// start-up: every registered type whose full path starts with "kelvra_math::", then every one under
// "kelvra_color::", then every one under "kelvra_camera::", then the mesh builder records and their
// option enums (under "kelvra_mesh::primitives::"), then the imported keyframe curves (under
// "kelvra_animation::gltf_curves::"), then every other animation type (under "kelvra_animation::":
// clips with their event maps, targets, ids and event records, and whatever joins them), then the
// glTF extras and name components (under "kelvra_gltf::"), then the picking types (under
// "kelvra_picking::": pointers, hits, hover state, settings and pointer event payloads), each group
// sorted by path, the first
// byte choosing one by position (modulo their number, so types that join later take their place in
// the order), or "@", a type path and a line break naming one. A map keyed by a value without a
// reflected hash (target ids, node event targets) must be refused by the reader, never stop it.
// Whatever the text, the read ends with a value or an error; the per-thread chain of types is empty
// again; a value read is of (or represents) the type asked for and answers the reflected operations
// (debug text, hash, equality, dynamic copy, clone) without stopping, a clone being of the same
// type; an error has a message. A keyframe curve read holds whatever the text gave, so it is also
// sampled at a few times: sampling a curve that breaks the constructors' invariants may stop with a
// panic carrying a message, and must not read outside its lists. A picking value read is also built
// anew from the reflected value (no value or a value of the type, never a stop) and applied onto the
// type's default where it has one (an error or success, never a stop).
#include <kelvra_animation/reflect/gltf_curves.hpp>
#include <kelvra_gltf/reflect/extras.hpp>
#include <kelvra_picking/reflect/pointer.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using namespace kelvra_reflect;

struct MathTypes {
  TypeRegistry registry;
  std::vector<const TypeRegistration*> roots;
};

const MathTypes& math_types() {
  static const MathTypes* made = [] {
    auto* types = new MathTypes();
    types->registry.register_derived_types();
    constexpr std::string_view CURVES = "kelvra_animation::gltf_curves::";
    for (const std::string_view prefix : std::initializer_list<std::string_view>{
             "kelvra_math::", "kelvra_color::", "kelvra_camera::", "kelvra_mesh::primitives::", CURVES,
             "kelvra_animation::", "kelvra_gltf::", "kelvra_picking::"}) {
      const auto first = static_cast<std::ptrdiff_t>(types->roots.size());
      for (const TypeRegistration& registration : types->registry) {
        const std::string_view path = registration.type_path();
        // The curves have their group already.
        if (prefix == "kelvra_animation::" && path.starts_with(CURVES)) continue;
        if (path.starts_with(prefix)) types->roots.push_back(&registration);
      }
      std::sort(types->roots.begin() + first, types->roots.end(),
                [](const TypeRegistration* a, const TypeRegistration* b) {
                  return a->type_path() < b->type_path();
                });
    }
    if (types->roots.empty()) {
      std::fprintf(stderr, "no math or color type is registered at start-up\n");
      std::abort();
    }
    return types;
  }();
  return *made;
}

// Reports the line of a broken invariant, then stops.
void check_at(bool condition, int line) {
  if (condition) return;
  std::fprintf(stderr, "value text invariant broken at line %d\n", line);
  std::abort();
}
#define CHECK(condition) check_at((condition), __LINE__)

namespace gltf = kelvra_animation::gltf_curves;

// Runs `sample`, which may stop with a panic; a panic must carry a message.
template <class F>
void sample_or_stop(const F& sample) {
  try {
    sample();
  } catch (const platform::base::Panic& panic) {
    CHECK(!panic.message().empty());
  }
}

template <class Curve>
void sample_wide_curve(const Curve& curve, float t) {
  sample_or_stop([&] {
    float sum = 0.0f;
    for (const float weight : curve.sample_iter_clamped(t)) sum += weight;
    (void)sum;
  });
}

// A keyframe curve read from text, domain and samples: before, at and between its keys, outside,
// and at NaN and infinite times.
void sample_keyframe_curve(PartialReflectRef read, float probe) {
  const std::optional<ReflectRef> reflect = read.try_as_reflect();
  if (!reflect) return;
  const AnyRef any = reflect->as_any();
  const float inf = std::numeric_limits<float>::infinity();
  for (const float t :
       {-1.0f, 0.0f, 0.5f, 1.0f, 1e9f, -inf, inf, std::numeric_limits<float>::quiet_NaN(), probe}) {
    if (const auto* rotation = any.downcast<gltf::CubicRotationCurve>()) {
      sample_or_stop([&] { (void)rotation->domain(); });
      sample_or_stop([&] { (void)rotation->sample_clamped(t); });
      CHECK(!gltf::debug_text(*rotation).empty());
    } else if (const auto* weights = any.downcast<gltf::WeightsCurve>()) {
      if (const auto* linear = std::get_if<gltf::WeightsCurve::Linear>(weights))
        sample_wide_curve(linear->curve, t);
      if (const auto* step = std::get_if<gltf::WeightsCurve::Step>(weights))
        sample_wide_curve(step->curve, t);
      if (const auto* cubic = std::get_if<gltf::WeightsCurve::CubicSpline>(weights))
        sample_wide_curve(cubic->curve, t);
    } else if (const auto* linear = any.downcast<gltf::WideLinearKeyframeCurve<float>>()) {
      sample_wide_curve(*linear, t);
    } else if (const auto* step = any.downcast<gltf::WideSteppedKeyframeCurve<float>>()) {
      sample_wide_curve(*step, t);
    } else if (const auto* cubic = any.downcast<gltf::WideCubicKeyframeCurve<float>>()) {
      sample_wide_curve(*cubic, t);
      sample_or_stop([&] { (void)cubic->domain(); });
    }
  }
}

// Builds a picking value anew from what was read, and applies what was read onto the default.
void build_and_apply_picking(PartialReflectRef read, const TypeRegistration& root) {
  if (!root.type_path().starts_with("kelvra_picking::")) return;
  if (const ReflectFromReflect* from = root.data<ReflectFromReflect>()) {
    if (const std::optional<ReflectBox> built = from->from_reflect(read)) {
      CHECK(built->as_ref().type_id() == root.type_id());
      CHECK(!debug_string(built->as_partial()).empty());
    }
  }
  if (const ReflectDefault* make = root.data<ReflectDefault>()) {
    ReflectBox target = make->create_default();
    const ApplyResult applied = target.as_mut().as_partial().try_apply(read);
    if (!applied) CHECK(!applied.error().message().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const MathTypes& types = math_types();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const TypeRegistration* named = nullptr;
  std::string_view text = input.substr(1);
  // "@<type path>" and a line break name the type outright, so a seed keeps its type when others join.
  if (input.front() == '@') {
    const std::size_t end = input.find('\n');
    const std::string_view path =
        input.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    const auto found = std::find_if(types.roots.begin(), types.roots.end(),
                                    [&](const TypeRegistration* r) { return r->type_path() == path; });
    if (found == types.roots.end()) return 0;
    named = *found;
    text = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
  }
  const TypeRegistration& root = named != nullptr ? *named : *types.roots[data[0] % types.roots.size()];

  auto value = read_reflect_text(text, root, types.registry);
  CHECK(type_info_stack::snapshot().is_empty());
  if (!value) {
    CHECK(!value.error().message().empty());
    return 0;
  }
  const PartialReflectRef read = value->as_ref();
  const TypeInfo* represented = read.get_represented_type_info();
  CHECK(represented != nullptr && represented->type_id() == root.type_id());
  CHECK(!debug_string(read).empty());
  (void)read.reflect_hash();
  (void)read.reflect_partial_eq(read);
  const PartialReflectBox dynamic = read.to_dynamic();
  CHECK(dynamic.as_ref().reflect_kind() == read.reflect_kind());
  if (!read.is_dynamic()) {
    if (auto clone = read.reflect_clone()) CHECK(clone->as_ref().type_id() == root.type_id());
    // The last four bytes as one more sample time.
    float probe = 0.0f;
    if (size >= 5) std::memcpy(&probe, data + size - 4, sizeof probe);
    sample_keyframe_curve(read, probe);
  }
  build_and_apply_picking(read, root);
  return 0;
}
