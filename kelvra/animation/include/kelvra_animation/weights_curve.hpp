#pragma once

// Morph-target weights as an animated property (module kelvra_animation::animation_curves): the
// curve wrapper `WeightsCurve<C>`, whose samples are whole weight lists, and the evaluator
// `WeightsCurveEvaluator`, the blend stack that all morph-weight curves of a target share (one type
// key) and that writes the result into the target's `MorphWeights`.
//
// Every stack entry holds `morph_target_count` weights. The count is set by an `apply` onto an
// empty stack; later entries (and the register pushed back) are padded with zeros or cut to it,
// so clips whose curves carry different counts for one target never break the stack's layout.

#include "kelvra_animation/animation_curves.hpp"

#include <kelvra_math/curve.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_animation::animation_curves {

class WeightsCurveEvaluator final : public AnimationCurveEvaluator {
 public:
  [[nodiscard]] kelvra_reflect::TypeId type_id() const noexcept override {
    return kelvra_reflect::type_id_of<WeightsCurveEvaluator>();
  }
  [[nodiscard]] kelvra_reflect::AnyRef as_any() const noexcept override { return kelvra_reflect::AnyRef::of(*this); }
  [[nodiscard]] kelvra_reflect::AnyMut as_any_mut() noexcept override { return kelvra_reflect::AnyMut::of(*this); }

  EvaluationResult blend(GraphNodeIndex graph_node) override {
    combine(graph_node, false);
    return {};
  }
  EvaluationResult add(GraphNodeIndex graph_node) override {
    combine(graph_node, true);
    return {};
  }
  EvaluationResult push_blend_register(float weight, GraphNodeIndex graph_node) override;
  // Writes the top entry into the first weights of the entity's `MorphWeights` and clears the
  // stack. Without the component: `ComponentNotPresent`, the stack kept; with an empty stack:
  // `InconsistentEvaluatorImplementation` (this type's id), the component marked changed by the
  // fetch and otherwise untouched, as every evaluator's commit does.
  EvaluationResult commit(AnimationEntityMut& entity) override;
  // Empties the stack and the register and forgets the entry size.
  void reset() noexcept override;

  // One entry from `samples` (any range of floats), fitted to the entry size.
  template <class Range>
  void push_entry(Range&& samples, float weight, GraphNodeIndex graph_node) {
    const std::size_t start = stack_morph_target_weights.size();
    for (const float value : samples) stack_morph_target_weights.push_back(value);
    fit_entry(start);
    stack_blend_weights_and_graph_nodes.emplace_back(weight, graph_node);
  }

  std::vector<float> stack_morph_target_weights;
  std::vector<std::tuple<float, GraphNodeIndex>> stack_blend_weights_and_graph_nodes;
  std::vector<float> blend_register_morph_target_weights;
  std::optional<float> blend_register_blend_weight;
  std::optional<std::uint32_t> morph_target_count;

 private:
  // Sets the entry size from the entry that starts the stack at `start`, or fits a later one to it.
  void fit_entry(std::size_t start);
  void combine(GraphNodeIndex graph_node, bool additive);
};

namespace weights_curve_detail {
template <class C>
struct IsConstantWeights : std::false_type {};
template <>
struct IsConstantWeights<kelvra_math::curve::ConstantCurve<std::vector<float>>> : std::true_type {};

[[noreturn]] void panic_wrong_evaluator();
}  // namespace weights_curve_detail

// A curve of weight lists around its inner curve: a wide keyframe curve (sampled lazily) or a
// constant list.
template <class C>
class WeightsCurve final : public AnimationCurve {
 public:
  explicit WeightsCurve(C curve) : curve_(std::move(curve)) {}

  // "WeightsCurve(<inner curve>)".
  [[nodiscard]] std::string debug_string() const override {
    return animatable_curve_detail::enclose("WeightsCurve(", animatable_curve_detail::curve_debug(curve_), ")");
  }
  [[nodiscard]] VariableCurve clone_value() const override { return VariableCurve::make(*this); }
  [[nodiscard]] kelvra_math::curve::Interval domain() const override { return curve_.domain(); }
  [[nodiscard]] EvaluatorKey evaluator_id() const noexcept override {
    return EvaluatorKey(kelvra_reflect::type_id_of<WeightsCurveEvaluator>());
  }
  [[nodiscard]] std::unique_ptr<AnimationCurveEvaluator> create_evaluator() const override {
    return std::make_unique<WeightsCurveEvaluator>();
  }
  // Pushes one entry: the samples at t (clamped to the domain), appended straight onto the stack.
  EvaluationResult apply(AnimationCurveEvaluator& evaluator, float t, float weight,
                         GraphNodeIndex graph_node) const override {
    auto* weights = evaluator.downcast<WeightsCurveEvaluator>();
    if (weights == nullptr) weights_curve_detail::panic_wrong_evaluator();
    if constexpr (weights_curve_detail::IsConstantWeights<C>::value) {
      weights->push_entry(curve_.value(), weight, graph_node);
    } else {
      weights->push_entry(curve_.sample_iter_clamped(t), weight, graph_node);
    }
    return {};
  }

  [[nodiscard]] const C& curve() const noexcept { return curve_; }

 private:
  C curve_;
};

}  // namespace kelvra_animation::animation_curves
