#include "kelvra_asset/io/descriptor_budget.hpp"

#include "platform/base/never_destroyed.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <list>
#include <mutex>

namespace kelvra_asset::io::file {

namespace descriptor_detail {
// A turn that waits: in its use's queue until a turn is handed to it.
struct Waiter {
  explicit Waiter(DescriptorUse u) noexcept : use(u) {}
  DescriptorUse use;
  kelvra_tasks::Waker waker;
  bool queued = false;
  bool granted = false;
  // A retry after the system's limit: handed a turn only once the count of ends passes this.
  std::optional<std::uint64_t> after_end;
  std::list<Waiter*>::iterator at;
};
}  // namespace descriptor_detail

namespace {

using descriptor_detail::Waiter;

constexpr std::size_t MAX_BOUND = 4096;

std::size_t bound_from_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return MAX_BOUND;
  const auto soft = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 30));
  const std::size_t left = std::max(soft / 4, std::min<std::size_t>(soft / 2, 64));
  return std::clamp<std::size_t>(soft - left, 2, MAX_BOUND);
}

// The turns kept for meta files: an eighth of the bound, at least one.
std::size_t asset_bound_of(std::size_t bound) { return bound - std::max<std::size_t>(1, bound / 8); }

std::size_t index_of(DescriptorUse use) { return use == DescriptorUse::Asset ? 0 : 1; }

class Budget {
 public:
  static Budget& get() {
    // Permits may be given back by threads still running at exit.
    PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
    static platform::base::NeverDestroyed<Budget> budget;
    PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END
    return *budget;
  }

  Budget() : bound_(bound_from_limit()), asset_bound_(asset_bound_of(bound_)) {}

  // A turn at once, when nobody waits before it and one is free; else it joins the queue.
  bool take_or_queue(DescriptorUse use, std::unique_ptr<Waiter>& slot, kelvra_tasks::Context& cx) {
    std::lock_guard lock(mutex_);
    auto& queue = queues_[index_of(use)];
    if (queue.empty() && can_take(use)) {
      take(use);
      return true;
    }
    slot = std::make_unique<Waiter>(use);
    slot->waker = cx.waker();
    slot->queued = true;
    slot->at = queue.insert(queue.end(), slot.get());
    return false;
  }

  // Whether a turn was handed to `waiter` (which then leaves the budget's hands); else keeps the
  // waker to wake.
  bool taken_by(Waiter& waiter, kelvra_tasks::Context& cx) {
    std::lock_guard lock(mutex_);
    if (waiter.granted) {
      waiter.granted = false;
      return true;
    }
    if (!waiter.waker.will_wake(cx.waker())) waiter.waker = cx.waker();
    return false;
  }

  // A waiter dropped: out of the queue, and a turn handed to it goes on to the next.
  void leave(Waiter& waiter) noexcept {
    {
      std::lock_guard lock(mutex_);
      if (waiter.queued) {
        queues_[index_of(waiter.use)].erase(waiter.at);
        waiter.queued = false;
      } else if (waiter.granted) {
        waiter.granted = false;
        untake(waiter.use);
      }
    }
    // A waiter that left may have held the front of its queue.
    hand_out();
  }

  void release(DescriptorUse use) noexcept {
    {
      std::lock_guard lock(mutex_);
      untake(use);
      ++ends_;
    }
    hand_out();
  }

  // See `DescriptorPermit::give_back_at_the_limit`.
  std::unique_ptr<Waiter> give_back_at_the_limit(DescriptorUse use) {
    std::unique_ptr<Waiter> retry;
    {
      std::lock_guard lock(mutex_);
      untake(use);
      // A meta file waits only for other meta files, which end whatever else waits: the asset
      // loads that hold the rest may be waiting for this very meta file.
      const std::size_t others = use == DescriptorUse::Asset ? held_ : held_ - assets_;
      if (others > 0) {
        if (use == DescriptorUse::Asset) asset_bound_ = std::max<std::size_t>(1, assets_);
        retry = std::make_unique<Waiter>(use);
        retry->after_end = ends_;
        retry->queued = true;
        auto& queue = queues_[index_of(use)];
        retry->at = queue.insert(queue.begin(), retry.get());
      }
    }
    hand_out();
    return retry;
  }

  void refresh() {
    {
      std::lock_guard lock(mutex_);
      bound_ = bound_from_limit();
      asset_bound_ = asset_bound_of(bound_);
    }
    hand_out();
  }

