#pragma once

// The layer between a clip's curves and the components of animated entities (module
// kelvra_animation::animation_curves).
//
// - `AnimationCurve`: what a clip stores. It knows its time domain, names the evaluator it feeds
//   (`evaluator_id`), makes an empty one (`create_evaluator`) and pushes its sample into it (`apply`).
// - `AnimationCurveEvaluator`: one per animated property of the current target, a small stack
//   machine. Clip nodes push samples, blend and add nodes fold their children's elements into a
//   register and push the result (`blend`, `add`, `push_blend_register`), and `commit` writes the
//   top element into the entity.
// - `AnimatableProperty<A>`: one property of value type A of a component; `AnimatedField` is one
//   named field; `AnimatableCurve` pairs a property with a curve of its value type;
//   `AnimatableCurveEvaluator<A>` is the evaluator of one value type (Vec3 and Quat here).
//
// The player drives it (children before parents): `apply` per curve of each playing clip node,
// then for each blend or add node `blend`/`add` once per child in ascending order followed by
// `push_blend_register` with the node's weight, and after the root one `commit` per evaluator.

#include "kelvra_animation/animation_target.hpp"

#include <kelvra_ecs/entity/entity_mut_except.hpp>
#include <kelvra_math/curve.hpp>
#include <kelvra_reflect/cell.hpp>
#include <kelvra_reflect/type/type_id.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/node_index.hpp>
#include <platform/base/pass_hash.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_animation {

// The index of a node of an animation graph.
using GraphNodeIndex = platform::base::NodeIndex;

// Declared here so that the entity view below can name them; player.hpp and graph.hpp include
// this header.
namespace player {
struct AnimationPlayer;
}  // namespace player
namespace graph {
struct AnimationGraphHandle;
}  // namespace graph

namespace animation_curves {

// The player's view of one animated entity: every component but the animation target and the
// player's own two components, which the evaluation reads for other targets while it writes this one.
using AnimationEntityMut =
    kelvra_ecs::EntityMutExcept<AnimationTarget, player::AnimationPlayer, graph::AnimationGraphHandle>;

class AnimationEvaluationError {
 public:
  enum class Kind : std::uint8_t { ComponentNotPresent, PropertyNotPresent, InconsistentEvaluatorImplementation };

  [[nodiscard]] static AnimationEvaluationError component_not_present(kelvra_reflect::TypeId component) noexcept {
    return {Kind::ComponentNotPresent, component};
  }
  [[nodiscard]] static AnimationEvaluationError property_not_present(kelvra_reflect::TypeId type) noexcept {
    return {Kind::PropertyNotPresent, type};
  }
  [[nodiscard]] static AnimationEvaluationError inconsistent_evaluator_implementation(
      kelvra_reflect::TypeId evaluator) noexcept {
    return {Kind::InconsistentEvaluatorImplementation, evaluator};
  }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] kelvra_reflect::TypeId type_id() const noexcept { return type_; }
  // The variant's name with the type identifier's debug text: "ComponentNotPresent(TypeId(0x...))".
  [[nodiscard]] std::string debug_string() const;

  friend bool operator==(const AnimationEvaluationError&, const AnimationEvaluationError&) = default;

 private:
  AnimationEvaluationError(Kind kind, kelvra_reflect::TypeId type) noexcept : kind_(kind), type_(type) {}
  Kind kind_;
  kelvra_reflect::TypeId type_;
};

using EvaluationResult = platform::base::Expected<void, AnimationEvaluationError>;

// A field of a component: its type identifier and the field's index in the reflected order.
struct FieldKey {
  kelvra_reflect::TypeId component;
  std::uint64_t field_index = 0;

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return platform::base::hash_combine(platform::base::hash_combine(platform::base::hash_u64(component.high), component.low),
                                        field_index);
  }
  friend bool operator==(const FieldKey&, const FieldKey&) = default;
};
using HashedFieldKey = platform::base::Hashed<FieldKey>;

