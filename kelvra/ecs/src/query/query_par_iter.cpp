/*
 * Splits the storages of a parallel query into batches, limits the number of threads to what the
 * work is worth, and supplies the clock reading for timing it. Storages smaller than the batch
 * size are gathered into groups, while larger ones are cut into row ranges.
 */
#include "kelvra_ecs/query/query_par_iter.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvra_ecs {

ParIterPlan plan_par_iter(std::span<const std::uint32_t> counts, std::size_t threads) {
  ParIterPlan plan;
  if (threads <= 1) {
    plan.sequential = true;
    return plan;
  }
  // 64-bit arithmetic throughout: a count near 2^32 must not wrap.
  const std::uint64_t largest = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
  // Division rounding up: counts {10, 3, 0, 4} on 4 threads give (10 + 3) / 4 = 3, so the 10 rows
  // become 0-3, 3-6, 6-9 and 9-10. The floor of 1 matters only when there are no rows.
  const std::uint64_t batch = std::max<std::uint64_t>(1, (largest + threads - 1) / threads);
  plan.batch_size = static_cast<std::uint32_t>(batch);

  std::uint32_t group_begin = 0;
  std::uint64_t pending = 0;
  // A group is a half-open range of indices into plan.grouped, not of storage positions.
  const auto close_group = [&] {
    const auto group_end = static_cast<std::uint32_t>(plan.grouped.size());
    plan.batches.push_back(ParIterBatch::storages(group_begin, group_end));
    group_begin = group_end;
    pending = 0;
  };
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const std::uint64_t count = counts[i];
    if (count == 0) continue;
    const auto position = static_cast<std::uint32_t>(i);
    if (count < batch) {
      plan.grouped.push_back(position);
      pending += count;
      if (pending >= batch || plan.grouped.size() - group_begin == PAR_ITER_MAX_GROUP) close_group();
      continue;
    }
    // A large storage leaves the open group alone. It adds nothing to plan.grouped, so that group
    // stays contiguous and can go on growing.
    for (std::uint64_t begin = 0; begin < count; begin += batch) {
      plan.batches.push_back(ParIterBatch::rows(position, static_cast<std::uint32_t>(begin),
                                                static_cast<std::uint32_t>(std::min(begin + batch, count))));
    }
  }
  // The last group may have reached neither limit.
  if (plan.grouped.size() > group_begin) close_group();
  return plan;
}

std::size_t par_iter_threads(std::uint64_t entities, std::uint32_t picos_per_entity, std::size_t threads,
                             std::size_t cpus) noexcept {
  // A cost of 0 means unmeasured, so the thread count is returned as given, without the cap by
  // cpus.
  if (picos_per_entity == 0 || threads <= 1) return threads;
  threads = std::max<std::size_t>(1, std::min(threads, cpus));
  // In floating point: the product of two 32-bit-sized factors may not fit.
  const double tasks = static_cast<double>(entities) * static_cast<double>(picos_per_entity) /
                       (static_cast<double>(PAR_ITER_TASK_NANOS) * 1000.0);
  // Comparing before the cast keeps an oversized double from being converted to an integer.
  if (tasks >= static_cast<double>(threads)) return threads;
  return tasks < 1.0 ? 1 : static_cast<std::size_t>(tasks);
}

std::uint64_t par_iter_clock() noexcept {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace kelvra_ecs
