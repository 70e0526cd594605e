// Faults a test injects into the stand-in's file calls: a disk that fills after so many bytes
// written, a medium that fails after so many bytes read. Every such fault lives here; the file
// calls ask this file how much of each call goes through.
#include <algorithm>
#include <atomic>

#include "platform/platform.h"
#include "platform/posix_internal.h"

namespace {

std::atomic<long long> g_writeBudget{-1};
std::atomic<long long> g_readBudget{-1};

size_t Spend(std::atomic<long long>& budgetLeft, size_t bytes) {
  long long budget = budgetLeft.load();
  if (budget < 0) return bytes;
  size_t allowed = size_t(std::min<long long>(budget, (long long)bytes));
  budgetLeft = budget - (long long)allowed;
  return allowed;
}

}  // namespace

namespace zplat::posix {

size_t WritableBeforeFault(size_t bytes) { return Spend(g_writeBudget, bytes); }
size_t ReadableBeforeFault(size_t bytes) { return Spend(g_readBudget, bytes); }

}  // namespace zplat::posix

void PosixFailWritesAfter(long long bytes) { g_writeBudget = bytes; }

void PosixFailReadsAfter(long long bytes) { g_readBudget = bytes; }
