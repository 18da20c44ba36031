#include "platform/cpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

// The count follows the affinity mask, not the CPUs the machine has, and
// comes back when the mask does.
TEST(UsableCpus, CountsTheCpusOfTheAffinityMask) {
  const unsigned Before = UsableCpus();
  ASSERT_GE(Before, 1u);
  EXPECT_LE(Before, std::max(1u, std::thread::hardware_concurrency()));
  {
    cOnOneCpu One;
    if (!One.Pinned()) GTEST_SKIP() << "the system keeps this process off a single CPU";
    EXPECT_EQ(UsableCpus(), 1u);
  }
  EXPECT_EQ(UsableCpus(), Before);
}
