#include "kelvra_asset/io/descriptor_budget.hpp"

#include "platform/base/never_destroyed.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <list>
#include <mutex>

namespace kelvra_asset::io::file {

namespace descriptor_detail {

// The turns of one holder, and how many of its opens wait in a queue; under the budget's lock.
struct Holder {
  std::size_t held = 0;
  std::size_t waiting = 0;
};

// A turn that waits: in its queue until a turn is handed to it.
struct Waiter {
  Waiter(std::shared_ptr<Holder> h, bool n) noexcept : holder(std::move(h)), nested(n) {}
  std::shared_ptr<Holder> holder;
  // Asked for by a holder of a turn: in the nested opens' queue.
  bool nested;
  kelvra_tasks::Waker waker;
  bool queued = false;
  bool granted = false;
  // A retry after the system's limit: handed a turn only once the count of closes passes this.
  std::optional<std::uint64_t> after_close;
  // How the turn was handed over.
  DescriptorTaken taken;
  std::list<Waiter*>::iterator at;
};

class Budget {
 public:
  explicit Budget(DescriptorBudget::BoundReader read_bound) noexcept : read_bound_(read_bound) {}

  // A turn at once (`taken` tells when), when nobody waits before it and one is free; else it
  // joins its queue. The bound is read first when it never was, and again before the turn waits.
  bool take_or_queue(const std::shared_ptr<Holder>& holder, std::unique_ptr<Waiter>& slot,
                     kelvra_tasks::Context& cx, DescriptorTaken& taken) {
    const bool waits = [&] {
      std::lock_guard lock(mutex_);
      taken = DescriptorTaken{closes_, false};
      return limit_bound_ == 0 || !try_take_now(holder);
    }();
    if (!waits) return true;
    const std::size_t fresh = read_bound_();
    bool more = false;
    {
      std::lock_guard lock(mutex_);
      more = set_limit_bound(fresh);
      taken = DescriptorTaken{closes_, false};
      if (try_take_now(holder)) return true;
      slot = std::make_unique<Waiter>(holder, is_nested(holder));
      slot->waker = cx.waker();
      enqueue(*slot, false);
      // The bound grew, or every turn is held by waiters: the queue must move now.
      more = more || held_ == held_by_waiting_;
    }
    if (more) hand_out();
    return false;
  }

  // Whether a turn was handed to `waiter` (which then leaves the budget's hands); else keeps the
  // waker to wake.
  bool taken_by(Waiter& waiter, kelvra_tasks::Context& cx, DescriptorTaken& taken) {
    std::lock_guard lock(mutex_);
    if (waiter.granted) {
      waiter.granted = false;
      taken = waiter.taken;
      return true;
    }
    if (!waiter.waker.will_wake(cx.waker())) waiter.waker = cx.waker();
    return false;
  }

  // A waiter dropped: out of its queue, and a turn handed to it ends, going on to the next.
  void leave(Waiter& waiter) noexcept {
    {
      std::lock_guard lock(mutex_);
      if (waiter.queued) {
        dequeue(waiter);
      } else if (waiter.granted) {
        waiter.granted = false;
        untake(waiter.holder.get());
      }
    }
    // A waiter that left may have held the front of its queue.
    hand_out();
  }

  // A descriptor closed: retries after the system's limit wait for this.
  void release(Holder* holder) noexcept {
    {
      std::lock_guard lock(mutex_);
      untake(holder);
      ++closes_;
    }
    hand_out();
  }

