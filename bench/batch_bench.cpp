// Whole runs of the engine against the tools a user would otherwise reach for, on the same
// generated trees in the same invocation: find-only against rg and grep, a replace run against
// sed -i and sd and against itself without its undo journal, peak memory of each, and the time
// of a four-times larger tree.
//
//   batch_bench [--work DIR] [--runs N] [--scale-only|--no-scale]
//   batch_bench --large [--work DIR] [--runs N]
//   batch_bench --more-trees [--work DIR] [--runs N]
//
// --large: one 2 GB file of LF lines with the find on about 0.01 % of them, and one 300 MB
// UTF-16 file, each in a folder of its own; find-only against rg, replace against sed -i and
// sd -s, with peak memory. The files are deleted at the end.
//
// The trees are made from a fixed seed, so every run of the benchmark measures the same bytes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_tree.h"
#include "engine/batch_run.h"
#include "tests/support/test_support.h"

namespace {

using zbench::kNeedle;
using zbench::kNew;

bool g_reuse = false;
bool g_oursOnly = false;
bool g_ignoreCase = false;
// The peers print their finds to a file, as ours writes its summary: a tool may stop early, or
// print less, when its output is /dev/null.
std::string g_peerOutput = "build/bench-work/peer-output.txt";
std::string ToPeerOutput() { return " > '" + g_peerOutput + "' 2>/dev/null"; }

void MakeTree(const std::string& root, int files, size_t totalBytes, bool mixed, uint64_t seed) {
  if (!zbench::MakeTree(root, files, totalBytes, mixed, seed, g_reuse)) {
    fprintf(stderr, "cannot write the tree %s\n", root.c_str());
    exit(1);
  }
}

struct Sample {
  double seconds;
  long maxRssKb;
  double user, sys;  // CPU seconds of the child and its children
};

Sample RunChild(const std::function<void()>& child) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    child();
    _exit(0);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status)) fprintf(stderr, "child failed\n");
  return {s, ru.ru_maxrss, ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6,
          ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6};
}

Sample RunShell(const std::string& cmd) {
  return RunChild([&] { execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr); });
}

