// Image expressions: samples, loads and queries, with the clamps checked code puts on them.

#include "internal.hpp"

namespace platform::shader::spirv::detail {

namespace {

// Counts only the axes of one layer; callers add one component when the image is arrayed. A cube
// counts as 2 because a size query on it gives the width and height of a face, so a cube array
// needs 3 in total.
std::uint32_t coordinate_size(const type::Image& image) {
  switch (image.dim) {
    case ImageDimension::D1:
      return 1;
    case ImageDimension::D2:
      return 2;
    case ImageDimension::D3:
      return 3;
    case ImageDimension::Cube:
      return 2;
  }
  return 2;
}
// Decides whether level operands and the Lod form of the size query may be used. SPIR-V allows
// neither for storage or multisampled images, so both answer false. The last line relies on depth
// being the one class left, since std::get throws on any other alternative.
bool has_levels(const type::Image& image) {
  if (std::holds_alternative<ImageClassStorage>(image.image_class)) return false;
  if (const auto* c = std::get_if<ImageClassSampled>(&image.image_class)) return !c->multi;
  return !std::get<ImageClassDepth>(image.image_class).multi;
}
bool is_multisampled(const type::Image& image) {
  if (const auto* c = std::get_if<ImageClassSampled>(&image.image_class)) return c->multi;
  if (const auto* c = std::get_if<ImageClassDepth>(&image.image_class)) return c->multi;
  return false;
}

}  // namespace

// Any other type ends the writing through `fail`, so callers can use the reference without testing
// it.
const type::Image& Writer::image_of(FunctionState& s, Handle<Expression> image) {
  const auto* t = std::get_if<type::Image>(&inner_of(s, image));
  if (t == nullptr) fail("an image operation needs an image");
  return *t;
}

// SPIR-V has no separate layer operand: the layer is the last component of the coordinate. With a
// float coordinate (0.5, 0.25) and layer 3, the result is the three-component vector (0.5, 0.25,
// 3.0). Without a layer the coordinate passes through as it is.
std::uint32_t Writer::image_coordinate(FunctionState& s, Handle<Expression> coordinate,
                                       std::optional<Handle<Expression>> array_index, bool integer) {
  const std::uint32_t c = value(s, coordinate);
  if (!array_index) return c;
  const Shape shape = shape_of(inner_of(s, coordinate));
  const Shape index_shape = shape_of(inner_of(s, *array_index));
  std::uint32_t index = value(s, *array_index);
  const std::uint32_t component = scalar_type(shape.scalar);
  // Sampling takes float coordinates, so the layer is converted by value, and its signedness picks
  // the opcode: a signed -1 must become -1.0, not 4294967295.0.
  if (!integer) {
    index = op(s, index_shape.scalar.kind == ScalarKind::Sint ? Op::ConvertSToF : Op::ConvertUToF, component,
               {index});
  } else if (index_shape.scalar.kind != shape.scalar.kind) {
    // Integer coordinates differ from the layer at most in signedness here, and the parts of the
    // constructed vector must share one component type, so the bits are reinterpreted.
    index = op(s, Op::Bitcast, component, {index});
  }
  return op(s, Op::CompositeConstruct, vector_type(shape.scalar, shape.size + 1), {c, index});
}

// Joins image and sampler, gathers the optional operands and their mask, then picks the opcode
// from the level kind and the depth reference. Gathers return early because their operand list is
// different.
std::uint32_t Writer::image_sample(FunctionState& s, Handle<Expression> handle, const expr::ImageSample& e) {
  const type::Image& image_t = image_of(s, e.image);
  const std::uint32_t image = value(s, e.image);
  const std::uint32_t sampler = value(s, e.sampler);
  const std::uint32_t image_type_id = type_of(s, e.image);
  // SPIR-V wants the combined value consumed in the block that creates it, so each sample makes
  // its own instead of keeping one for later.
  const std::uint32_t sampled = op(s, Op::SampledImage, sampled_image_type(image_type_id), {image, sampler});
  // The decoration does not spread from the operands to the combined value, which is the one the
  // sampling instruction uses, so it is repeated here.
  if (non_uniform_.contains(image) || non_uniform_.contains(sampler)) decorate(sampled, Dec::NonUniform);
  std::uint32_t coordinate = image_coordinate(s, e.coordinate, e.array_index, false);
  const std::uint32_t result_type = type_of(s, handle);
  const bool depth = std::holds_alternative<ImageClassDepth>(image_t.image_class);
  const std::uint32_t vec4 = vector_type({ScalarKind::Float, 4}, 4);

  SampleLevel level = e.level;
  // For a width of 4, half is 0.5 / 4 = 0.125 and high is 0.875, so 0.95 becomes 0.875 and -0.2
  // becomes 0.125. At width 1 both bounds are 0.5, which still keeps the low bound no greater than
  // the high one, as FClamp requires. The types are fixed at two components, so the coordinate
  // must be a plain 2D one without a layer.
  if (e.clamp_to_edge) {
    // Coordinates stay half a texel inside the edges of level 0.
    capability(Cap::ImageQuery);
    const Scalar f32{ScalarKind::Float, 4};
    const std::uint32_t ivec2 = vector_type({ScalarKind::Sint, 4}, 2);
    const std::uint32_t vec2 = vector_type(f32, 2);
    const std::uint32_t size = op(s, Op::ImageQuerySizeLod, ivec2, {image, const_i32(0)});
    const std::uint32_t size_f = op(s, Op::ConvertSToF, vec2, {size});
    const std::uint32_t half = op(s, Op::FDiv, vec2, {const_splat(f32, 2, 0.5), size_f});
    const std::uint32_t high = op(s, Op::FSub, vec2, {const_splat(f32, 2, 1.0), half});
    coordinate = ext(s, Std450::FClamp, vec2, {coordinate, half, high});
    // Replaces the requested level, because the bounds were computed from the size of level 0 and
    // would not fit another level.
    level = SampleLevelZero{};
  }
  Words operands;
  // Operand values must follow the mask in order of rising bit. The visit adds at most one of
  // bias, level or gradient, and the offset, whose bit is higher, is pushed after it.
  std::uint32_t mask = 0;
  bool explicit_lod = false;
  std::visit(Overloaded{
                 [&](SampleLevelAuto) {},
                 [&](SampleLevelZero) {
                   explicit_lod = true;
                   mask |= image_operand::LOD;
                   operands.push_back(const_f32(0));
                 },
                 [&](const SampleLevelExact& l) {
                   explicit_lod = true;
                   mask |= image_operand::LOD;
                   std::uint32_t lod = value(s, l.level);
                   const Shape level_shape = shape_of(inner_of(s, l.level));
                   // Sampling takes its level as a float, unlike a fetch, so an integer level 2
                   // becomes 2.0.
                   if (level_shape.scalar.kind != ScalarKind::Float)
                     lod = op(s,
                              level_shape.scalar.kind == ScalarKind::Sint ? Op::ConvertSToF : Op::ConvertUToF,
                              f32_type(), {lod});
                   operands.push_back(lod);
                 },
                 [&](const SampleLevelBias& l) {
                   // Bias adjusts the level found from derivatives, so `explicit_lod` stays false:
                   // SPIR-V accepts this operand on implicit-level opcodes only.
                   mask |= image_operand::BIAS;
                   operands.push_back(value(s, l.bias));
                 },
                 [&](const SampleLevelGradient& l) {
                   // Gradients belong to the explicit-level opcodes. One mask bit covers two
                   // operands, x before y.
                   explicit_lod = true;
                   mask |= image_operand::GRAD;
                   operands.push_back(value(s, l.x));
                   operands.push_back(value(s, l.y));
                 },
             },
             level);
  if (e.offset) {
    // The ConstOffset operand must name a constant instruction, so an offset computed at run time
    // is refused instead of being evaluated.
    const auto offset = constant_of(s, *e.offset, 0);
    if (!offset) fail("an image sample offset must be a constant");
    mask |= image_operand::CONST_OFFSET;
    operands.push_back(*offset);
  }
  Words words{sampled, coordinate};
  // A gather has one operand after the coordinate: the depth reference when comparing, otherwise
  // the id of the component number. Level operands are not passed on.
  if (e.gather) {
    if (e.depth_ref) {
      words.push_back(value(s, *e.depth_ref));
    } else {
      words.push_back(const_u32(static_cast<std::uint32_t>(*e.gather)));
    }
    // The offset was pushed last, so `operands.back()` is the offset whatever level operands
    // precede it.
    if ((mask & image_operand::CONST_OFFSET) != 0) {
      words.push_back(image_operand::CONST_OFFSET);
      words.push_back(operands.back());
    }
    return op(s, e.depth_ref ? Op::ImageDrefGather : Op::ImageGather, result_type, words);
  }
  // The depth reference comes before the mask word; swapping them would make the mask be read as
  // an id.
  if (e.depth_ref) words.push_back(value(s, *e.depth_ref));
  if (mask != 0) {
    words.push_back(mask);
    words.insert(words.end(), operands.begin(), operands.end());
  }
  Op opcode = explicit_lod ? Op::ImageSampleExplicitLod : Op::ImageSampleImplicitLod;
  if (e.depth_ref) {
    opcode = explicit_lod ? Op::ImageSampleDrefExplicitLod : Op::ImageSampleDrefImplicitLod;
    return op(s, opcode, result_type, words);
  }
  // Without a reference the sampling opcodes return four components even for depth images, while
  // the expression's result is a single number, so the first component is taken out.
  if (depth) {
    const std::uint32_t texel = op(s, opcode, vec4, words);
    return op(s, Op::CompositeExtract, result_type, {texel, 0});
  }
  return op(s, opcode, result_type, words);
}

std::uint32_t Writer::image_load(FunctionState& s, Handle<Expression> handle, const expr::ImageLoad& e) {
  const type::Image& image_t = image_of(s, e.image);
  const std::uint32_t image = value(s, e.image);
  const std::uint32_t result_type = type_of(s, handle);
  const bool storage = std::holds_alternative<ImageClassStorage>(image_t.image_class);
  const bool depth = std::holds_alternative<ImageClassDepth>(image_t.image_class);
  const bool levels = has_levels(image_t);
  const bool multi = is_multisampled(image_t);
  // Ids start at 1, so 0 can stand for "not set"; the test of `sample` below depends on it.
  std::uint32_t level = 0;
  std::uint32_t sample = 0;
  std::uint32_t coordinate = 0;
  if (options_.bounds_checks) {
    // Coordinates, array layers, levels and samples are clamped into what the image has.
    capability(Cap::ImageQuery);
    const std::uint32_t u32 = u32_type();
    const std::uint32_t one = const_u32(1);
    // The level is clamped before the size query, which needs a valid level and measures that
    // level. With 5 levels, a wanted level of 9 becomes 4.
    if (levels) {
      const std::uint32_t count = op(s, Op::ImageQueryLevels, u32, {image});
      const std::uint32_t wanted = e.level ? to_u32(s, *e.level) : const_u32(0);
      level = ext(s, Std450::UMin, u32, {wanted, op(s, Op::ISub, u32, {count, one})});
    }
    if (multi && e.sample) {
      const std::uint32_t count = op(s, Op::ImageQuerySamples, u32, {image});
      sample = ext(s, Std450::UMin, u32, {to_u32(s, *e.sample), op(s, Op::ISub, u32, {count, one})});
    }
    // For an arrayed image the size query returns the layer count as its last component. The layer
    // is put last in the coordinate too, so one component-wise UMin limits both texel position and
    // layer.
    const std::uint32_t n = coordinate_size(image_t) + (image_t.arrayed ? 1U : 0U);
    const Scalar uint{ScalarKind::Uint, 4};
    const std::uint32_t uvec = vector_type(uint, n);
    const std::uint32_t size = levels ? op(s, Op::ImageQuerySizeLod, uvec, {image, level})
                                      : op(s, Op::ImageQuerySize, uvec, {image});
    const std::uint32_t last = op(s, Op::ISub, uvec, {size, const_splat(uint, n, 1)});
    const Shape c_shape = shape_of(inner_of(s, e.coordinate));
    std::uint32_t c = value(s, e.coordinate);
    // Reinterpreting signed values as unsigned lets a single UMin handle both ends: in a 64-wide
    // image, -1 becomes 4294967295 and is then limited to 63.
    if (c_shape.scalar.kind != ScalarKind::Uint) c = op(s, Op::Bitcast, vector_type(uint, c_shape.size), {c});
    if (e.array_index) {
      c = op(s, Op::CompositeConstruct, uvec, {c, to_u32(s, *e.array_index)});
    }
    coordinate = ext(s, Std450::UMin, uvec, {c, last});
  } else {
    coordinate = image_coordinate(s, e.coordinate, e.array_index, true);
    if (levels) level = e.level ? value(s, *e.level) : const_u32(0);
    if (multi && e.sample) sample = value(s, *e.sample);
  }
  Words words{image, coordinate};
  // At most one operand is used, so the mask is a single bit. A fetch from an image with levels
  // gets its level even when that is 0; a multisampled one gets a sample only if the expression
  // gave it.
  if (levels && !storage) {
    words.push_back(image_operand::LOD);
    words.push_back(level);
  } else if (multi && sample != 0) {
    words.push_back(image_operand::SAMPLE);
    words.push_back(sample);
  }
  if (storage) return op(s, Op::ImageRead, result_type, words);
  // As with sampling, a fetch yields four components, and a depth load keeps the first.
  if (depth) {
    const std::uint32_t texel = op(s, Op::ImageFetch, vector_type({ScalarKind::Float, 4}, 4), words);
    return op(s, Op::CompositeExtract, result_type, {texel, 0});
  }
  return op(s, Op::ImageFetch, result_type, words);
}

std::uint32_t Writer::image_query(FunctionState& s, Handle<Expression> handle, const expr::ImageQuery& e) {
  capability(Cap::ImageQuery);
  const type::Image& image_t = image_of(s, e.image);
  const std::uint32_t image = value(s, e.image);
  const std::uint32_t u32 = u32_type();
  const Scalar uint{ScalarKind::Uint, 4};
  const std::uint32_t n = coordinate_size(image_t);
  const std::uint32_t total = n + (image_t.arrayed ? 1U : 0U);
  // Returns the size with the layer count still attached for arrayed images; the callers split it.
  // A missing level means level 0.
  const auto size_query = [&](std::optional<Handle<Expression>> level) {
    const std::uint32_t uvec = vector_type(uint, total);
    if (!has_levels(image_t)) return op(s, Op::ImageQuerySize, uvec, {image});
    std::uint32_t lod = level ? value(s, *level) : const_u32(0);
    if (level && options_.bounds_checks) {
      const std::uint32_t count = op(s, Op::ImageQueryLevels, u32, {image});
      lod = ext(s, Std450::UMin, u32, {to_u32(s, *level), op(s, Op::ISub, u32, {count, const_u32(1)})});
    }
    return op(s, Op::ImageQuerySizeLod, uvec, {image, lod});
  };
  return std::visit(Overloaded{
                        [&](const ImageQuerySize& q) {
                          const std::uint32_t size = size_query(q.level);
                          if (!image_t.arrayed) return size;
                          // A 1D array gives (width, layers). The width is extracted because a
                          // shuffle always yields a vector and cannot produce a single number.
                          if (n == 1) return op(s, Op::CompositeExtract, u32, {size, 0});
                          // Drops the layer count by keeping the first n components: a 2D array of
                          // size (256, 128, 6) uses indices 0 and 1 and gives (256, 128).
                          Words words{size, size};
                          for (std::uint32_t i = 0; i < n; ++i) words.push_back(i);
                          return op(s, Op::VectorShuffle, type_of(s, handle), words);
                        },
                        [&](ImageQueryNumLevels) { return op(s, Op::ImageQueryLevels, u32, {image}); },
                        [&](ImageQueryNumLayers) {
                          const std::uint32_t size = size_query(std::nullopt);
                          // The last component is the layer count only for arrayed images, so the
                          // query must be made on one.
                          return op(s, Op::CompositeExtract, u32, {size, total - 1});
                        },
                        [&](ImageQueryNumSamples) { return op(s, Op::ImageQuerySamples, u32, {image}); },
                    },
                    e.query);
}

}  // namespace platform::shader::spirv::detail