// Which evaluator a curve feeds: a field key (pointing at the pre-hashed pair its property holds,
// so lookups never hash again) or a type key (the evaluator type's identifier). Equal keys share
// one evaluator.
class EvaluatorKey {
 public:
  explicit EvaluatorKey(const HashedFieldKey& field) noexcept : key_(&field) {}
  explicit EvaluatorKey(kelvra_reflect::TypeId type) noexcept : key_(type) {}

  [[nodiscard]] const HashedFieldKey* field() const noexcept {
    const auto* field = std::get_if<const HashedFieldKey*>(&key_);
    return field != nullptr ? *field : nullptr;
  }
  [[nodiscard]] const kelvra_reflect::TypeId* type() const noexcept { return std::get_if<kelvra_reflect::TypeId>(&key_); }

  friend bool operator==(const EvaluatorKey& a, const EvaluatorKey& b) noexcept {
    if (a.field() != nullptr && b.field() != nullptr) return *a.field() == *b.field();
    return a.type() != nullptr && b.type() != nullptr && *a.type() == *b.type();
  }

 private:
  std::variant<const HashedFieldKey*, kelvra_reflect::TypeId> key_;
};

class AnimationCurveEvaluator {
 public:
  AnimationCurveEvaluator() = default;
  virtual ~AnimationCurveEvaluator() = default;

  // The concrete type behind the interface, for a checked downcast.
  [[nodiscard]] virtual kelvra_reflect::TypeId type_id() const noexcept = 0;
  [[nodiscard]] virtual kelvra_reflect::AnyRef as_any() const noexcept = 0;
  [[nodiscard]] virtual kelvra_reflect::AnyMut as_any_mut() noexcept = 0;

  virtual EvaluationResult blend(GraphNodeIndex graph_node) = 0;
  virtual EvaluationResult add(GraphNodeIndex graph_node) = 0;
  virtual EvaluationResult push_blend_register(float weight, GraphNodeIndex graph_node) = 0;
  virtual EvaluationResult commit(AnimationEntityMut& entity) = 0;
  // Drops every stack element and the register, leaving the evaluator as a new one. The player
  // calls it on the evaluators a failed commit left behind, so that their elements never sink
  // beneath those of later targets.
  virtual void reset() noexcept = 0;

  // The evaluator as an E, or null when it is of another type.
  template <class E>
  [[nodiscard]] E* downcast() noexcept {
    return as_any_mut().template downcast<E>();
  }

 protected:
  // Concrete evaluators that are plain values may be copied and moved; the interface never is.
  AnimationCurveEvaluator(const AnimationCurveEvaluator&) = default;
  AnimationCurveEvaluator(AnimationCurveEvaluator&&) = default;
  AnimationCurveEvaluator& operator=(const AnimationCurveEvaluator&) = default;
  AnimationCurveEvaluator& operator=(AnimationCurveEvaluator&&) = default;
};

class VariableCurve;

class AnimationCurve {
 public:
  AnimationCurve() = default;
  AnimationCurve(const AnimationCurve&) = default;
  AnimationCurve& operator=(const AnimationCurve&) = default;
  virtual ~AnimationCurve() = default;

  [[nodiscard]] virtual std::string debug_string() const = 0;
  // A deep copy of this curve, owned anew.
  [[nodiscard]] virtual VariableCurve clone_value() const = 0;
  [[nodiscard]] virtual kelvra_math::curve::Interval domain() const = 0;
  // Lives as long as the curve.
  [[nodiscard]] virtual EvaluatorKey evaluator_id() const noexcept = 0;
  [[nodiscard]] virtual std::unique_ptr<AnimationCurveEvaluator> create_evaluator() const = 0;
  virtual EvaluationResult apply(AnimationCurveEvaluator& evaluator, float t, float weight,
                                 GraphNodeIndex graph_node) const = 0;
};

// A clip's owned curve: one curve object behind the interface. Copies are deep (`clone_value`).
class VariableCurve {
 public:
  explicit VariableCurve(std::unique_ptr<AnimationCurve> curve) noexcept : curve_(std::move(curve)) {}
  // Moves a concrete curve into a fresh owned block.
  template <class C>
    requires std::is_base_of_v<AnimationCurve, C>
  [[nodiscard]] static VariableCurve make(C curve) {
    return VariableCurve(std::make_unique<C>(std::move(curve)));
  }

