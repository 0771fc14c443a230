/*
 * Checks the channel as its two ends see it: at most two instants, oldest first, a status instead
 * of a wait, and Disconnected once the other end is gone. Instants are made from small clock
 * readings, so a received value tells which send it came from. The last test puts the sender on
 * its own thread.
 */
#include "kelvra_time/time_channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace kelvra_time {
namespace time_channel_test {

using platform::base::Duration;

Instant at(std::uint64_t n) { return Instant::from_clock_reading(Duration::from_nanos(n)); }

// Reading instant 1 frees its cell for instant 4, so the queue wraps round; 2 must still come out
// before 4.
TEST(TimeChannel, HoldsTwoInstantsOldestFirst) {
  auto [sender, receiver] = create_time_channels();
  EXPECT_EQ(receiver.try_recv().error(), TryRecvError::Empty);
  EXPECT_EQ(sender.try_send(at(1)), TrySendStatus::Sent);
  EXPECT_EQ(sender.try_send(at(2)), TrySendStatus::Sent);
  EXPECT_EQ(sender.try_send(at(3)), TrySendStatus::Full) << "a third instant is refused, not waited for";
  EXPECT_EQ(receiver.try_recv().value(), at(1));
  EXPECT_EQ(sender.try_send(at(4)), TrySendStatus::Sent);
  EXPECT_EQ(receiver.try_recv().value(), at(2));
  EXPECT_EQ(receiver.try_recv().value(), at(4));
  EXPECT_EQ(receiver.try_recv().error(), TryRecvError::Empty);
}

TEST(TimeChannel, DroppingAnEndDisconnectsTheOther) {
  {
    auto [sender, receiver] = create_time_channels();
    // The block after this destroys the sender at its closing brace, while instant 7 is still
    // queued.
    ASSERT_EQ(sender.try_send(at(7)), TrySendStatus::Sent);
    { TimeSender gone = std::move(sender); }
    EXPECT_EQ(receiver.try_recv().value(), at(7)) << "what was sent before the drop still arrives";
    EXPECT_EQ(receiver.try_recv().error(), TryRecvError::Disconnected);
  }
  {
    auto [sender, receiver] = create_time_channels();
    { TimeReceiver gone = std::move(receiver); }
    EXPECT_EQ(sender.try_send(at(1)), TrySendStatus::Disconnected);
    EXPECT_EQ(receiver.try_recv().error(), TryRecvError::Disconnected) << "a moved-from end holds nothing";
  }
  {
    // Replacing an end by assignment drops the end it held.
    auto [sender, receiver] = create_time_channels();
    auto [other_sender, other_receiver] = create_time_channels();
    // The first channel loses its receiver here, and receiver reads from the second channel from
    // now on.
    receiver = std::move(other_receiver);
    EXPECT_EQ(sender.try_send(at(1)), TrySendStatus::Disconnected);
    EXPECT_EQ(other_sender.try_send(at(2)), TrySendStatus::Sent);
    EXPECT_EQ(receiver.try_recv().value(), at(2));
  }
}

// The sender retries an instant until it is accepted, so all 20,000 must arrive through the two
// cells with no gap, repeat or change of order.
TEST(TimeChannel, DeliversInOrderAcrossThreads) {
  auto [sender, receiver] = create_time_channels();
  constexpr std::uint64_t COUNT = 20'000;
  // A side that finds the channel full or empty spins a little, then sleeps: on one CPU shared
  // with other work a side that spun out its time slice would hand over two instants a slice.
  const auto wait = [](int& misses) {
    if (++misses < 64) return;
    misses = 0;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  };
  // The thread borrows the sender by reference instead of owning it, so the sender outlives the
  // thread and the last check finds Empty, not Disconnected.
  std::thread render([&sender = sender, &wait] {
    int misses = 0;
    for (std::uint64_t i = 1; i <= COUNT;) {
      if (sender.try_send(at(i)) == TrySendStatus::Sent) {
        ++i;
      } else {
        wait(misses);
      }
    }
  });
  std::vector<Instant> received;
  received.reserve(COUNT);
  int misses = 0;
  while (received.size() < COUNT) {
    if (auto instant = receiver.try_recv()) {
      received.push_back(*instant);
    } else {
      wait(misses);
    }
  }
  // Joined before the checks, because a failing ASSERT returns from the test and destroying a
  // joinable thread ends the program.
  render.join();
  for (std::uint64_t i = 0; i < COUNT; ++i) ASSERT_EQ(received[i], at(i + 1)) << i;
  EXPECT_EQ(receiver.try_recv().error(), TryRecvError::Empty);
}

}  // namespace time_channel_test
}  // namespace kelvra_time
