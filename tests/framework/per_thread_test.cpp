#include "framework/per_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace {

std::atomic<int> g_intact{0}, g_damaged{0};

// Knows whether it is still itself when it is destroyed.
struct Marked {
  static constexpr unsigned kMark = 0x5A17E11u;
  unsigned mark = kMark;
  std::map<int, int> entries;
  unsigned endMark = kMark;
  ~Marked() {
    (mark == kMark && endMark == kMark ? g_intact : g_damaged)++;
    mark = endMark = 0;
  }
};

}  // namespace

// Each thread has its own object, which is destroyed whole when the thread ends: the Windows
// runtimes' own thread_local handed the storage back before the destructor ran.
TEST(PerThread, OneObjectPerThreadDestroyedIntactAtItsEnd) {
  g_intact = g_damaged = 0;
  const int kThreads = 50;
  Marked* mine = &PerThread<Marked>();
  for (int t = 0; t < kThreads; ++t) {
    bool own = false, stable = false;
    std::thread th([&] {
      Marked& m = PerThread<Marked>();
      own = &m != mine;
      for (int i = 0; i < 40; ++i) m.entries[i] = i;
      stable = &PerThread<Marked>() == &m && m.entries.size() == 40u;
    });
    th.join();
    EXPECT_TRUE(own) << t;
    EXPECT_TRUE(stable) << t;
  }
  EXPECT_EQ(g_damaged.load(), 0);
  EXPECT_EQ(g_intact.load(), kThreads);
  EXPECT_EQ(&PerThread<Marked>(), mine);
  EXPECT_EQ(mine->mark, Marked::kMark);
}