  VariableCurve(const VariableCurve& other) : VariableCurve(other.curve_->clone_value()) {}
  VariableCurve& operator=(const VariableCurve& other) {
    if (this != &other) *this = other.curve_->clone_value();
    return *this;
  }
  VariableCurve(VariableCurve&&) noexcept = default;
  VariableCurve& operator=(VariableCurve&&) noexcept = default;
  ~VariableCurve() = default;

  [[nodiscard]] const AnimationCurve& get() const noexcept { return *curve_; }
  [[nodiscard]] const AnimationCurve* operator->() const noexcept { return curve_.get(); }
  [[nodiscard]] const AnimationCurve& operator*() const noexcept { return *curve_; }

 private:
  std::unique_ptr<AnimationCurve> curve_;
};

// One property of value type A inside a component of the target.
template <class A>
class AnimatableProperty {
 public:
  using Value = A;

  AnimatableProperty() = default;
  AnimatableProperty(const AnimatableProperty&) = default;
  AnimatableProperty& operator=(const AnimatableProperty&) = default;
  virtual ~AnimatableProperty() = default;

  // The property inside the entity's component, which is marked changed by the fetch itself;
  // `ComponentNotPresent` when the entity lacks the component.
  virtual platform::base::Expected<A*, AnimationEvaluationError> get_mut(AnimationEntityMut& entity) const = 0;
  [[nodiscard]] virtual EvaluatorKey evaluator_id() const noexcept = 0;
  [[nodiscard]] virtual std::unique_ptr<AnimatableProperty> clone_property() const = 0;
};

namespace animated_field_detail {
// The reflected index of `field_name` in C's type information; panics with the texts of an
// unknown name or a component that is not a struct.
std::uint64_t field_index(const kelvra_reflect::TypeInfo& info, std::string_view field_name);
}  // namespace animated_field_detail

// A named field of component C, reached by the stateless `Accessor` (C& to A&).
template <class C, class A, class Accessor>
class AnimatedField final : public AnimatableProperty<A> {
  static_assert(std::is_empty_v<Accessor> && std::is_default_constructible_v<Accessor>,
                "the accessor must be a stateless function object (a lambda without captures)");

 public:
  // The property for the field of that name (its index in C's reflected fields); panics with
  // "Field name should exist" for a name C lacks.
  [[nodiscard]] static AnimatedField new_unchecked(std::string_view field_name, Accessor = {}) {
    const std::uint64_t index = animated_field_detail::field_index(kelvra_reflect::Typed<C>::type_info(), field_name);
    return AnimatedField(HashedFieldKey(FieldKey{kelvra_reflect::type_id_of<C>(), index}));
  }

  platform::base::Expected<A*, AnimationEvaluationError> get_mut(AnimationEntityMut& entity) const override {
    C* component = entity.template get_mut<C>();
    if (component == nullptr) {
      return platform::base::Unexpected(AnimationEvaluationError::component_not_present(kelvra_reflect::type_id_of<C>()));
    }
    return &Accessor{}(*component);
  }
  [[nodiscard]] EvaluatorKey evaluator_id() const noexcept override { return EvaluatorKey(evaluator_key_); }
  [[nodiscard]] std::unique_ptr<AnimatableProperty<A>> clone_property() const override {
    return std::make_unique<AnimatedField>(*this);
  }
  [[nodiscard]] const HashedFieldKey& evaluator_key() const noexcept { return evaluator_key_; }

 private:
  explicit AnimatedField(HashedFieldKey key) : evaluator_key_(std::move(key)) {}
  HashedFieldKey evaluator_key_;
};

