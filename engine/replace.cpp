#include "engine/replace.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/content_scan.h"


void ReplaceInFiles(const CBatchJob& job, const CStringArray& files) {
  ReplaceInFiles(job, files, CContentPassOptions());
}

void ReplaceInFiles(const CBatchJob& job, const CStringArray& files, const CContentPassOptions& options) {
  std::vector<CListedFile> listed(static_cast<size_t>(files.GetSize()));
  for (int i = 0; i < files.GetSize(); ++i) listed[size_t(i)].m_strPath = files[i];
  ReplaceInFiles(job, listed, options);
}

void ReplaceInFiles(const CBatchJob& job, const std::vector<CListedFile>& files, const CContentPassOptions& options) {
  const int count = int(files.size());
  CStringArray* const unwritten = options.m_pUnwritten;
  CUnfinishedFiles* const unfinished = options.m_pUnfinished;
  // Before the first change: the journal can then name each old content by the file's place.
  if (job.m_pJournal && !job.m_bFindOnly) {
    CStringArray paths;
    for (const CListedFile& f : files) paths.Add(f.m_strPath);
    job.m_pJournal->Files(paths);
  }
  int threads = options.m_nThreads;
  if (threads <= 0) threads = int(std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
  threads = std::min(threads, count);
  auto finish = [&](int i, const CFileScan& scan) {
    const CString& path = files[size_t(i)].m_strPath;
    for (const CString& r : scan.m_results) g_findResults.Add(r);
    // Once a stop is asked for, the files still being handed out only add their results: the
    // dialog is closing, and a progress step each would hold up its close.
    if (scan.m_bRead && !BatchStopRequested()) NotifyBatchStep();
    if (scan.m_bUnwritten && unwritten) unwritten->Add(path);
    if (unfinished) {
      if (scan.m_bUnread) unfinished->m_unread.Add(path);
      if (scan.m_bStranded) {
        unfinished->m_stranded.Add(path);
        unfinished->m_strandedAt.Add(scan.m_strandedAt);
      }
    }
  };
  CFileClaims claims(count, &files);
  claims.SetRoot(job.m_strFolder);
  // Unknown attributes count as a link's (INVALID_FILE_ATTRIBUTES has every bit set), so a list
  // not wholly from a walk keeps every file's identity asked for.
  bool fileLinks = false;
  for (const CListedFile& f : files) fileLinks = fileLinks || (f.m_dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  claims.SetAllNeedIdentity(fileLinks);
  // Whatever escapes one file's scan is that file's failure: it keeps its bytes and is named.
  auto scanOne = [&](CContentScanner& scanner, int i, CFileScan& scan) {
    try {
      const CListedFile& f = files[size_t(i)];
      scanner.Scan(f.m_strPath, scan, &claims, i, f.m_dwAttributes,
                   f.m_strSpelling.IsEmpty() ? nullptr : &f.m_strSpelling);
    } catch (...) {
      scan = CFileScan();
      scan.m_bUnread = true;
    }
  };
  if (threads <= 1) {
    CContentScanner scanner(job, options.m_bFastPath, options.m_nWindow);
    for (int i = 0; i < count && !BatchStopRequested(); ++i) {
      CFileScan scan;
      scanOne(scanner, i, scan);
      finish(i, scan);
    }
    return;
  }
  // Workers take the files in list order and each keeps its own buffers; this thread is one of
  // them. Results and notifications go out in list order, from this thread only (a window's
  // owner may be the thread that runs the pass): after each file of its own it hands out every
  // file finished in order by then. It waits for another worker's file only once no file is
  // left to take, so nobody is woken for each file (under Wine every wake-up is a round trip to
  // the server).
  // A stop keeps workers from taking another file; the files already taken are a prefix of the
  // list, and each of them is finished and reported.
  std::vector<CFileScan> scans(static_cast<size_t>(count));
  std::vector<char> done(static_cast<size_t>(count), 0);  // guarded by `mutex`
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};  // handing out failed: nobody takes another file
  int working = threads - 1;  // other workers still taking files; guarded by `mutex`
  int awaited = -1;           // the file this thread waits for, -1 when none; guarded by `mutex`
  std::mutex mutex;
  std::condition_variable ready;
  auto take = [&](int& i) { return !BatchStopRequested() && !failed && (i = next++) < count; };
  auto worker = [&] {
    try {
      CContentScanner scanner(job, options.m_bFastPath, options.m_nWindow);
      for (int i; take(i);) {
        scanOne(scanner, i, scans[size_t(i)]);
        std::lock_guard<std::mutex> lock(mutex);
        done[size_t(i)] = 1;
        if (awaited == i) ready.notify_all();
      }
    } catch (...) {
      // Its scanner could not be made: it took no file, and the others take them all.
    }
    std::lock_guard<std::mutex> lock(mutex);
    --working;
    ready.notify_all();
  };
  std::vector<std::thread> workers;
  try {
    for (int t = 1; t < threads; ++t) workers.emplace_back(worker);
  } catch (...) {
    // Fewer threads than asked for: the ones there are do the work.
    std::lock_guard<std::mutex> lock(mutex);
    working = int(workers.size());
  }
  int reported = 0;
  // Hands out the files finished in order from `reported` on; with `wait`, waits for each until
  // every file taken is handed out.
  auto handOut = [&](bool wait) {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (wait && reported < count && !done[size_t(reported)]) {
          awaited = reported;
          ready.wait(lock, [&] { return done[size_t(reported)] || working == 0; });
          awaited = -1;
        }
        if (reported >= count || !done[size_t(reported)]) return;
      }
      finish(reported, scans[size_t(reported)]);
      scans[size_t(reported)] = CFileScan();
      ++reported;
    }
  };
  std::exception_ptr failure;
  try {
    CContentScanner scanner(job, options.m_bFastPath, options.m_nWindow);
    for (int i; take(i);) {
      scanOne(scanner, i, scans[size_t(i)]);
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[size_t(i)] = 1;
      }
      handOut(false);
    }
    handOut(true);
  } catch (...) {
    failure = std::current_exception();
    failed = true;
  }
  for (auto& w : workers) w.join();
  if (failure) std::rethrow_exception(failure);
}
