#include "kelvra_asset/io/descriptor_budget.hpp"

#include "platform/base/never_destroyed.hpp"
#include "platform/log/log.hpp"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

namespace kelvra_asset::io::file {

namespace descriptor_detail {

// The turns of one holder, and how many of its opens wait in a queue; under the budget's lock.
struct Holder {
  explicit Holder(std::uint64_t a) noexcept : age(a) {}
  std::size_t held = 0;
  std::size_t waiting = 0;
  // The order loads were made in: the youngest is told to start again first.
  std::uint64_t age;
  // Set (under the budget's lock) once the load is told to start again; read by the load.
  std::atomic<bool> start_again{false};
};

// A turn that waits: in its queue until a turn is handed to it, or it is refused.
struct Waiter {
  Waiter(std::shared_ptr<Holder> h, bool n) noexcept : holder(std::move(h)), nested(n) {}
  std::shared_ptr<Holder> holder;
  // Asked for by a holder of a turn: in the nested opens' queue.
  bool nested;
  kelvra_tasks::Waker waker;
  bool queued = false;
  bool granted = false;
  DescriptorRefusal refusal = DescriptorRefusal::None;
  // How the turn was handed over.
  DescriptorTaken taken;
  // Its neighbours in its queue, while queued.
  Waiter* before = nullptr;
  Waiter* after = nullptr;
};

// The waiters of one queue, in order, linked through themselves: queuing allocates nothing.
class WaitQueue {
 public:
  [[nodiscard]] bool empty() const noexcept { return first_ == nullptr; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] Waiter& front() const noexcept { return *first_; }
  [[nodiscard]] Waiter* first() const noexcept { return first_; }

  void push(Waiter& waiter, bool at_front) noexcept {
    if (at_front) {
      waiter.before = nullptr;
      waiter.after = first_;
      (first_ != nullptr ? first_->before : last_) = &waiter;
      first_ = &waiter;
    } else {
      waiter.after = nullptr;
      waiter.before = last_;
      (last_ != nullptr ? last_->after : first_) = &waiter;
      last_ = &waiter;
    }
    ++size_;
  }

  void erase(Waiter& waiter) noexcept {
    (waiter.before != nullptr ? waiter.before->after : first_) = waiter.after;
    (waiter.after != nullptr ? waiter.after->before : last_) = waiter.before;
    waiter.before = waiter.after = nullptr;
    --size_;
  }

 private:
  Waiter* first_ = nullptr;
  Waiter* last_ = nullptr;
  std::size_t size_ = 0;
};

// What a first poll of a turn came to.
enum class Asked : std::uint8_t { Taken, Queued, Refused };

class Budget {
 public:
  using Clock = DescriptorTimer::Clock;
  // The first delay of the tries made on the budget's own while the system refuses opens, and the
  // longest it grows to; the look again at loads that seem stuck on each other.
  static constexpr Clock::duration FIRST_DELAY = std::chrono::milliseconds(1);
  static constexpr Clock::duration LONGEST_DELAY = std::chrono::milliseconds(64);
  static constexpr Clock::duration STUCK_DELAY = std::chrono::milliseconds(2);
  // How long the system may refuse every open before the open that meets it fails.
  static constexpr Clock::duration GIVE_UP = std::chrono::seconds(60);

  Budget(DescriptorBudget& owner, DescriptorBudget::BoundReader read_bound, DescriptorTimer& timer)
      : owner_(owner), read_bound_(read_bound), timer_(timer) {
    // The timer is first asked here, not at the system's limit: a sanitizer's first check of a
    // call through its table may itself open a file.
    static_cast<void>(timer_.now());
  }

  // A turn at once (`taken` tells when), when nobody waits before it and one is free; else it
  // joins its queue, or is refused when its load was told to start again. The bound is read first
  // when it never was, and again before the turn waits.
  Asked take_or_queue(const std::shared_ptr<Holder>& holder, std::unique_ptr<Waiter>& slot,
                      kelvra_tasks::Context& cx, DescriptorTaken& taken) {
    if (holder && holder->start_again.load(std::memory_order_relaxed)) return Asked::Refused;
    const bool waits = [&] {
      std::lock_guard lock(mutex_);
      taken = DescriptorTaken{closes_};
      return limit_bound_ == 0 || !try_take_now(holder);
    }();
    if (!waits) return Asked::Taken;
    const std::size_t fresh = read_bound_();
    bool grew = false;
    {
      std::lock_guard lock(mutex_);
      grew = set_limit_bound(fresh);
      taken = DescriptorTaken{closes_};
      if (try_take_now(holder)) return Asked::Taken;
      slot = std::make_unique<Waiter>(holder, is_nested(holder));
      slot->waker = cx.waker();
      enqueue(*slot, false);
      // A waiter more may leave the loads stuck on each other.
      if (!grew) arm_if_needed();
    }
    // The bound grew: the queue may move now.
    if (grew) hand_out();
    return Asked::Queued;
  }