// The value arithmetic of the evaluators.
namespace curve_math {

// Spherical interpolation along the shorter arc; nearly equal rotations (dot above 1 - 2^-23) take
// the normalised linear mix. The arc cosine is a degree-7 polynomial.
[[nodiscard]] vecmath::Quat slerp(vecmath::Quat a, vecmath::Quat b, float s) noexcept;
[[nodiscard]] vecmath::Quat multiply(vecmath::Quat a, vecmath::Quat b) noexcept;

template <class A>
struct Arithmetic;

template <>
struct Arithmetic<vecmath::Vec3> {
  static vecmath::Vec3 interpolate(vecmath::Vec3 r, vecmath::Vec3 v, float s) noexcept {
    const float keep = 1.0f - s;
    return {r.x * keep + v.x * s, r.y * keep + v.y * s, r.z * keep + v.z * s};
  }
  // The additive fold starting at zero: 0 + weight * v.
  static vecmath::Vec3 additive(vecmath::Vec3 v, float weight) noexcept {
    return {0.0f + v.x * weight, 0.0f + v.y * weight, 0.0f + v.z * weight};
  }
  // The fold of r (weight 1) and then v (weight w).
  static vecmath::Vec3 additive_sum(vecmath::Vec3 r, vecmath::Vec3 v, float weight) noexcept {
    const vecmath::Vec3 first = additive(r, 1.0f);
    return {first.x + v.x * weight, first.y + v.y * weight, first.z + v.z * weight};
  }
};

template <>
struct Arithmetic<vecmath::Quat> {
  static vecmath::Quat interpolate(vecmath::Quat r, vecmath::Quat v, float s) noexcept { return slerp(r, v, s); }
  // The fold starting at the identity: each input q of weight w puts slerp(I, q, w) on the left.
  static vecmath::Quat additive(vecmath::Quat v, float weight) noexcept {
    return multiply(slerp(vecmath::Quat::IDENTITY, v, weight), vecmath::Quat::IDENTITY);
  }
  static vecmath::Quat additive_sum(vecmath::Quat r, vecmath::Quat v, float weight) noexcept {
    return multiply(slerp(vecmath::Quat::IDENTITY, v, weight), additive(r, 1.0f));
  }
};

}  // namespace curve_math

template <class A>
struct BasicAnimationCurveEvaluatorStackElement {
  A value;
  float weight = 0.0f;
  GraphNodeIndex graph_node;
};

// The stack machine of one property of value type A.
template <class A>
class BasicAnimationCurveEvaluator {
 public:
  using Element = BasicAnimationCurveEvaluatorStackElement<A>;
  struct Register {
    A value;
    float weight = 0.0f;
  };

  void push(A value, float weight, GraphNodeIndex graph_node) { stack.push_back(Element{value, weight, graph_node}); }

  // Folds the top element into the register when it belongs to `graph_node`: by interpolation at
  // the running weight share (blend), or additively (add).
  void combine(GraphNodeIndex graph_node, bool additive) {
    if (stack.empty() || stack.back().graph_node != graph_node) return;
    const Element top = stack.back();
    stack.pop_back();
    using Math = curve_math::Arithmetic<A>;
    if (!blend_register) {
      blend_register = Register{additive ? Math::additive(top.value, top.weight) : top.value, top.weight};
      return;
    }
    Register& reg = *blend_register;
    if (additive) {
      reg.value = Math::additive_sum(reg.value, top.value, top.weight);
      reg.weight += top.weight;
      return;
    }
    const float total = reg.weight + top.weight;
    // All contributions weighing nothing make the share 0/0: the register keeps its value.
    if (total != 0.0f) reg.value = Math::interpolate(reg.value, top.value, top.weight / total);
    reg.weight = total;
  }

  void push_blend_register(float weight, GraphNodeIndex graph_node) {
    if (!blend_register) return;
    push(blend_register->value, weight, graph_node);
    blend_register.reset();
  }

  std::vector<Element> stack;
  std::optional<Register> blend_register;
};

// The evaluator of value type A: the stack machine and where `commit` writes.
template <class A>
class AnimatableCurveEvaluator final : public AnimationCurveEvaluator {
 public:
  explicit AnimatableCurveEvaluator(std::unique_ptr<AnimatableProperty<A>> property) noexcept
      : property(std::move(property)) {}

  [[nodiscard]] kelvra_reflect::TypeId type_id() const noexcept override {
    return kelvra_reflect::type_id_of<AnimatableCurveEvaluator>();
  }
  [[nodiscard]] kelvra_reflect::AnyRef as_any() const noexcept override { return kelvra_reflect::AnyRef::of(*this); }
  [[nodiscard]] kelvra_reflect::AnyMut as_any_mut() noexcept override { return kelvra_reflect::AnyMut::of(*this); }

