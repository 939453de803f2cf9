/*
 * Drives the table of served connections through admit() and the leases it returns. A full table
 * picks one ticket to stop, signals its event and hands the place to the newcomer, or takes nobody
 * in when no ticket may be stopped. Dropping a lease gives its place back, unless the connection
 * had already lost it. The tests write the ticket fields by hand, so no sockets, threads or
 * waiting are needed.
 */
#include "server/connection_slots.h"

#include "server/connection_limits.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The zero timeout only polls: an event that is not set returns at once instead of blocking the
// test.
bool askedToStop(const ConnectionLease& lease) {
  return WaitForSingleObject(lease.ticket().stop.get(), 0) == WAIT_OBJECT_0;
}

TEST(ConnectionSlots, AFullTableStopsTheConnectionLongestWithoutProgress) {
  const auto slots = std::make_shared<ConnectionSlots>(2);
  auto idle = slots->admit();
  auto busy = slots->admit();
  ASSERT_TRUE(idle && busy);
  idle->ticket().lastProgress = 1;  // long ago
  busy->ticket().madeProgress();
  EXPECT_EQ(slots->served(), 2u);

  const auto newcomer = slots->admit();
  ASSERT_TRUE(newcomer);
  EXPECT_TRUE(askedToStop(*idle));
  EXPECT_FALSE(askedToStop(*busy));
  EXPECT_FALSE(askedToStop(*newcomer));
  // Three leases are alive here, yet the count stays at the cap: the stopped one stopped counting
  // when the newcomer took its place.
  EXPECT_EQ(slots->served(), 2u);

  // The stopped connection's thread gives its place back when it ends: nothing changes.
  idle.reset();
  EXPECT_EQ(slots->served(), 2u);
  busy.reset();
  EXPECT_EQ(slots->served(), 1u);
}

TEST(ConnectionSlots, BelowTheCapNobodyIsStopped) {
  const auto slots = std::make_shared<ConnectionSlots>(3);
  const auto first = slots->admit();
  const auto second = slots->admit();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(askedToStop(*first));
  EXPECT_FALSE(askedToStop(*second));
  EXPECT_EQ(slots->served(), 2u);
}

struct Held {
  bool requestWhole;
  std::uint64_t lastProgress;
};

// Which connection loses its place, at the time 10000: the index into held, or -1 for none.
int stoppedAmong(const std::vector<Held>& held) {
  // The tickets keep the order of held, so an iterator's offset from begin() is the index the
  // cases name.
  ConnectionSlots::Tickets tickets;
  for (const Held& h : held) {
    tickets.push_back(std::make_shared<ConnectionTicket>());
    tickets.back()->requestWhole = h.requestWhole;
    tickets.back()->lastProgress = h.lastProgress;
  }
  const auto stopped = connectionToStop(tickets, 10000);
  return stopped == tickets.end() ? -1 : static_cast<int>(stopped - tickets.begin());
}

TEST(ConnectionToStop, AWholeRequestBeingAnsweredIsNeverStopped) {
  // With the clock at 10000, moving is half the limit old and stalled exactly the limit old, so
  // the boundary itself counts as stalled. The values are unsigned: kStalledAnswerMs has to stay
  // below 10000 or stalled - 1 would wrap.
  const std::uint64_t moving = 10000 - kStalledAnswerMs / 2;
  const std::uint64_t stalled = 10000 - kStalledAnswerMs;
  struct Case {
    const char* name;
    std::vector<Held> held;
    int stopped;
  };
  const Case cases[] = {
      {"a connection still waiting for its request goes first, however fresh",
       {{true, 1}, {false, 9999}, {true, stalled}},
       1},
      {"the stalest of those waiting", {{false, 9000}, {false, 5000}, {true, 1}}, 1},
      {"else the stalest stalled answer", {{true, moving}, {true, stalled}, {true, stalled - 1}}, 2},
      {"answers that move keep their places", {{true, moving}, {true, 9999}}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(stoppedAmong(c.held), c.stopped) << c.name;
}

TEST(ConnectionSlots, AFullTableOfAnswersThatMoveTakesNobodyIn) {
  const auto slots = std::make_shared<ConnectionSlots>(1);
  const auto answered = slots->admit();
  ASSERT_TRUE(answered);
  answered->ticket().requestWhole = true;
  EXPECT_FALSE(slots->admit());
  EXPECT_FALSE(askedToStop(*answered));
}

// Places are taken and given back for every connection, and with them their stop events: an
// event that asked a connection to stop must never reach the next one.
TEST(ConnectionSlots, ANewConnectionIsNeverBornStopped) {
  const auto slots = std::make_shared<ConnectionSlots>(1);
  for (int round = 0; round < 3; ++round) {
    auto stopped = slots->admit();
    ASSERT_TRUE(stopped);
    stopped->ticket().lastProgress = 1;
    auto newcomer = slots->admit();  // stops the first: a full table
    ASSERT_TRUE(newcomer);
    EXPECT_TRUE(askedToStop(*stopped));
    // Both leases go before the next admission, so the single place is free and next gets in
    // without stopping anyone.
    stopped.reset();
    newcomer.reset();
    const auto next = slots->admit();
    ASSERT_TRUE(next);
    EXPECT_FALSE(askedToStop(*next));
  }
  EXPECT_EQ(slots->served(), 0u);
}

}  // namespace
