// Samplers and query sets: the checks of their descriptors against the device's features.

#include <fmt/format.h>

#include "core.hpp"

namespace platform::gpu {

namespace {

// The most queries one set may hold.
constexpr std::uint32_t MAX_QUERIES_PER_SET = 4096;

// Gives the text of the first rule broken, or nullopt when the descriptor passes. The numeric
// ranges come before the device features, so a descriptor with both kinds of problem is refused
// for its numbers.
std::optional<std::string> sampler_descriptor_problem(const detail::DeviceState& device,
                                                      const SamplerDescriptor& d) {
  // Written so that NaN clamps fail too.
  if (!(d.lod_min_clamp >= 0.0F)) return fmt::format("lod_min_clamp {} is below 0", d.lod_min_clamp);
  // Equal clamps pass: 0 and 0 keep sampling on one level, while a minimum of 2 with a maximum of
  // 1 fails.
  if (!(d.lod_max_clamp >= d.lod_min_clamp)) {
    return fmt::format("lod_max_clamp {} is below lod_min_clamp {}", d.lod_max_clamp, d.lod_min_clamp);
  }
  // 1 is the value for no anisotropy, so 0 is refused rather than read as off.
  if (d.anisotropy_clamp < 1 || d.anisotropy_clamp > 16) {
    return fmt::format("anisotropy_clamp {} is outside 1..=16", d.anisotropy_clamp);
  }
  // At 1 the filters may be mixed freely; at 4 a single Nearest among the three is enough to fail.
  if (d.anisotropy_clamp > 1 && (d.mag_filter != FilterMode::Linear || d.min_filter != FilterMode::Linear ||
                                 d.mipmap_filter != FilterMode::Linear)) {
    return fmt::format("anisotropy_clamp {} needs Linear mag, min and mipmap filters", d.anisotropy_clamp);
  }
  // One axis in border mode is enough to make the feature checks below apply.
  const bool border = d.address_mode_u == AddressMode::ClampToBorder ||
                      d.address_mode_v == AddressMode::ClampToBorder ||
                      d.address_mode_w == AddressMode::ClampToBorder;
  if (border && !contains(device.features.native, FeaturesNative::ADDRESS_MODE_CLAMP_TO_BORDER)) {
    return "the address mode ClampToBorder needs the feature ADDRESS_MODE_CLAMP_TO_BORDER";
  }
  // The colour counts only when an axis uses the border, so Zero with other address modes needs no
  // feature. With a border axis, Zero needs both features, as the check above has already run.
  if (border && d.border_color == SamplerBorderColor::Zero &&
      !contains(device.features.native, FeaturesNative::ADDRESS_MODE_CLAMP_TO_ZERO)) {
    return "the border colour Zero needs the feature ADDRESS_MODE_CLAMP_TO_ZERO";
  }
  return std::nullopt;
}

std::optional<std::string> query_set_descriptor_problem(const detail::DeviceState& device,
                                                        const QuerySetDescriptor& d) {
  // 1 and 4096 pass; 0 and 4097 fail.
  if (d.count == 0 || d.count > MAX_QUERIES_PER_SET) {
    return fmt::format("the count {} is outside 1..={}", d.count, MAX_QUERIES_PER_SET);
  }
  // The statistics are looked at only for PipelineStatistics; bits set on another kind of set are
  // ignored.
  switch (d.kind) {
    case QueryKind::Occlusion:
      break;
    case QueryKind::Timestamp:
      if (!contains(device.features.webgpu, FeaturesWebGpu::TIMESTAMP_QUERY)) {
        return "timestamp queries need the feature TIMESTAMP_QUERY";
      }
      break;
    case QueryKind::PipelineStatistics:
      if (!contains(device.features.native, FeaturesNative::PIPELINE_STATISTICS_QUERY)) {
        return "pipeline statistics queries need the feature PIPELINE_STATISTICS_QUERY";
      }
      if (empty(d.statistics)) return "a pipeline statistics query set needs at least one statistic";
      // Masking off the known bits leaves only unknown ones, and one is enough to fail. The
      // message prints the whole value, known bits included.
      if (!empty(d.statistics & ~PipelineStatisticsTypes::ALL)) {
        return fmt::format("the statistics have unknown bits {:#x}", static_cast<unsigned>(d.statistics));
      }
      break;
    // Reached when a number outside the enumerators was cast to QueryKind.
    default:
      return fmt::format("the query kind {} is unknown", static_cast<unsigned>(d.kind));
  }
  return std::nullopt;
}

}  // namespace

Sampler Device::create_sampler(const SamplerDescriptor& descriptor) const {
  auto& device = *state_;
  auto sampler = std::make_shared<detail::SamplerState>();
  sampler->label = descriptor.label.value_or("");
  sampler->device = state_;
  sampler->descriptor = descriptor;
  // Label and device are filled in before this check, since a refused sampler is still returned as
  // a handle to the same state, with the problem passed to detail::fail.
  if (auto problem = sampler_descriptor_problem(device, descriptor)) {
    detail::fail(*sampler, device, "create_sampler", "Sampler", *problem);
    return Sampler(std::move(sampler));
  }
  detail::create_raw(*sampler, device, &detail::BackendDevice::create_sampler);
  return Sampler(std::move(sampler));
}

QuerySet Device::create_query_set(const QuerySetDescriptor& descriptor) const {
  auto& device = *state_;
  auto set = std::make_shared<detail::QuerySetState>();
  set->label = descriptor.label.value_or("");
  set->device = state_;
  // Stored before the check, so a refused set still reports the count and kind that were asked
  // for.
  set->descriptor = descriptor;
  if (auto problem = query_set_descriptor_problem(device, descriptor)) {
    detail::fail(*set, device, "create_query_set", "QuerySet", *problem);
    return QuerySet(std::move(set));
  }
  detail::create_raw(*set, device, &detail::BackendDevice::create_query_set);
  return QuerySet(std::move(set));
}

Made<Sampler> Device::try_create_sampler(const SamplerDescriptor& descriptor) const {
  return detail::made_or_reason<Sampler>([&] { return create_sampler(descriptor); });
}

// Both getters read the stored descriptor without asking the back end or taking a lock; the set
// must hold a state.
std::uint32_t QuerySet::count() const noexcept { return state_->descriptor.count; }
QueryKind QuerySet::kind() const noexcept { return state_->descriptor.kind; }

}  // namespace platform::gpu
