// Faults a test injects into the stand-in's file calls: a disk that fills after so many bytes
// written, a medium that fails after so many bytes read, and the end of the process at the k-th
// call that changes what is on disk, with or without a power cut. Every such fault lives here;
// the file calls ask this file how much of each call goes through, and tell it what they change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>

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

std::atomic<long long> g_crashAt{0};
std::atomic<long long> g_calls{0};
std::atomic<bool> g_powerCut{false};
std::atomic<bool> g_modelled{false};

// A file changed since its last flush: what a power cut leaves of it, and a descriptor of its
// own, which reaches the file whatever names it has or loses meanwhile.
struct Unflushed {
  int fd;
  std::string durable;
};
std::mutex g_unflushedMutex;
std::map<std::pair<dev_t, ino_t>, Unflushed> g_unflushed;

std::string WholeContent(int fd) {
  std::string out;
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, size_t(n));
    at += n;
  }
  return out;
}

[[noreturn]] void Crash() {
  if (g_powerCut) {
    std::lock_guard<std::mutex> lock(g_unflushedMutex);
    for (auto& [key, file] : g_unflushed) {
      if (ftruncate(file.fd, 0) == 0 && !file.durable.empty() &&
          pwrite(file.fd, file.durable.data(), file.durable.size(), 0) < 0) {
      }
    }
  }
  _exit(kPosixCrashExitCode);
}

}  // namespace

namespace zplat::posix {

void CallPoint() {
  const long long n = ++g_calls;
  if (n == g_crashAt.load()) Crash();
}

bool DurabilityModelled() { return g_modelled; }

void BeforeChange(int fd, bool created) {
  if (!g_powerCut) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::lock_guard<std::mutex> lock(g_unflushedMutex);
  auto key = std::make_pair(st.st_dev, st.st_ino);
  if (g_unflushed.count(key)) return;
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return;
  std::string durable;
  if (!created) {
    // Through a descriptor of its own that reads: the caller's may only write.
    const int reader = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (reader >= 0) {
      durable = WholeContent(reader);
      close(reader);
    }
  }
  g_unflushed[key] = Unflushed{own, std::move(durable)};
}

void AfterFlush(int fd) {
  if (!g_powerCut) return;
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  std::lock_guard<std::mutex> lock(g_unflushedMutex);
  auto it = g_unflushed.find(std::make_pair(st.st_dev, st.st_ino));
  if (it == g_unflushed.end()) return;
  close(it->second.fd);
  g_unflushed.erase(it);
}

size_t WritableBeforeFault(size_t bytes) { return Spend(g_writeBudget, bytes); }
size_t ReadableBeforeFault(size_t bytes) { return Spend(g_readBudget, bytes); }

}  // namespace zplat::posix

void PosixFailWritesAfter(long long bytes) { g_writeBudget = bytes; }

void PosixFailReadsAfter(long long bytes) { g_readBudget = bytes; }

void PosixCrashAtCall(long long k, bool powerCut) {
  g_calls = 0;
  g_crashAt = k;
  g_powerCut = powerCut;
  // While crashes are counted, durability is what this file says it is: no real flush waits on
  // the disk, so thousands of runs cost what their work costs.
  g_modelled = k != 0 || powerCut;
}

long long PosixCallsMade() { return g_calls; }
