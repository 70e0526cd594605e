// A run ended at every call that changes the disk, then its undo ended at every one of its own,
// then the undo run to its end: after every crash each name holds its old or its new bytes, and
// after the last undo the tree is exactly as before the run (links still links, both names of a
// file with two still one file), or what was not put back is named with its old content kept.
// The same again where the crash is a power cut that loses every byte not yet flushed.
// Each crash is a child process that the stand-in ends at the chosen call.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <set>

#include "engine/temp_name.h"
#include "engine/undo.h"
#include "tests/reliability/rel_fixture.h"

using namespace ztest;

namespace {

// What a name is on disk: a file with its bytes, a folder, or a link with its target.
struct Entry {
  char kind = 'f';
  Bytes bytes;
  ino_t ino = 0;
  bool operator==(const Entry& o) const { return kind == o.kind && bytes == o.bytes; }
};
typedef std::map<std::string, Entry> World;  // relative path, backslashes

std::string Native(const CString& path) {
  std::string s = Utf8(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

void Walk(const std::string& native, const std::string& rel, World& out) {
  DIR* d = opendir(native.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = native + "/" + name, key = rel.empty() ? name : rel + "\\" + name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    Entry entry;
    entry.ino = st.st_ino;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = readlink(full.c_str(), target, sizeof target);
      entry.kind = 'l';
      entry.bytes.assign(target, size_t(std::max<ssize_t>(n, 0)));
    } else if (S_ISDIR(st.st_mode)) {
      entry.kind = 'd';
      Walk(full, key, out);
    } else {
      entry.bytes = ReadBytes(Wide(full));
    }
    out[key] = entry;
  }
  closedir(d);
}

World Capture(const std::string& native) {
  World w;
  Walk(native, "", w);
  return w;
}

void RemoveAll(const std::string& native, bool self) {
  if (DIR* d = opendir(native.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string full = native + "/" + name;
      struct stat st;
      if (lstat(full.c_str(), &st) != 0) continue;
      chmod(full.c_str(), 0755);
      if (S_ISDIR(st.st_mode))
        RemoveAll(full, true);
      else
        unlink(full.c_str());
    }
    closedir(d);
  }
  if (self) rmdir(native.c_str());
}

std::string LastOf(const std::string& rel) { return rel.substr(rel.rfind('\\') + 1); }

// A temporary file of the program's, or a copy of one cut short.
bool IsProgramsOwn(std::string name) {
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) name.resize(name.size() - 5);
  return IsTempName(Wide(name));
}

Bytes Utf16(const std::string& ascii) {
  Bytes out = "\xFF\xFE";
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// The tree of one scenario, made afresh for every crash.
struct Scenario {
  const char* name = "";
  CString root;             // the run's target, as the program names it
  std::string native;       // and as this machine does
  Tree files;               // plain files and folders
  std::vector<std::string> readOnly;
  std::vector<std::pair<std::string, std::string>> hardLinks, symLinks;  // (new name, existing)
  void Build() const {
    RemoveAll(native, false);
    BuildTree(root, files);
    const std::string base = native + "/";
    auto native = [&](std::string rel) {
      for (char& c : rel)
        if (c == '\\') c = '/';
      return base + rel;
    };
    for (const auto& [link, existing] : hardLinks) ::link(native(existing).c_str(), native(link).c_str());
    for (const auto& [link, target] : symLinks) ::symlink(target.c_str(), native(link).c_str());
    for (const std::string& rel : readOnly) chmod(native(rel).c_str(), 0444);
  }
};

class Crash : public RelTest {
 protected:
  void SetUp() override {
    RelTest::SetUp();
    CWriteBack::SetRetryDelays({});
  }
  void TearDown() override {
    CWriteBack::SetRetryDelays({10, 30, 60, 120, 250, 300});
    PosixMapDrive('V', nullptr);
    RelTest::TearDown();
  }

  CBatchJob* Job(const CString& root) {
    CBatchJob* job = MakeJob(root, {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, TRUE);
    job->m_nThreads = 1;
    return job;
  }

  // Runs `body` in a child process that the stand-in ends at its `crashAt`-th changing call
  // (LLONG_MAX: never). The child's calls are counted; -1 when it was ended.
  long long InChild(const std::function<void()>& body, long long crashAt, bool powerCut) {
    int fds[2];
    if (pipe(fds) != 0) return -2;
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      PosixCrashAtCall(crashAt, powerCut);
      body();
      const long long n = PosixCallsMade();
      if (write(fds[1], &n, sizeof n) != sizeof n) _exit(2);
      _exit(0);
    }
    close(fds[1]);
    long long n = -1;
    if (read(fds[0], &n, sizeof n) != sizeof n) n = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kPosixCrashExitCode) return -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended otherwise: " << status;
    return n;
  }

  void ClearData() { RemoveAll(Native(data.Path()), false); }

  // Each name of `now`, taken back through the reference run's renames to the name it had
  // before the run, holds that entry's old or new bytes (or, written through in place, is torn
  // while the journal keeps its old bytes); every entry of before is there once; nothing else
  // but the program's temporary files.
  std::string OldOrNew(const World& now) const {
    std::set<std::string> seen;
    for (const auto& [rel, e] : now) {
      if (e.kind == 'f' && IsProgramsOwn(LastOf(rel))) continue;
      const std::string orig = Original(rel);
      auto b = m_before.find(orig);
      if (b == m_before.end()) return rel + " is not the tree's";
      if (!seen.insert(orig).second) return orig + " is there twice";
      if (b->second.kind != e.kind) return rel + " is no longer a " + b->second.kind;
      if (e.kind != 'f') {
        if (e.bytes != b->second.bytes) return rel + " links elsewhere";
        continue;
      }
      const bool old = e.bytes == b->second.bytes, fresh = e.bytes == m_after.at(orig).bytes;
      if (!old && !fresh && !m_inPlace.count(orig)) return rel + " holds neither its old nor its new bytes";
    }
    for (const auto& [orig, e] : m_before)
      if (!seen.count(orig)) return orig + " is gone";
    return "";
  }

  // Exactly the tree before the run, hard links still shared; or each difference is an item the
  // undo named, with its old bytes kept where it says.
  std::string AsBefore(const World& now, const CUndoOutcome& out, int& lost) const {
    std::set<std::string> named;
    for (const auto& item : out.m_failed) {
      const std::string path = Utf8(item.m_path);
      const std::string rel = path.size() > m_prefix.size() ? path.substr(m_prefix.size()) : path;
      auto b = m_before.find(rel);
      if (b == m_before.end() || item.m_kept.IsEmpty() || ReadBytes(item.m_kept) != b->second.bytes) ++lost;
      named.insert(rel);
    }
    std::string why;
    for (const auto& [rel, e] : now) {
      auto b = m_before.find(rel);
      if (b == m_before.end()) {
        if (!named.count(Original(rel))) why += " " + rel + " (left)";
      } else if (!(b->second == e) && !named.count(rel)) {
        why += " " + rel + " (differs)";
        if (e.kind == 'f' && e.bytes != b->second.bytes) ++lost;
      }
    }
    for (const auto& [rel, e] : m_before)
      if (!now.count(rel) && !named.count(rel)) why += " " + rel + " (gone)", ++lost;
    for (const auto& [a, b] : m_sharing) {
      auto x = now.find(a), y = now.find(b);
      if (x != now.end() && y != now.end() && x->second.ino != y->second.ino) why += " " + a + " (no longer one file with " + b + ")";
    }
    return why;
  }

  std::string Original(std::string rel) const {
    for (auto it = m_renames.rbegin(); it != m_renames.rend(); ++it) {
      const std::string& to = it->second;
      if (rel == to || (rel.size() > to.size() && rel.compare(0, to.size(), to) == 0 && rel[to.size()] == '\\'))
        rel = it->first + rel.substr(to.size());
    }
    return rel;
  }

  void Enumerate(const Scenario& s) {
    m_prefix = Utf8(s.root) + "\\";
    s.Build();
    m_before = Capture(s.native);
    m_sharing.clear();
    m_inPlace.clear();
    for (const auto& [a, ea] : m_before)
      for (const auto& [b, eb] : m_before)
        if (a < b && ea.kind == 'f' && eb.kind == 'f' && ea.ino == eb.ino) {
          m_sharing.push_back({a, b});
          m_inPlace.insert(a);
          m_inPlace.insert(b);
        }
    for (const auto& [link, target] : s.symLinks) m_inPlace.insert(target);
    // The reference: the whole run, its calls counted, its renames read from its journal.
    ClearData();
    const long long calls = InChild([&] { BatchThreadProc(Job(s.root)); }, LLONG_MAX, false);
    ASSERT_GT(calls, 0);
    std::vector<CJournalRecord> records;
    ASSERT_TRUE(ReadUndoJournal(UndoJournalFolder(), records));
    m_renames.clear();
    for (const CJournalRecord& r : records)
      if (r.m_kind == CJournalRecord::kRenamed)
        m_renames.push_back({Utf8(r.m_path).substr(m_prefix.size()), Utf8(r.m_to).substr(m_prefix.size())});
    ASSERT_FALSE(m_renames.empty());
    World done = Capture(s.native);
    m_after.clear();
    for (const auto& [rel, e] : done) m_after[Original(rel)] = e;
    int changed = 0;
    for (const auto& [rel, e] : m_before) changed += m_after.count(rel) && !(m_after[rel] == e);
    ASSERT_GE(changed, 3) << "the scenario changes too little to show anything";
    // The undo of the whole run, its calls counted.
    const long long undoCalls = InChild([] { CUndoOutcome out; UndoLastRun(out); }, LLONG_MAX, false);
    ASSERT_GT(undoCalls, 0);
    {
      CUndoOutcome none;
      int lost = 0;
      const std::string why = AsBefore(Capture(s.native), none, lost);
      ASSERT_EQ(why, "") << "the uninterrupted undo";
    }

    const bool all = LongTestsWanted();
    int points = 0, lost = 0, failed = 0, notPutBack = 0;
    for (bool powerCut : {false, true}) {
      for (long long k = 1; k <= calls; ++k) {
        // Every crash of the run; of the undo after it, every crash for a share of the run's
        // crash points (all of them with ZENTREL_LONG), and the undo to its end for all.
        const bool everyUndoCrash = all || k % 5 == 1 || k == calls;
        const long long undoPoints = everyUndoCrash ? undoCalls + 8 : 0;
        for (long long j = 0; j <= undoPoints; ++j) {
          SCOPED_TRACE(std::string(s.name) + (powerCut ? ", power cut" : ", kill") + " at run call " +
                       std::to_string(k) + (j ? ", undo call " + std::to_string(j) : ""));
          s.Build();
          ClearData();
          ++points;
          InChild([&] { BatchThreadProc(Job(s.root)); }, k, powerCut);
          std::string why = OldOrNew(Capture(s.native));
          if (!why.empty()) {
            ADD_FAILURE() << "after the crash: " << why;
            ++failed;
            continue;
          }
          if (j > 0) {
            if (InChild([] { CUndoOutcome out; UndoLastRun(out); }, j, powerCut) >= 0) break;  // past the undo's end
            why = OldOrNew(Capture(s.native));
            if (!why.empty()) {
              ADD_FAILURE() << "after the undo's crash: " << why;
              ++failed;
              continue;
            }
          }
          CUndoOutcome out;
          UndoLastRun(out);
          int lostHere = 0;
          why = AsBefore(Capture(s.native), out, lostHere);
          notPutBack += int(out.m_failed.size());
          lost += lostHere;
          if (!why.empty() || lostHere) {
            ADD_FAILURE() << "after the undo:" << why << " | " << Utf8(UndoOutcomeMessage(out));
            ++failed;
          }
          if (failed > 20) return;
        }
      }
    }
    printf("[ info ] %s: %lld run calls, %lld undo calls; %d crash points tried, %d files lost, %d items not put "
           "back\n", s.name, calls, undoCalls, points, lost, notPutBack);
    EXPECT_EQ(lost, 0);
    // Nobody else touches these trees: whatever a crash leaves, the undo can put back.
    EXPECT_EQ(notPutBack, 0);
  }

  std::string m_prefix;
  World m_before, m_after;
  std::vector<std::pair<std::string, std::string>> m_renames, m_sharing;
  std::set<std::string> m_inPlace;
};

// Every kind of entry a run meets: encodings, a read-only file, a file with two names, a link
// to a file and one to a folder, names and a folder to rename with numbers.
TEST_F(Crash, EveryCallOfARunAndItsUndo) {
  Scenario s;
  s.name = "tree";
  s.root = dir / _T("t");
  s.native = Native(s.root);
  s.files = {
      {"a foo.txt", "foo a\n"},
      {"gbk foo.txt", "\xD6\xD0\xCE\xC4 foo g\r\n"},
      {"bom.txt", "\xEF\xBB\xBF" "foo \xE4\xB8\xAD u\n"},
      {"wide.txt", Utf16("foo w\r\n")},
      {"locked.txt", "foo r\n"},
      {"hard.txt", "foo h\n"},
      {"target.txt", "foo t\n"},
      {"none.txt", "nothing here\r\n"},
      {"sub foo\\", ""},
      {"sub foo\\b foo.txt", "foo b\n"},
      {"real\\", ""},
      {"real\\c.txt", "foo c\n"},
  };
  s.readOnly = {"locked.txt"};
  s.hardLinks = {{"hard2.txt", "hard.txt"}};
  s.symLinks = {{"link.txt", "target.txt"}, {"dirlink", "real"}};
  MakeDir(s.root);
  Enumerate(s);
}

// The tree on a volume of its own, away from the data folder: old contents reach the journal
// by copying.
TEST_F(Crash, EveryCallOfARunOnAnotherVolume) {
  ScratchDir volume;
  PosixMapDrive('V', Native(volume.Path()).c_str());
  Scenario s;
  s.name = "other volume";
  s.root = _T("V:\\t");
  s.native = Native(volume.Path()) + "/t";
  s.files = {{"x foo.txt", "foo x\n"}, {"y.txt", "foo y\r\n"}, {"z.txt", "\xEF\xBB\xBF" "foo z\n"}};
  MakeDir(s.root);
  Enumerate(s);
}

}  // namespace