  DescriptorUsage usage() {
    std::lock_guard lock(mutex_);
    return DescriptorUsage{bound_, asset_bound_, held_, peak_, queues_[0].size() + queues_[1].size()};
  }

  void reset_peak() {
    std::lock_guard lock(mutex_);
    peak_ = held_;
  }

 private:

  [[nodiscard]] bool can_take(DescriptorUse use) const noexcept {
    if (held_ >= bound_) return false;
    return use == DescriptorUse::Meta || assets_ < asset_bound_;
  }

  void take(DescriptorUse use) noexcept {
    ++held_;
    if (use == DescriptorUse::Asset) ++assets_;
    peak_ = std::max(peak_, held_);
  }

  void untake(DescriptorUse use) noexcept {
    --held_;
    if (use == DescriptorUse::Asset) --assets_;
  }

  // Hands free turns to the waiters at the fronts of the queues, meta files first, and wakes them
  // once the lock is let go: a few at a time, so that nothing is allocated to give turns back.
  void hand_out() noexcept {
    constexpr std::size_t BATCH = 16;
    for (;;) {
      std::array<kelvra_tasks::Waker, BATCH> woken;
      std::size_t count = 0;
      {
        std::lock_guard lock(mutex_);
        for (auto* queue : {&queues_[1], &queues_[0]}) {
          while (count < BATCH && !queue->empty()) {
            Waiter& front = *queue->front();
            if (front.after_end && ends_ <= *front.after_end) break;
            if (!can_take(front.use)) break;
            take(front.use);
            front.granted = true;
            front.queued = false;
            woken[count++] = std::move(front.waker);
            queue->pop_front();
          }
        }
      }
      for (std::size_t i = 0; i < count; ++i) std::move(woken[i]).wake();
      if (count < BATCH) return;
    }
  }

  std::mutex mutex_;
  std::size_t bound_;
  std::size_t asset_bound_;
  std::size_t held_ = 0;
  std::size_t assets_ = 0;
  std::size_t peak_ = 0;
  std::uint64_t ends_ = 0;
  // The turns own their waiters, which leave the queue before they go.
  std::array<std::list<Waiter*>, 2> queues_;
};

}  // namespace

DescriptorPermit& DescriptorPermit::operator=(DescriptorPermit&& other) noexcept {
  if (this != &other) {
    reset();
    use_ = other.use_;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void DescriptorPermit::reset() noexcept {
  if (std::exchange(held_, false)) Budget::get().release(use_);
}

std::optional<DescriptorTurn> DescriptorPermit::give_back_at_the_limit() {
  if (!std::exchange(held_, false)) return std::nullopt;
  std::unique_ptr<Waiter> retry = Budget::get().give_back_at_the_limit(use_);
  if (!retry) return std::nullopt;
  DescriptorTurn turn(use_);
  turn.waiter_ = std::move(retry);
  return turn;
}

DescriptorTurn::DescriptorTurn(DescriptorUse use) noexcept : use_(use) {}

DescriptorTurn::DescriptorTurn(DescriptorTurn&& other) noexcept : use_(other.use_), waiter_(std::move(other.waiter_)) {}

DescriptorTurn& DescriptorTurn::operator=(DescriptorTurn&& other) noexcept {
  if (this != &other) {
    leave();
    use_ = other.use_;
    waiter_ = std::move(other.waiter_);
  }
  return *this;
}

DescriptorTurn::~DescriptorTurn() { leave(); }

void DescriptorTurn::leave() noexcept {
  if (std::unique_ptr<Waiter> waiter = std::move(waiter_)) Budget::get().leave(*waiter);
}

kelvra_tasks::Poll<DescriptorPermit> DescriptorTurn::poll(kelvra_tasks::Context& cx) {
  Budget& budget = Budget::get();
  if (!waiter_) {
    // Most turns are free at once: a waiter is made only to be queued.
    if (budget.take_or_queue(use_, waiter_, cx)) return DescriptorPermit(use_);
    return kelvra_tasks::PENDING;
  }
  if (!budget.taken_by(*waiter_, cx)) return kelvra_tasks::PENDING;
  waiter_.reset();
  return DescriptorPermit(use_);
}

DescriptorUsage descriptor_usage() { return Budget::get().usage(); }

void reset_descriptor_peak() { Budget::get().reset_peak(); }

void refresh_descriptor_bound() { Budget::get().refresh(); }

}  // namespace kelvra_asset::io::file
