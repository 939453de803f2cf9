#include "server/connection_slots.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