  EvaluationResult blend(GraphNodeIndex graph_node) override {
    evaluator.combine(graph_node, false);
    return {};
  }
  EvaluationResult add(GraphNodeIndex graph_node) override {
    evaluator.combine(graph_node, true);
    return {};
  }
  EvaluationResult push_blend_register(float weight, GraphNodeIndex graph_node) override {
    evaluator.push_blend_register(weight, graph_node);
    return {};
  }
  // Writes the top element (whatever its node) into the property, then empties the stack and the
  // register: elements that several curves of one clip left for the same property would otherwise
  // pile up under later targets for the life of the program. The component is marked changed by
  // the fetch, also when the stack is empty; a failed commit leaves everything as it was.
  EvaluationResult commit(AnimationEntityMut& entity) override {
    auto target = property->get_mut(entity);
    if (!target) return platform::base::Unexpected(target.error());
    if (evaluator.stack.empty()) {
      return platform::base::Unexpected(AnimationEvaluationError::inconsistent_evaluator_implementation(type_id()));
    }
    **target = evaluator.stack.back().value;
    reset();
    return {};
  }
  void reset() noexcept override {
    evaluator.stack.clear();
    evaluator.blend_register.reset();
  }

  BasicAnimationCurveEvaluator<A> evaluator;
  std::unique_ptr<AnimatableProperty<A>> property;
};

namespace animatable_curve_detail {
[[noreturn]] void panic_wrong_evaluator();
// `head`, `inner` and `tail` joined.
[[nodiscard]] std::string enclose(std::string_view head, const std::string& inner, std::string_view tail);

template <class C>
std::string curve_debug(const C& curve) {
  if constexpr (requires { curve.debug_string(); }) {
    return curve.debug_string();
  } else if constexpr (requires { kelvra_reflect::TypePath<C>::short_type_path(); }) {
    return std::string(kelvra_reflect::TypePath<C>::short_type_path());
  } else {
    return "curve";
  }
}
}  // namespace animatable_curve_detail

// A curve of P's value type bound to the property P: the curve a clip holds for one field.
template <class P, class C>
class AnimatableCurve final : public AnimationCurve {
 public:
  using Value = typename P::Value;

  AnimatableCurve(P property, C curve) : property_(std::move(property)), curve_(std::move(curve)) {}

  // "AnimatableCurve { curve: ... }": the property is not printed.
  [[nodiscard]] std::string debug_string() const override {
    return animatable_curve_detail::enclose("AnimatableCurve { curve: ", animatable_curve_detail::curve_debug(curve_),
                                            " }");
  }
  [[nodiscard]] VariableCurve clone_value() const override { return VariableCurve::make(*this); }
  [[nodiscard]] kelvra_math::curve::Interval domain() const override { return curve_.domain(); }
  [[nodiscard]] EvaluatorKey evaluator_id() const noexcept override { return property_.evaluator_id(); }
  [[nodiscard]] std::unique_ptr<AnimationCurveEvaluator> create_evaluator() const override {
    return std::make_unique<AnimatableCurveEvaluator<Value>>(property_.clone_property());
  }
  // Pushes (the sample at t clamped to the domain, weight, node); weights are taken as given.
  EvaluationResult apply(AnimationCurveEvaluator& evaluator, float t, float weight,
                         GraphNodeIndex graph_node) const override {
    auto* typed = evaluator.downcast<AnimatableCurveEvaluator<Value>>();
    if (typed == nullptr) animatable_curve_detail::panic_wrong_evaluator();
    typed->evaluator.push(curve_.sample_clamped(t), weight, graph_node);
    return {};
  }

  [[nodiscard]] const P& property() const noexcept { return property_; }
  [[nodiscard]] const C& curve() const noexcept { return curve_; }

 private:
  P property_;
  C curve_;
};

}  // namespace animation_curves

using animation_curves::VariableCurve;

}  // namespace kelvra_animation