Sample RunOurs(const std::string& root, bool findOnly, bool journal = true, bool ignoreCase = false,
               const char* find = kNeedle, const char* replace = kNew) {
  return RunChild([&] {
    HWND wnd = PosixCreateStandInWindow([](UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
    g_hMainWnd = wnd;
    SetMessageBoxHook([](HWND, LPCWSTR, LPCWSTR, UINT) { return IDOK; });
    SetShellOpenHook([](HWND, LPCWSTR, LPCWSTR, INT) {});
    auto* job = new CBatchJob;
    job->m_strFolder = ztest::Wide(root);
    job->m_findList.Add(ztest::Wide(find));
    job->m_replaceList.Add(ztest::Wide(replace));
    job->m_bCaseSensitive = !ignoreCase;
    job->m_bFindOnly = findOnly;
    job->m_bSubFolders = TRUE;
    job->m_bKeepName = TRUE;
    job->m_strFileTypes = _T("*.*");
    job->m_bKeepJournal = journal;
    BatchThreadProc(job);
  });
}

struct Stats {
  std::string tool;
  double median, min, max;
  long rssKb;
  double user, sys;  // medians
};

Stats Measure(const std::string& tool, int runs, const std::function<void()>& prepare,
              const std::function<Sample()>& run) {
  std::vector<double> t, u, k;
  long rss = 0;
  for (int i = 0; i < runs; ++i) {
    if (prepare) prepare();
    Sample s = run();
    t.push_back(s.seconds);
    u.push_back(s.user);
    k.push_back(s.sys);
    rss = std::max(rss, s.maxRssKb);
  }
  std::sort(t.begin(), t.end());
  std::sort(u.begin(), u.end());
  std::sort(k.begin(), k.end());
  return {tool, t[t.size() / 2], t.front(), t.back(), rss, u[u.size() / 2], k[k.size() / 2]};
}

Stats MeasurePeer(const std::string& tool, int runs, const std::function<void()>& prepare,
                  const std::function<Sample()>& run) {
  if (g_oursOnly) return {tool + " (not run)", 0, 0, 0, 0, 0, 0};
  return Measure(tool, runs, prepare, run);
}

void Print(const char* title, const std::vector<Stats>& rows) {
  printf("\n%s\n", title);
  printf("| tool | median s | min s | max s | ratio to ours | user s | sys s | peak RSS MiB |\n"
         "|---|---|---|---|---|---|---|---|\n");
  for (const Stats& s : rows)
    printf("| %s | %.3f | %.3f | %.3f | %.2f | %.3f | %.3f | %.1f |\n", s.tool.c_str(), s.median, s.min, s.max,
           s.median / rows[0].median, s.user, s.sys, s.rssKb / 1024.0);
  fflush(stdout);
}

long long LargestFile(const std::string& root) {
  std::string cmd = "find '" + root + "' -type f -printf '%s\\n' | sort -n | tail -1";
  FILE* p = popen(cmd.c_str(), "r");
  long long v = 0;
  if (p && fscanf(p, "%lld", &v) != 1) v = 0;
  if (p) pclose(p);
  return v;
}

// One big file of `bytes` bytes: LF lines, the needle on one line in `every`, UTF-16 LE with a
// mark when `utf16`.
void MakeBigFile(const std::string& dir, size_t bytes, size_t every, bool utf16) {
  system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  std::ofstream out(dir + (utf16 ? "/big16.txt" : "/big.txt"), std::ios::binary);
  zbench::Rng r{utf16 ? 0x16u : 0x2u};
  std::string chunk, line;
  if (utf16) chunk = "\xFF\xFE";
  size_t written = 0, n = 0;
  while (written < bytes) {
    line = zbench::Line(r, false, ++n % every == 0) + "\n";
    if (utf16) {
      for (char c : line) {
        chunk += c;
        chunk += '\0';
      }
    } else {
      chunk += line;
    }
    if (chunk.size() >= (1 << 20)) {
      out.write(chunk.data(), std::streamsize(chunk.size()));
      written += chunk.size();
      chunk.clear();
    }
  }
  out.write(chunk.data(), std::streamsize(chunk.size()));
}

void LargeFiles(const std::string& work, int runs) {
  const size_t mb = 1000 * 1000;
  const std::string lf = work + "/big-lf", u16 = work + "/big-u16", copy = work + "/copy";
  printf("generating large files under %s ...\n", work.c_str());
  fflush(stdout);
  MakeBigFile(lf, 2000 * mb, 10000, false);
  MakeBigFile(u16, 300 * mb, 10000, true);
  auto fresh = [&](const std::string& from) {
    return [=] {
      std::string c = "rm -rf '" + copy + "' && cp -r '" + from + "' '" + copy + "' && cat '" + copy + "'/* > /dev/null";
      if (system(c.c_str()) != 0) exit(1);
    };
  };
  const std::string q = std::string("'") + kNeedle + "'";
  for (const std::string& dir : {lf, u16}) {
    system(("cat '" + dir + "'/* > /dev/null").c_str());
    // rg finds UTF-16 text only when told the encoding; its mark would make it do so unasked.
    Print(("find-only, one large file in " + dir).c_str(),
          {Measure("zentrel find-only", runs, nullptr, [&] { return RunOurs(dir, true); }),
           MeasurePeer("rg -F -n -uuu", runs, nullptr,
                       [&] { return RunShell("rg -F -n -uuu " + q + " '" + dir + "'" + ToPeerOutput()); })});
    Print(("replace, one large file in " + dir).c_str(),
          {Measure("zentrel replace", runs, fresh(dir), [&] { return RunOurs(copy, false); }),
           MeasurePeer("sed -i", runs, fresh(dir),
                       [&] { return RunShell("sed -i 's/" + std::string(kNeedle) + "/" + kNew + "/g' '" + copy + "'/*"); }),
           MeasurePeer("sd -s", runs, fresh(dir),
                       [&] { return RunShell("sd -s '" + std::string(kNeedle) + "' '" + kNew + "' '" + copy + "'/*"); })});
  }
  system(("rm -rf '" + copy + "' '" + lf + "' '" + u16 + "'").c_str());
}

// Two more trees: 100,000 small files (about 1 KB each, the 1x tree's kind of text), and a copy
// of this machine's /usr/include, made at run time (LF lines; the find is a common word there).
// Ours rewrites every LF file of a replace run with CR LF, found or not, as it always does;
// the peers write only the files with a find.
void MoreTrees(const std::string& work, int runs) {
  const size_t mb = 1000 * 1000;
  const std::string small = work + "/tree100k", inc = work + "/usr-include", copy = work + "/copy";
  printf("generating 100,000 files and copying /usr/include under %s ...\n", work.c_str());
  fflush(stdout);
  MakeTree(small, 100000, 100 * mb, false, 0x100c);
  if (system(("rm -rf '" + inc + "' && cp -r /usr/include '" + inc + "'").c_str()) != 0) exit(1);
  auto fresh = [&](const std::string& from) {
    return [=] {
      std::string c = "rm -rf '" + copy + "' && cp -r '" + from + "' '" + copy + "' && find '" + copy +
                      "' -type f -print0 | xargs -0 cat > /dev/null";
      if (system(c.c_str()) != 0) exit(1);
    };
  };
  struct Case {
    std::string dir;
    const char* find;
    const char* repl;
  } cases[] = {{small, kNeedle, kNew}, {inc, "size_t", "size_T"}};
  for (const Case& c : cases) {
    system(("find '" + c.dir + "' -type f -print0 | xargs -0 cat > /dev/null").c_str());
    const std::string q = std::string("'") + c.find + "'";
    Print(("find-only on " + c.dir).c_str(),
          {Measure("zentrel find-only", runs, nullptr, [&] { return RunOurs(c.dir, true, true, false, c.find, c.repl); }),
           MeasurePeer("rg -F -n -uuu", runs, nullptr,
                       [&] { return RunShell("rg -F -n -uuu " + q + " '" + c.dir + "'" + ToPeerOutput()); })});
    Print(("replace on " + c.dir).c_str(),
          {Measure("zentrel replace", runs, fresh(c.dir), [&] { return RunOurs(copy, false, true, false, c.find, c.repl); }),
           MeasurePeer("sd -s", runs, fresh(c.dir), [&] {
             return RunShell("find '" + copy + "' -type f -print0 | xargs -0 sd -s " + q + " '" + c.repl + "'");
           })});
  }
  system(("rm -rf '" + copy + "' '" + inc + "'").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string work = "build/bench-work";
  int runs = 5;
  const char* profileDir = nullptr;
  const char* profileText = nullptr;
  const char* profileNew = nullptr;  // with it, a replace run (on the folder as it is: give a copy)
  bool scale = true, only = false, large = false, more = false;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--work") && i + 1 < argc) work = argv[++i];
    else if (!strcmp(argv[i], "--runs") && i + 1 < argc) runs = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--no-scale")) scale = false;
    else if (!strcmp(argv[i], "--scale-only")) only = true;
    else if (!strcmp(argv[i], "--reuse")) g_reuse = true;  // keep trees made by an earlier run
    else if (!strcmp(argv[i], "--ours-only")) g_oursOnly = true;
    else if (!strcmp(argv[i], "--large")) large = true;
    else if (!strcmp(argv[i], "--more-trees")) more = true;
    else if (!strcmp(argv[i], "--ignore-case")) g_ignoreCase = true;  // adds runs that ignore case
    else if (!strcmp(argv[i], "--profile-find") && i + 2 < argc) {
      profileDir = argv[++i];
      profileText = argv[++i];
    } else if (!strcmp(argv[i], "--profile-replace") && i + 3 < argc) {
      profileDir = argv[++i];
      profileText = argv[++i];
      profileNew = argv[++i];
    }
  }
  mkdir(work.c_str(), 0777);
  setenv("XDG_DATA_HOME", work.c_str(), 1);
  g_peerOutput = work + "/peer-output.txt";
  if (profileDir) {
    // One run of ours on the given folder and text, timed, for a profiler to watch.
    Sample s = RunOurs(profileDir, !profileNew, true, g_ignoreCase, profileText, profileNew ? profileNew : profileText);
    printf("%s of \"%s\" in %s: %.3f s, user %.3f s, sys %.3f s\n", profileNew ? "replace" : "find-only", profileText,
           profileDir, s.seconds, s.user,
           s.sys);
    return 0;
  }
  if (large) {
    LargeFiles(work, runs);
    return 0;
  }
  if (more) {
    MoreTrees(work, runs);
    return 0;
  }
  const std::string plain = work + "/tree1x", mixed = work + "/mixed", big = work + "/tree4x", copy = work + "/copy";
  const size_t mb = 1000 * 1000;
  printf("generating trees under %s ...\n", work.c_str());
  fflush(stdout);
  if (!zbench::MakePlainTree(plain, g_reuse)) exit(1);
  MakeTree(mixed, 2000, 180 * mb, true, 0x5eee);
  if (scale) MakeTree(big, 8000, 720 * mb, false, 0x5eef);

  auto fresh = [&](const std::string& from) {
    return [=] {
      std::string c = "rm -rf '" + copy + "' && cp -r '" + from + "' '" + copy + "' && cat $(find '" + copy +
                      "' -type f) > /dev/null";
      if (system(c.c_str()) != 0) exit(1);
    };
  };
  auto warm = [&](const std::string& dir) {
    std::string c = "cat $(find '" + dir + "' -type f) > /dev/null";
    if (system(c.c_str()) != 0) exit(1);
  };

  for (const std::string& tree : {plain, mixed}) {
    if (only) break;
    warm(tree);
    std::string q = std::string("'") + kNeedle + "'";
    std::vector<Stats> find = {
        Measure("zentrel find-only", runs, nullptr, [&] { return RunOurs(tree, true); }),
        MeasurePeer("rg -F -n -uuu", runs, nullptr, [&] { return RunShell("rg -F -n -uuu " + q + " '" + tree + "'" + ToPeerOutput()); }),
        MeasurePeer("grep -rnF", runs, nullptr, [&] { return RunShell("grep -rnF " + q + " '" + tree + "'" + ToPeerOutput()); }),
    };
    if (g_ignoreCase) {
      find.push_back(Measure("zentrel find-only, ignoring case", runs, nullptr, [&] { return RunOurs(tree, true, true, true); }));
      find.push_back(MeasurePeer("rg -F -n -i -uuu", runs, nullptr,
                                 [&] { return RunShell("rg -F -n -i -uuu " + q + " '" + tree + "'" + ToPeerOutput()); }));
    }
    Print(("find-only on " + tree).c_str(), find);
    std::vector<Stats> repl = {
        Measure("zentrel replace", runs, fresh(tree), [&] { return RunOurs(copy, false); }),
        Measure("zentrel replace, no undo journal", runs, fresh(tree), [&] { return RunOurs(copy, false, false); }),
        MeasurePeer("sed -i", runs, fresh(tree), [&] {
          return RunShell("find '" + copy + "' -type f -print0 | xargs -0 sed -i 's/" + kNeedle + "/" + kNew + "/g'");
        }),
        MeasurePeer("sd -s", runs, fresh(tree), [&] {
          return RunShell("find '" + copy + "' -type f -print0 | xargs -0 sd -s '" + kNeedle + "' '" + kNew + "'");
        }),
    };
    if (g_ignoreCase)
      repl.push_back(Measure("zentrel replace, ignoring case", runs, fresh(tree), [&] { return RunOurs(copy, false, true, true); }));
    Print(("replace on " + tree).c_str(), repl);
    printf("largest file: %.1f MiB\n", LargestFile(tree) / 1048576.0);
  }
  if (scale) {
    warm(plain);
    Stats one = Measure("zentrel find-only 1x", runs, nullptr, [&] { return RunOurs(plain, true); });
    warm(big);
    Stats four = Measure("zentrel find-only 4x", runs, nullptr, [&] { return RunOurs(big, true); });
    Print("scaling (find-only)", {one, four});
  }
  system(("rm -rf '" + copy + "'").c_str());
  return 0;
}
