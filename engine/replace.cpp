#include "engine/replace.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/content_scan.h"


void ReplaceInFiles(const CBatchJob& job, const CStringArray& files, CStringArray* unwritten, int threads,
                    bool allowFastPath, CUnfinishedFiles* unfinished, size_t window,
                    const std::vector<DWORD>* attributes, const std::vector<CString>* spellings) {
  const int count = files.GetSize();
  if (threads <= 0) threads = int(std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
  threads = std::min(threads, count);
  auto finish = [&](int i, const CFileScan& scan) {
    for (const CString& r : scan.m_results) g_findResults.Add(r);
    // Once a stop is asked for, the files still being handed out only add their results: the
    // dialog is closing, and a progress step each would hold up its close.
    if (scan.m_bRead && !BatchStopRequested()) NotifyBatchStep();
    if (scan.m_bUnwritten && unwritten) unwritten->Add(files[i]);
    if (unfinished) {
      if (scan.m_bUnread) unfinished->m_unread.Add(files[i]);
      if (scan.m_bStranded) {
        unfinished->m_stranded.Add(files[i]);
        unfinished->m_strandedAt.Add(scan.m_strandedAt);
      }
    }
  };
  CFileClaims claims(count);
  if (attributes && attributes->size() == size_t(count)) {
    bool fileLinks = false;
    for (DWORD a : *attributes) fileLinks = fileLinks || (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    claims.SetAllNeedIdentity(fileLinks);
  }
  // Whatever escapes one file's scan is that file's failure: it keeps its bytes and is named.
  auto scanOne = [&](CContentScanner& scanner, int i, CFileScan& scan) {
    try {
      const bool listed = attributes && size_t(i) < attributes->size();
      const bool spelled = spellings && size_t(i) < spellings->size();
      scanner.Scan(files[i], scan, &claims, i, listed ? (*attributes)[size_t(i)] : INVALID_FILE_ATTRIBUTES,
                   spelled ? &(*spellings)[size_t(i)] : nullptr);
    } catch (...) {
      scan = CFileScan();
      scan.m_bUnread = true;
    }
  };
  if (threads <= 1) {
    CContentScanner scanner(job, allowFastPath, window);
    for (int i = 0; i < count && !BatchStopRequested(); ++i) {
      CFileScan scan;
      scanOne(scanner, i, scan);
      finish(i, scan);
    }
    return;
  }
  // Workers take the files in list order and each keeps its own buffers. Results and
  // notifications go out in list order as files finish, from whichever worker finds the next file
  // in order done: nobody sleeps waiting for a particular file, and nobody is woken for one (under
  // Wine every wake-up is a round trip to the server). This thread is one of the workers.
  // A stop keeps workers from taking another file; the files already taken are a prefix of the
  // list, and each of them is finished and reported.
  std::vector<CFileScan> scans(static_cast<size_t>(count));
  std::vector<char> done(static_cast<size_t>(count), 0);  // guarded by `mutex`
  std::atomic<int> next{0};
  int reported = 0;        // files [0, reported) are handed out or being so; guarded by `mutex`
  bool reporting = false;  // a worker is handing out; guarded by `mutex`
  std::exception_ptr failure;  // the first failure to hand out; guarded by `mutex`
  std::mutex mutex;
  auto work = [&] {
    CContentScanner scanner(job, allowFastPath, window);
    for (int i; !BatchStopRequested() && (i = next++) < count;) {
      scanOne(scanner, i, scans[size_t(i)]);
      std::unique_lock<std::mutex> lock(mutex);
      done[size_t(i)] = 1;
      if (reporting) continue;  // that worker sees this file done before it stops handing out
      reporting = true;
      while (reported < count && done[size_t(reported)] && !failure) {
        const int k = reported++;
        lock.unlock();
        try {
          finish(k, scans[size_t(k)]);
        } catch (...) {
          lock.lock();
          failure = std::current_exception();
          break;
        }
        scans[size_t(k)] = CFileScan();
        lock.lock();
      }
      reporting = false;
    }
  };
  std::vector<std::thread> workers;
  try {
    for (int t = 1; t < threads; ++t) workers.emplace_back(work);
  } catch (...) {
    // Fewer threads than asked for: the ones there are do the work.
  }
  try {
    work();
  } catch (...) {
    // Only this thread's scanner could not be made: it took no file.
    std::lock_guard<std::mutex> lock(mutex);
    if (!failure) failure = std::current_exception();
  }
  for (auto& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
}