  // See `DescriptorPermit::give_back_at_the_limit`.
  std::unique_ptr<Waiter> give_back_at_the_limit(const std::shared_ptr<Holder>& holder,
                                                 DescriptorTaken taken) {
    {
      std::lock_guard lock(mutex_);
      untake(holder.get());
    }
    // The limit may have been lowered: read it again (a system call, on this path only).
    const std::size_t fresh = read_bound_();
    std::unique_ptr<Waiter> retry;
    {
      std::lock_guard lock(mutex_);
      set_limit_bound(fresh);
      // The system held what is held now: no more is handed out until opens succeed again.
      ceiling_ = std::max<std::size_t>(1, held_);
      ceiling_set_.store(ceiling_ < limit_bound_, std::memory_order_relaxed);
      // A descriptor closed since the turn was taken: the system may have room now, and the open
      // tries again at once. Else it waits for a close, when some other caller holds a turn: one
      // that is not waiting ends in time, and one that waits goes on past the bound when nothing
      // else can. With none, or when this turn was itself let past the bound, no close is to
      // come that it does not wait for, and it fails.
      const bool closed_since = closes_ != taken.closes;
      const std::size_t own = holder ? holder->held : 0;
      if (closed_since || (!taken.past_the_bound && held_ > own)) {
        retry = std::make_unique<Waiter>(holder, is_nested(holder));
        if (!closed_since) retry->after_close = closes_;
        enqueue(*retry, true);
      }
    }
    hand_out();
    return retry;
  }

  void opened() noexcept {
    if (!ceiling_set_.load(std::memory_order_relaxed)) return;
    {
      std::lock_guard lock(mutex_);
      if (ceiling_ == NO_CEILING) return;
      ceiling_ = NO_CEILING;
      ceiling_set_.store(false, std::memory_order_relaxed);
    }
    hand_out();
  }

  void refresh() {
    const std::size_t fresh = read_bound_();
    {
      std::lock_guard lock(mutex_);
      set_limit_bound(fresh);
    }
    hand_out();
  }

  DescriptorUsage usage() {
    std::lock_guard lock(mutex_);
    const std::size_t bound = in_force();
    return DescriptorUsage{limit_bound_, bound, bound - reserve(bound),
                           held_,        peak_, queues_[0].size() + queues_[1].size()};
  }

  void reset_peak() {
    std::lock_guard lock(mutex_);
    peak_ = held_;
  }

 private:
  static constexpr std::size_t NO_CEILING = std::numeric_limits<std::size_t>::max();

  // The turns kept for nested opens: an eighth of the bound, at least one, none under two.
  static std::size_t reserve(std::size_t bound) noexcept {
    return bound < 2 ? 0 : std::max<std::size_t>(1, bound / 8);
  }

  [[nodiscard]] std::size_t in_force() const noexcept { return std::min(limit_bound_, ceiling_); }

  [[nodiscard]] static bool is_nested(const std::shared_ptr<Holder>& holder) noexcept {
    return holder && holder->held > 0;
  }

  // True when the bound grew.
  bool set_limit_bound(std::size_t fresh) noexcept {
    fresh = std::max<std::size_t>(fresh, 1);
    const bool grew = fresh > limit_bound_;
    limit_bound_ = fresh;
    ceiling_set_.store(ceiling_ < limit_bound_, std::memory_order_relaxed);
    return grew;
  }

  [[nodiscard]] bool can_take(bool nested) const noexcept {
    const std::size_t bound = in_force();
    return nested ? held_ < bound : held_ + reserve(bound) < bound;
  }

  // A turn for a new caller, when no waiter of its queue (nor of the nested queue, for a first
  // open) is before it.
  bool try_take_now(const std::shared_ptr<Holder>& holder) noexcept {
    const bool nested = is_nested(holder);
    if (!queues_[1].empty() || (!nested && !queues_[0].empty()) || !can_take(nested)) return false;
    take(holder.get());
    return true;
  }

  void take(Holder* holder) noexcept {
    ++held_;
    peak_ = std::max(peak_, held_);
    if (holder == nullptr) return;
    ++holder->held;
    if (holder->waiting > 0) ++held_by_waiting_;
  }

  void untake(Holder* holder) noexcept {
    --held_;
    if (holder == nullptr) return;
    --holder->held;
    if (holder->waiting > 0) --held_by_waiting_;
  }

  void enqueue(Waiter& waiter, bool front) {
    auto& queue = queues_[waiter.nested ? 1 : 0];
    waiter.at = queue.insert(front ? queue.begin() : queue.end(), &waiter);
    waiter.queued = true;
    if (Holder* holder = waiter.holder.get(); holder != nullptr && holder->waiting++ == 0)
      held_by_waiting_ += holder->held;
  }

