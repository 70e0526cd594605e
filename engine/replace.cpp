#include "engine/replace.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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
  // Workers take the files in list order and each keeps its own buffers; this thread hands out
  // results and notifications in list order as files finish, so the run looks as one pass does.
  // A stop keeps workers from taking another file; the files already taken are a prefix of the
  // list, and each of them is finished and reported.
  std::vector<CFileScan> scans(static_cast<size_t>(count));
  std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[size_t(count)]);
  for (int i = 0; i < count; ++i) done[size_t(i)] = false;
  std::atomic<int> next{0};
  int working = threads;  // workers still taking files; guarded by `mutex`
  int awaited = -1;       // the file this thread waits for, -1 when none; guarded by `mutex`
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      CContentScanner scanner(job, allowFastPath, window);
      for (int i; !BatchStopRequested() && (i = next++) < count;) {
        scanOne(scanner, i, scans[size_t(i)]);
        bool wake;
        {
          std::lock_guard<std::mutex> lock(mutex);
          done[size_t(i)] = true;
          wake = awaited == i;
        }
        // Only the file being waited for wakes the hand-out: under Wine every wake-up is a
        // round trip to the server, and most files finish before their turn comes.
        if (wake) ready.notify_all();
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        --working;
      }
      ready.notify_all();
    });
  }
  for (int i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      awaited = i;
      ready.wait(lock, [&] { return done[size_t(i)].load() || working == 0; });
      awaited = -1;
      // Every worker has left and this file was never taken: the run was stopped before it.
      if (!done[size_t(i)].load()) break;
    }
    finish(i, scans[size_t(i)]);
    scans[size_t(i)] = CFileScan();
  }
  for (auto& w : workers) w.join();
}