  // Whether a turn was handed to `waiter` (which then leaves the budget's hands), or it was
  // refused; else keeps the waker to wake.
  Asked taken_by(Waiter& waiter, kelvra_tasks::Context& cx, DescriptorTaken& taken) {
    std::lock_guard lock(mutex_);
    if (waiter.granted) {
      waiter.granted = false;
      taken = waiter.taken;
      return Asked::Taken;
    }
    if (waiter.refusal != DescriptorRefusal::None) return Asked::Refused;
    if (!waiter.waker.will_wake(cx.waker())) waiter.waker = cx.waker();
    return Asked::Queued;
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
      } else {
        return;
      }
    }
    // A waiter that left may have held the front of its queue.
    hand_out();
  }

  // A descriptor closed.
  void release(Holder* holder) noexcept {
    {
      std::lock_guard lock(mutex_);
      untake(holder);
      ++closes_;
      if (queues_[0].empty() && queues_[1].empty()) return;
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
    const Clock::time_point now = timer_.now();
    std::unique_ptr<Waiter> retry;
    bool first = false;
    std::size_t ours = 0;
    {
      std::lock_guard lock(mutex_);
      set_limit_bound(fresh);
      // The system held what is held now, and had no room for one more: no more is handed out
      // until an open succeeds again. A descriptor of ours closed since the turn was taken: the
      // system may have room for one now.
      const bool closed_since = closes_ != taken.closes;
      first = ceiling_ == NO_CEILING;
      ceiling_ = std::max<std::size_t>(1, held_ + (closed_since ? 1 : 0));
      ceiling_set_.store(ceiling_ < limit_bound_, std::memory_order_relaxed);
      delay_ = first ? FIRST_DELAY : std::min<Clock::duration>(delay_ * 2, LONGEST_DELAY);
      ours = held_;
      if (!refusing_since_) refusing_since_ = now;
      // It tries again when a descriptor of ours closed since, or when others of ours are held
      // (a load's, or one outside any load), which may close; both are waited for with the tries
      // on the budget's own. Else the limit leaves nothing but what this load holds itself, and
      // it fails; as it does once the system has refused every open for a whole minute.
      const std::size_t own = holder ? holder->held : 0;
      if ((closed_since || held_ > own) && now - *refusing_since_ < GIVE_UP) {
        retry = std::make_unique<Waiter>(holder, is_nested(holder));
        enqueue(*retry, true);
      }
    }
    if (first) {
      platform::log::warn("kelvra_asset::io::file",
                          "Opens of asset files wait at the system's limit of open files ({} of ours open)",
                          ours);
    }
    hand_out();
    return retry;
  }

  void opened() noexcept {
    if (!ceiling_set_.load(std::memory_order_relaxed)) return;
    {
      std::lock_guard lock(mutex_);
      if (ceiling_ == NO_CEILING) return;
      lift_ceiling();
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

  // The delay passed: one more open is let through a cap, and loads that stay stuck on each other
  // are set going again.
  void tick() {
    const std::size_t fresh = read_bound_();
    kelvra_tasks::Waker probe;
    {
      std::lock_guard lock(mutex_);
      armed_ = false;
      set_limit_bound(fresh);
      if (ceiling_ != NO_CEILING && !(queues_[0].empty() && queues_[1].empty())) {
        ceiling_ = std::min(limit_bound_, std::max(ceiling_, held_ + 1));
        ceiling_set_.store(ceiling_ < limit_bound_, std::memory_order_relaxed);
        // The one more open goes to the first waiter, nested first, even into the nested opens'
        // reserve: it asks whether the system has room again.
        if (held_ < ceiling_) probe = grant(queues_[1].empty() ? queues_[0].front() : queues_[1].front());
      }
    }
    std::move(probe).wake();
    hand_out();
    std::vector<kelvra_tasks::Waker> woken;
    {
      std::lock_guard lock(mutex_);
      if (stuck_since_ && *stuck_since_ == closes_ && stuck() && !grantable()) {
        // Nothing was set going (a load alone, waiting for turns outside any load to end): look
        // again later and later.
        stuck_delay_ =
            unstick(woken) ? STUCK_DELAY : std::min<Clock::duration>(stuck_delay_ * 2, LONGEST_DELAY);
      } else {
        stuck_delay_ = STUCK_DELAY;
      }
      if (stuck()) {
        stuck_since_ = closes_;
      } else {
        stuck_since_.reset();
      }
    }
    for (kelvra_tasks::Waker& waker : woken) std::move(waker).wake();
    hand_out();
  }

  DescriptorUsage usage() {
    std::lock_guard lock(mutex_);
    const std::size_t bound = in_force();
    return DescriptorUsage{limit_bound_,  bound, bound - reserve(bound),
                           held_,         peak_, queues_[0].size() + queues_[1].size(),
                           started_again_};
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

  void lift_ceiling() noexcept {
    ceiling_ = NO_CEILING;
    ceiling_set_.store(false, std::memory_order_relaxed);
    refusing_since_.reset();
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
    if (holder == nullptr) {
      ++held_outside_;
      return;
    }
    ++holder->held;
    if (holder->waiting > 0) ++held_by_waiting_;
  }

  void untake(Holder* holder) noexcept {
    --held_;
    if (holder == nullptr) {
      --held_outside_;
      return;
    }
    --holder->held;
    if (holder->waiting > 0) --held_by_waiting_;
  }

  void enqueue(Waiter& waiter, bool front) {
    queues_[waiter.nested ? 1 : 0].push(waiter, front);
    waiter.queued = true;
    if (Holder* holder = waiter.holder.get(); holder != nullptr && holder->waiting++ == 0)
      held_by_waiting_ += holder->held;
  }

  void dequeue(Waiter& waiter) noexcept {
    queues_[waiter.nested ? 1 : 0].erase(waiter);
    waiter.queued = false;
    if (Holder* holder = waiter.holder.get(); holder != nullptr && --holder->waiting == 0)
      held_by_waiting_ -= holder->held;
  }

  kelvra_tasks::Waker grant(Waiter& waiter) noexcept {
    dequeue(waiter);
    take(waiter.holder.get());
    waiter.granted = true;
    waiter.taken = DescriptorTaken{closes_};
    return std::move(waiter.waker);
  }

  // Whether the front of a queue can be handed a turn now.
  [[nodiscard]] bool grantable() const noexcept {
    return (!queues_[1].empty() && can_take(true)) || (!queues_[0].empty() && can_take(false));
  }

  // Opens wait, and every turn held is held by loads that wait themselves, or outside any load:
  // none of the loads' turns is sure to end.
  [[nodiscard]] bool stuck() const noexcept {
    return !(queues_[0].empty() && queues_[1].empty()) && held_ > 0 &&
           held_ == held_by_waiting_ + held_outside_;
  }

  // The loads stuck on each other: the youngest of those that hold turns and wait is told to start
  // again; one that holds every turn of the bound itself fails its waiting opens.
  // False when none was.
  bool unstick(std::vector<kelvra_tasks::Waker>& woken) {
    Holder* youngest = nullptr;
    bool several = false;
    for (const WaitQueue& queue : queues_) {
      for (const Waiter* waiter = queue.first(); waiter != nullptr; waiter = waiter->after) {
        Holder* holder = waiter->holder.get();
        if (holder == nullptr || holder->held == 0) continue;
        if (youngest != nullptr && youngest != holder) several = true;
        if (youngest == nullptr || holder->age > youngest->age) youngest = holder;
      }
    }
    if (youngest == nullptr) return false;
    DescriptorRefusal refusal = DescriptorRefusal::StartAgain;
    if (!several) {
      // Alone: the others' turns may end yet, as may a cap of the system's limit.
      if (youngest->held != held_ || in_force() < limit_bound_) return false;
      refusal = DescriptorRefusal::OverTheLimit;
    } else {
      youngest->start_again.store(true, std::memory_order_relaxed);
      ++started_again_;
    }
    for (const WaitQueue& queue : queues_) {
      for (Waiter* next = queue.first(); next != nullptr;) {
        Waiter& waiter = *next;
        next = waiter.after;
        if (waiter.holder.get() != youngest) continue;
        dequeue(waiter);
        waiter.refusal = refusal;
        woken.push_back(std::move(waiter.waker));
      }
    }
    return true;
  }

  // Hands free turns to the waiters at the fronts of the queues, nested opens first, and wakes
  // them once the lock is let go: a few at a time, so that nothing is allocated to give turns
  // back. When none can be handed out, the timer is asked to look again: after a delay for a cap
  // of the system's limit, after a short one for loads that seem stuck on each other.
  void hand_out() noexcept {
    constexpr std::size_t BATCH = 16;
    for (;;) {
      std::array<kelvra_tasks::Waker, BATCH> woken;
      std::size_t count = 0;
      {
        std::lock_guard lock(mutex_);
        for (const bool nested : {true, false}) {
          auto& queue = queues_[nested ? 1 : 0];
          while (count < BATCH && !queue.empty() && can_take(nested)) woken[count++] = grant(queue.front());
        }
        if (count < BATCH) arm_if_needed();
      }
      for (std::size_t i = 0; i < count; ++i) std::move(woken[i]).wake();
      if (count < BATCH) return;
    }
  }

  void arm_if_needed() noexcept {
    if (queues_[0].empty() && queues_[1].empty()) return;
    const bool capped = ceiling_ != NO_CEILING;
    const bool is_stuck = stuck();
    if (is_stuck && !stuck_since_) stuck_since_ = closes_;
    if (armed_ || !(capped || is_stuck)) return;
    armed_ = true;
    timer_.arm(owner_, capped ? delay_ : stuck_delay_);
  }

  DescriptorBudget& owner_;
  DescriptorBudget::BoundReader read_bound_;
  DescriptorTimer& timer_;
  std::mutex mutex_;
  // From the limit; 0 until first read.
  std::size_t limit_bound_ = 0;
  // What the system held when it last refused an open (and the one more each delay lets through),
  // until an open succeeds again.
  std::size_t ceiling_ = NO_CEILING;
  std::atomic<bool> ceiling_set_{false};
  std::size_t held_ = 0;
  std::size_t peak_ = 0;
  // The turns of holders that have an open waiting in a queue, and of callers outside any load.
  std::size_t held_by_waiting_ = 0;
  std::size_t held_outside_ = 0;
  std::uint64_t closes_ = 0;
  std::size_t started_again_ = 0;
  // A call of `tick` is to come.
  bool armed_ = false;
  Clock::duration delay_ = FIRST_DELAY;
  Clock::duration stuck_delay_ = STUCK_DELAY;
  // Since when the system refused every open.
  std::optional<Clock::time_point> refusing_since_;
  // The count of closes when the loads were first seen stuck, until the next tick.
  std::optional<std::uint64_t> stuck_since_;
  // First opens, nested opens. The turns own their waiters, which leave the queue before they go.
  std::array<WaitQueue, 2> queues_;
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

// The ages of loads, in the order their counts were made.
std::atomic<std::uint64_t> next_age{0};

// The process's timer: one thread, made at the first delay asked for, that sleeps until the
// delay has passed and then calls the budget.
class ThreadTimer final : public DescriptorTimer {
 public:
  Clock::time_point now() override { return Clock::now(); }

  // Touches the timer once before it is needed: a sanitizer's first check of an object of a
  // class with a table may itself open a file, which may be refused at the limit.
  void warm() noexcept { static_cast<void>(started_.load(std::memory_order_relaxed)); }

  void arm(DescriptorBudget& budget, Clock::duration delay) override {
    std::lock_guard lock(mutex_);
    const Clock::time_point at = Clock::now() + delay;
    if (!budget_ || at < deadline_) deadline_ = at;
    budget_ = &budget;
    if (!started_.load(std::memory_order_relaxed)) {
      started_.store(true, std::memory_order_relaxed);
      // Started by the system's call itself: what a thread object would allocate (an object with a
      // table) is checked by the sanitizers, which may open a file, here at the limit.
      pthread_t thread{};
      const int code = ::pthread_create(&thread, nullptr, &ThreadTimer::start, this);
      if (code == 0) {
        ::pthread_detach(thread);
      } else {
        // The waits then end only at the budget's own closes.
        platform::log::error("kelvra_asset::io::file",
                             "The descriptor budget's timer could not start (error {})", code);
      }
    }
    wake_.notify_one();
  }

 private:
  static void* start(void* timer) { static_cast<ThreadTimer*>(timer)->run(); }

  [[noreturn]] void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return budget_ != nullptr; });
      if (Clock::now() < deadline_) {
        wake_.wait_until(lock, deadline_);
        continue;
      }
      DescriptorBudget* budget = std::exchange(budget_, nullptr);
      lock.unlock();
      budget->tick();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> started_{false};
  // The budget to call, once the deadline has passed; none when no call is asked for.
  DescriptorBudget* budget_ = nullptr;
  Clock::time_point deadline_;
};

DescriptorTimer& process_timer() {
  // Its thread runs until the program ends.
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
  static platform::base::NeverDestroyed<ThreadTimer> timer;
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END
  timer->warm();
  return *timer;
}

}  // namespace

// DescriptorHolder

DescriptorHolder::Scope::Scope(DescriptorHolder& holder) noexcept : previous_(current_holder) {
  current_holder = &holder;
}

DescriptorHolder::Scope::~Scope() { current_holder = previous_; }

std::shared_ptr<Holder> DescriptorHolder::current_count() {
  if (current_holder == nullptr) return nullptr;
  if (!current_holder->count_)
    current_holder->count_ = std::make_shared<Holder>(next_age.fetch_add(1, std::memory_order_relaxed));
  return current_holder->count_;
}

DescriptorHolder DescriptorHolder::current() {
  DescriptorHolder holder;
  holder.count_ = current_count();
  return holder;
}

bool DescriptorHolder::must_start_again() noexcept {
  return current_holder != nullptr && current_holder->count_ &&
         current_holder->count_->start_again.load(std::memory_order_relaxed);
}

void DescriptorHolder::start_again() {
  if (current_holder == nullptr || !current_holder->count_) return;
  current_holder->count_ = std::make_shared<Holder>(current_holder->count_->age);
}

// DescriptorBudget

DescriptorBudget::DescriptorBudget(BoundReader read_bound, DescriptorTimer& timer)
    : budget_(std::make_unique<descriptor_detail::Budget>(*this, read_bound, timer)) {}

DescriptorBudget::~DescriptorBudget() = default;

DescriptorBudget& DescriptorBudget::process() {
  // Permits may be given back by threads still running at exit.
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
  static platform::base::NeverDestroyed<DescriptorBudget> budget(&bound_from_limit, process_timer());
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END
  return *budget;
}

DescriptorUsage DescriptorBudget::usage() { return budget_->usage(); }

void DescriptorBudget::reset_peak() { budget_->reset_peak(); }

void DescriptorBudget::refresh() { budget_->refresh(); }

void DescriptorBudget::open_succeeded() noexcept { budget_->opened(); }

void DescriptorBudget::tick() { budget_->tick(); }

// DescriptorPermit

DescriptorPermit::DescriptorPermit(DescriptorBudget& budget, std::shared_ptr<Holder> holder,
                                   DescriptorTaken taken) noexcept
    : budget_(&budget), holder_(std::move(holder)), taken_(taken) {}

DescriptorPermit::DescriptorPermit(DescriptorPermit&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      holder_(std::move(other.holder_)),
      taken_(other.taken_),
      refusal_(other.refusal_) {}

DescriptorPermit& DescriptorPermit::operator=(DescriptorPermit&& other) noexcept {
  if (this != &other) {
    reset();
    budget_ = std::exchange(other.budget_, nullptr);
    holder_ = std::move(other.holder_);
    taken_ = other.taken_;
    refusal_ = other.refusal_;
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
  using descriptor_detail::Asked;
  descriptor_detail::Budget& budget = *budget_->budget_;
  DescriptorTaken taken;
  if (!waiter_) {
    // Most turns are free at once: a waiter is made only to be queued.
    if (!polled_) {
      polled_ = true;
      holder_ = DescriptorHolder::current_count();
    }
    switch (budget.take_or_queue(holder_, waiter_, cx, taken)) {
      case Asked::Taken:
        return DescriptorPermit(*budget_, std::move(holder_), taken);
      case Asked::Refused:
        holder_.reset();
        return DescriptorPermit(DescriptorRefusal::StartAgain);
      case Asked::Queued:
        return kelvra_tasks::PENDING;
    }
  }
  switch (budget.taken_by(*waiter_, cx, taken)) {
    case Asked::Taken:
      waiter_.reset();
      return DescriptorPermit(*budget_, std::move(holder_), taken);
    case Asked::Refused: {
      const DescriptorRefusal refusal = waiter_->refusal;
      waiter_.reset();
      holder_.reset();
      return DescriptorPermit(refusal);
    }
    case Asked::Queued:
      break;
  }
  return kelvra_tasks::PENDING;
}

DescriptorUsage descriptor_usage() { return DescriptorBudget::process().usage(); }

void reset_descriptor_peak() { DescriptorBudget::process().reset_peak(); }

void refresh_descriptor_bound() { DescriptorBudget::process().refresh(); }

}  // namespace kelvra_asset::io::file