  void dequeue(Waiter& waiter) noexcept {
    queues_[waiter.nested ? 1 : 0].erase(waiter.at);
    waiter.queued = false;
    if (Holder* holder = waiter.holder.get(); holder != nullptr && --holder->waiting == 0)
      held_by_waiting_ -= holder->held;
  }

  kelvra_tasks::Waker grant(Waiter& waiter, bool past_the_bound = false) noexcept {
    dequeue(waiter);
    take(waiter.holder.get());
    waiter.granted = true;
    waiter.taken = DescriptorTaken{closes_, past_the_bound};
    return std::move(waiter.waker);
  }

  // Hands free turns to the waiters at the fronts of the queues, nested opens first, and wakes
  // them once the lock is let go: a few at a time, so that nothing is allocated to give turns
  // back. When none can be handed out and every turn held is held by a waiter, nothing is left to
  // end: the first waiter is let past the bound.
  void hand_out() noexcept {
    constexpr std::size_t BATCH = 16;
    for (;;) {
      std::array<kelvra_tasks::Waker, BATCH> woken;
      std::size_t count = 0;
      {
        std::lock_guard lock(mutex_);
        for (const bool nested : {true, false}) {
          auto& queue = queues_[nested ? 1 : 0];
          while (count < BATCH && !queue.empty()) {
            Waiter& front = *queue.front();
            if (front.after_close && closes_ <= *front.after_close) break;
            if (!can_take(nested)) break;
            woken[count++] = grant(front);
          }
        }
        if (count == 0 && held_ == held_by_waiting_) {
          auto& queue = queues_[1].empty() ? queues_[0] : queues_[1];
          if (!queue.empty()) woken[count++] = grant(*queue.front(), true);
        }
      }
      for (std::size_t i = 0; i < count; ++i) std::move(woken[i]).wake();
      if (count < BATCH) return;
    }
  }

  DescriptorBudget::BoundReader read_bound_;
  std::mutex mutex_;
  // From the limit; 0 until first read.
  std::size_t limit_bound_ = 0;
  // What the system held when it last refused an open, until an open succeeds again.
  std::size_t ceiling_ = NO_CEILING;
  std::atomic<bool> ceiling_set_{false};
  std::size_t held_ = 0;
  std::size_t peak_ = 0;
  // The turns of holders that have an open waiting in a queue.
  std::size_t held_by_waiting_ = 0;
  std::uint64_t closes_ = 0;
  // First opens, nested opens. The turns own their waiters, which leave the queue before they go.
  std::array<std::list<Waiter*>, 2> queues_;
};

}  // namespace descriptor_detail

namespace {

using descriptor_detail::Holder;
using descriptor_detail::Waiter;

constexpr std::size_t MAX_BOUND = 4096;

std::size_t bound_from_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return MAX_BOUND;
  const auto soft = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 30));
  const std::size_t left = std::max(soft / 4, std::min<std::size_t>(soft / 2, 64));
  return std::clamp<std::size_t>(soft - left, 2, MAX_BOUND);
}

constinit thread_local DescriptorHolder* current_holder = nullptr;

}  // namespace

// DescriptorHolder

DescriptorHolder::Scope::Scope(DescriptorHolder& holder) noexcept : previous_(current_holder) {
  current_holder = &holder;
}

DescriptorHolder::Scope::~Scope() { current_holder = previous_; }

std::shared_ptr<Holder> DescriptorHolder::current_count() {
  if (current_holder == nullptr) return nullptr;
  if (!current_holder->count_) current_holder->count_ = std::make_shared<Holder>();
  return current_holder->count_;
}

DescriptorHolder DescriptorHolder::current() {
  DescriptorHolder holder;
  holder.count_ = current_count();
  return holder;
}

// DescriptorBudget

DescriptorBudget::DescriptorBudget(BoundReader read_bound)
    : budget_(std::make_unique<descriptor_detail::Budget>(read_bound)) {}

DescriptorBudget::~DescriptorBudget() = default;

DescriptorBudget& DescriptorBudget::process() {
  // Permits may be given back by threads still running at exit.
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
  static platform::base::NeverDestroyed<DescriptorBudget> budget(&bound_from_limit);
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END
  return *budget;
}

DescriptorUsage DescriptorBudget::usage() { return budget_->usage(); }

void DescriptorBudget::reset_peak() { budget_->reset_peak(); }

void DescriptorBudget::refresh() { budget_->refresh(); }

void DescriptorBudget::open_succeeded() noexcept { budget_->opened(); }

// DescriptorPermit

DescriptorPermit::DescriptorPermit(DescriptorBudget& budget, std::shared_ptr<Holder> holder,
                                   DescriptorTaken taken) noexcept
    : budget_(&budget), holder_(std::move(holder)), taken_(taken) {}

DescriptorPermit::DescriptorPermit(DescriptorPermit&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      holder_(std::move(other.holder_)),
      taken_(other.taken_) {}

DescriptorPermit& DescriptorPermit::operator=(DescriptorPermit&& other) noexcept {
  if (this != &other) {
    reset();
    budget_ = std::exchange(other.budget_, nullptr);
    holder_ = std::move(other.holder_);
    taken_ = other.taken_;
  }
  return *this;
}

void DescriptorPermit::reset() noexcept {
  if (DescriptorBudget* budget = std::exchange(budget_, nullptr)) {
    budget->budget_->release(holder_.get());
    holder_.reset();
  }
}

std::optional<DescriptorTurn> DescriptorPermit::give_back_at_the_limit() {
  DescriptorBudget* budget = std::exchange(budget_, nullptr);
  if (budget == nullptr) return std::nullopt;
  std::shared_ptr<Holder> holder = std::move(holder_);
  std::unique_ptr<Waiter> retry = budget->budget_->give_back_at_the_limit(holder, taken_);
  if (!retry) return std::nullopt;
  DescriptorTurn turn(*budget);
  turn.polled_ = true;
  turn.holder_ = std::move(holder);
  turn.waiter_ = std::move(retry);
  return turn;
}

// DescriptorTurn

DescriptorTurn::DescriptorTurn() noexcept : budget_(&DescriptorBudget::process()) {}

DescriptorTurn::DescriptorTurn(DescriptorBudget& budget) noexcept : budget_(&budget) {}

DescriptorTurn::DescriptorTurn(DescriptorTurn&& other) noexcept
    : budget_(other.budget_),
      polled_(other.polled_),
      holder_(std::move(other.holder_)),
      waiter_(std::move(other.waiter_)) {}

DescriptorTurn& DescriptorTurn::operator=(DescriptorTurn&& other) noexcept {
  if (this != &other) {
    leave();
    budget_ = other.budget_;
    polled_ = other.polled_;
    holder_ = std::move(other.holder_);
    waiter_ = std::move(other.waiter_);
  }
  return *this;
}

DescriptorTurn::~DescriptorTurn() { leave(); }

void DescriptorTurn::leave() noexcept {
  if (std::unique_ptr<Waiter> waiter = std::move(waiter_)) budget_->budget_->leave(*waiter);
}

kelvra_tasks::Poll<DescriptorPermit> DescriptorTurn::poll(kelvra_tasks::Context& cx) {
  descriptor_detail::Budget& budget = *budget_->budget_;
  if (!waiter_) {
    // Most turns are free at once: a waiter is made only to be queued.
    if (!polled_) {
      polled_ = true;
      holder_ = DescriptorHolder::current_count();
    }
    DescriptorTaken taken;
    if (budget.take_or_queue(holder_, waiter_, cx, taken))
      return DescriptorPermit(*budget_, std::move(holder_), taken);
    return kelvra_tasks::PENDING;
  }
  DescriptorTaken taken;
  if (!budget.taken_by(*waiter_, cx, taken)) return kelvra_tasks::PENDING;
  waiter_.reset();
  return DescriptorPermit(*budget_, std::move(holder_), taken);
}

DescriptorUsage descriptor_usage() { return DescriptorBudget::process().usage(); }

void reset_descriptor_peak() { DescriptorBudget::process().reset_peak(); }

void refresh_descriptor_bound() { DescriptorBudget::process().refresh(); }

}  // namespace kelvra_asset::io::file
