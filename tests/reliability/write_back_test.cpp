// The write-back when the platform does not play along: every documented outcome of the swap,
// a rename that keeps failing, memory running out inside one file, the journal's copy of the old
// content, and files with several names. After each, the file's name holds its old or its new
// content (or, when the platform leaves neither there, the new content is kept and named), and
// the closing message says which.
#include <new>

#include "engine/content_scan.h"
#include "engine/replace.h"
#include "engine/temp_name.h"
#include "engine/write_back.h"
#include "tests/reliability/rel_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace ztest;

namespace {

const Bytes kOld = "foo\n";
const Bytes kNew = "bar\r\n";

// What a hooked ReplaceFileW does before it reports its error.
enum class Before {
  Nothing,          // both files keep their names
  RemoveTarget,     // the replaced file is gone (no backup name was honoured)
  TargetToBackup,   // the replaced file is under the backup name
};

struct SwapRow {
  const char* name;
  DWORD error;         // what ReplaceFileW reports, every time
  int failures;        // how many calls fail before it works (large: always)
  Before before;
  bool moveFails;      // MoveFileExW fails for the temporary file as well
  bool restoreFails;   // and for the backup
  const char* expect;  // "new", "old" or "stranded"
};

class SwapOutcome : public RelTest, public ::testing::WithParamInterface<SwapRow> {
 protected:
  void SetUp() override {
    RelTest::SetUp();
    CWriteBack::SetRetryDelays({1, 1, 1});
  }
  void TearDown() override {
    SetReplaceFileHook(nullptr);
    SetMoveFileHook(nullptr);
    CWriteBack::SetRetryDelays({10, 30, 60, 120, 250, 300});
    RelTest::TearDown();
  }
};

TEST_P(SwapOutcome, NameHoldsOldOrNewAndMessageTellsWhich) {
  const SwapRow& row = GetParam();
  BuildTree(dir.Path(), {{"a.txt", kOld}, {"other.txt", kOld}});
  const CString target = dir / _T("a.txt");
  // Where the platform keeps such an attribute, a swap that falls back to a plain rename must
  // give it to the new content, from whichever name then holds the old file.
  SetFileAttributesW(target, FILE_ATTRIBUTE_HIDDEN);
  const bool hiddenKept = (GetFileAttributesW(target) & FILE_ATTRIBUTE_HIDDEN) != 0;
  int calls = 0;
  SetReplaceFileHook([&](LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags) -> BOOL {
    if (CString(replaced) != target || calls++ >= row.failures)
      return ReplaceFileW(replaced, replacement, backup, flags, nullptr, nullptr);
    if (row.before == Before::RemoveTarget) DeleteFileW(replaced);
    if (row.before == Before::TargetToBackup) MoveFileExW(replaced, backup, MOVEFILE_REPLACE_EXISTING);
    SetLastError(row.error);
    return FALSE;
  });
  SetMoveFileHook([&](LPCWSTR from, LPCWSTR to, DWORD flags) -> BOOL {
    // Our own backup has a temporary name as well: the content tells them apart.
    const bool fromTemp = ReadBytes(from) == kNew;
    if (CString(to) == target && ((row.moveFails && fromTemp) || (row.restoreFails && !fromTemp))) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
    return MoveFileExW(from, to, flags);
  });
  RunJob(ContentJob(dir.Path(), {_T("foo")}, {_T("bar")}));
  if (row.error == ERROR_ACCESS_DENIED) {
    EXPECT_EQ(calls, 1) << "tried again";
  }
  Tree after = Snapshot(dir.Path());
  std::vector<std::string> temps = TempFilesIn(after);
  const std::string message = BoxTexts(dialogs);
  EXPECT_EQ(after["other.txt"], kNew) << "the other file is done all the same";
  const std::string expect = row.expect;
  if (expect == "new") {
    EXPECT_EQ(after["a.txt"], kNew);
    EXPECT_TRUE(temps.empty());
    if (hiddenKept && row.failures > 100) {
      EXPECT_TRUE(GetFileAttributesW(target) & FILE_ATTRIBUTE_HIDDEN);
    }
    // Only the undo line may name it: where the platform lost the old content on the way, the
    // change cannot be undone, and saying so is the truth.
    EXPECT_EQ(message.find("无法写回"), std::string::npos) << message;
    const size_t undoLine = message.find("其修改无法撤销");
    EXPECT_EQ(message.find("a.txt"), undoLine == std::string::npos ? std::string::npos : message.find("a.txt", undoLine))
        << message;
  } else if (expect == "old") {
    EXPECT_EQ(after["a.txt"], kOld);
    EXPECT_TRUE(temps.empty());
    EXPECT_NE(message.find("无法写回，已保持原内容不变"), std::string::npos) << message;
    EXPECT_NE(message.find("a.txt"), std::string::npos) << message;
  } else {
    // Neither could be put back under the name: the new content is kept and both are named.
    EXPECT_EQ(after.count("a.txt"), 0u);
    bool newKept = false;
    for (const std::string& t : temps) {
      if (after[t] == kNew) {
        newKept = true;
        EXPECT_NE(message.find(t), std::string::npos) << message;
      }
      if (row.before == Before::TargetToBackup) {
        EXPECT_TRUE(after[t] == kNew || after[t] == kOld);
      }
    }
    EXPECT_TRUE(newKept);
    EXPECT_NE(message.find("a.txt"), std::string::npos) << message;
    EXPECT_NE(message.find("新内容保存在临时文件中"), std::string::npos) << message;
    for (const std::string& t : temps) DeleteFileW(dir / CString(CString::Buffer(t.begin(), t.end())));
  }
}

const int kAlways = 1000;

INSTANTIATE_TEST_SUITE_P(
    Table, SwapOutcome,
    ::testing::Values(
        SwapRow{"held_for_a_moment", ERROR_SHARING_VIOLATION, 2, Before::Nothing, false, false, "new"},
        SwapRow{"cannot_remove_replaced_then_plain_rename", ERROR_UNABLE_TO_REMOVE_REPLACED, kAlways, Before::Nothing,
                false, false, "new"},
        SwapRow{"cannot_remove_replaced_rename_fails", ERROR_UNABLE_TO_REMOVE_REPLACED, kAlways, Before::Nothing, true,
                false, "old"},
        SwapRow{"cannot_move_replacement_names_kept", ERROR_UNABLE_TO_MOVE_REPLACEMENT, kAlways, Before::Nothing, true,
                false, "old"},
        SwapRow{"cannot_move_replacement_file_gone", ERROR_UNABLE_TO_MOVE_REPLACEMENT, kAlways, Before::RemoveTarget,
                false, false, "new"},
        SwapRow{"cannot_move_replacement_file_gone_rename_fails", ERROR_UNABLE_TO_MOVE_REPLACEMENT, kAlways,
                Before::RemoveTarget, true, false, "stranded"},
        SwapRow{"cannot_move_replacement_2", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, kAlways, Before::TargetToBackup, false,
                false, "new"},
        SwapRow{"cannot_move_replacement_2_old_put_back", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, kAlways,
                Before::TargetToBackup, true, false, "old"},
        SwapRow{"cannot_move_replacement_2_nothing_moves", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, kAlways,
                Before::TargetToBackup, true, true, "stranded"},
        SwapRow{"other_error_then_plain_rename", ERROR_INVALID_PARAMETER, kAlways, Before::Nothing, false, false, "new"},
        SwapRow{"other_error_rename_fails", ERROR_INVALID_PARAMETER, kAlways, Before::Nothing, true, false, "old"},
        // The file's permissions refuse us: no waiting, no copy, no plain rename that would be
        // refused as well.
        SwapRow{"access_denied_is_not_waited_out", ERROR_ACCESS_DENIED, kAlways, Before::Nothing, false, false,
                "old"}),
    [](const ::testing::TestParamInfo<SwapRow>& info) { return std::string(info.param.name); });

using FailureInside = RelTest;

// Memory runs out inside one file: that file keeps its bytes and is named, the others are done.
TEST_F(FailureInside, MemoryFailureInOneFileIsNamedOthersDone) {
  struct Row {
    BOOL caseSensitive;  // TRUE: the raw-byte path; FALSE: line by line
    BOOL findOnly;
  } rows[] = {{TRUE, FALSE}, {FALSE, FALSE}, {TRUE, TRUE}, {FALSE, TRUE}};
  for (const Row& r : rows) {
    ScratchDir tree;
    BuildTree(tree.Path(), {{"a.txt", kOld}, {"b.txt", kOld}, {"c.txt", kOld}});
    SetScanAllocationHook([](const CString& path, size_t) {
      if (path.Right(5) == _T("b.txt")) throw std::bad_alloc();
    });
    dialogs.boxes.clear();
    g_findResults.RemoveAll();
    RunJob(MakeJob(tree.Path(), {_T("foo")}, {_T("bar")}, r.caseSensitive, r.findOnly, TRUE, FALSE, TRUE, FALSE));
    SetScanAllocationHook(nullptr);
    const Bytes done = r.findOnly ? kOld : kNew;
    EXPECT_EQ(Snapshot(tree.Path()), (Tree{{"a.txt", done}, {"b.txt", kOld}, {"c.txt", done}}));
    const std::string message = BoxTexts(dialogs);
    EXPECT_NE(message.find("有 1 个文件读取失败，已保持原内容不变："), std::string::npos) << message;
    EXPECT_NE(message.find("b.txt"), std::string::npos) << message;
    EXPECT_EQ(message.find("a.txt"), std::string::npos) << message;
    std::vector<std::string> results = Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[0].find("a.txt"), std::string::npos);
    EXPECT_NE(results[1].find("c.txt"), std::string::npos);
  }
}

// A find-only run over one file it cannot read does not answer "nothing found".
TEST_F(FailureInside, UnreadFileIsNotNothingFound) {
  BuildTree(dir.Path(), {{"a.txt", kOld}});
  SetScanAllocationHook([](const CString&, size_t) { throw std::bad_alloc(); });
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE));
  SetScanAllocationHook(nullptr);
  const std::string message = BoxTexts(dialogs);
  EXPECT_EQ(message.find("没找到"), std::string::npos) << message;
  EXPECT_NE(message.find("读取失败"), std::string::npos) << message;
}

// A journal that records every call and keeps old contents where it is told.
class RecordingJournal : public CChangeJournal {
 public:
  CString keepIn;  // folder for the old contents; empty: none can be kept
  std::vector<std::string> calls;
  std::vector<CString> backups;
  int counter = 0;
  CString ContentBackupPath(const CString& path, uint64_t, uint64_t, bool, int) override {
    calls.push_back("backup? " + Utf8(path));
    if (keepIn.IsEmpty()) return CString();
    CString p;
    p.Format(_T("%s\\old%d"), (LPCWSTR)keepIn, ++counter);
    return p;
  }
  void ContentReplaced(const CString& path, const CString& backup, uint64_t size, uint64_t hash) override {
    calls.push_back("replaced " + Utf8(path) + " size " + std::to_string(size) + " hash " + std::to_string(hash));
    backups.push_back(backup);
  }
  void ContentNotKept(const CString& path) override { calls.push_back("not kept " + Utf8(path)); }
  void Begin() override {}
  void BackupKept(const CString&) override {}
  void RenameBegins(const CString&, const CString&) override {}
  void Renamed(const CString&, const CString&) override {}
};

using Journal = RelTest;

TEST_F(Journal, OldContentKeptExactlyNewContentHashed) {
  for (BOOL caseSensitive : {TRUE, FALSE}) {
    ScratchDir tree, keep;
    BuildTree(tree.Path(), {{"a.txt", "x\nfoo\n"}, {"same.txt", "bar\r\n"}, {"none.txt", "nothing\r\n"}});
    RecordingJournal journal;
    journal.keepIn = keep.Path();
    std::unique_ptr<CBatchJob> job(
        MakeJob(tree.Path(), {_T("foo")}, {_T("bar")}, caseSensitive, FALSE, TRUE, FALSE, TRUE, FALSE));
    job->m_pJournal = &journal;
    CStringArray files;
    for (const char* f : {"a.txt", "same.txt", "none.txt"}) files.Add(tree / CString(CString::Buffer(f, f + strlen(f))));
    CContentPassOptions options;
    options.m_nThreads = 1;
    options.m_nWindow = 4;
    ReplaceInFiles(*job, files, options);
    const Bytes now = "x\r\nbar\r\n";
    EXPECT_EQ(Snapshot(tree.Path()), (Tree{{"a.txt", now}, {"same.txt", "bar\r\n"}, {"none.txt", "nothing\r\n"}}));
    // Only the file whose bytes change costs anything.
    ASSERT_EQ(journal.calls.size(), 2u);
    EXPECT_EQ(journal.calls[0], "backup? " + Utf8(files[0]));
    EXPECT_EQ(journal.calls[1], "replaced " + Utf8(files[0]) + " size " + std::to_string(now.size()) + " hash " +
                                    std::to_string(ContentHash(now.data(), now.size())));
    ASSERT_EQ(journal.backups.size(), 1u);
    EXPECT_EQ(ReadBytes(journal.backups[0]), "x\nfoo\n");
  }
}

TEST_F(Journal, BackupThatCannotBeMadeIsToldAndFileStillWritten) {
  BuildTree(dir.Path(), {{"a.txt", kOld}});
  RecordingJournal journal;
  journal.keepIn = dir / _T("no such folder");
  std::unique_ptr<CBatchJob> job(ContentJob(dir.Path(), {_T("foo")}, {_T("bar")}));
  job->m_pJournal = &journal;
  CStringArray files;
  files.Add(dir / _T("a.txt"));
  ReplaceInFiles(*job, files);
  EXPECT_EQ(Snapshot(dir.Path()), (Tree{{"a.txt", kNew}}));
  ASSERT_EQ(journal.calls.size(), 2u);
  EXPECT_EQ(journal.calls[1], "not kept " + Utf8(files[0]));
}

// The journal's place cannot take the old file by a rename, and the swap through a backup of our
// own then moves the old file aside without putting the new one in (1177): the new content still
// goes in, and the record says where the journal's copy of the old one is.
TEST_F(Journal, FallbackSwapThatMovedTheOldFileAsideIsRecorded) {
  ScratchDir keep;
  BuildTree(dir.Path(), {{"a.txt", kOld}});
  const CString target = dir / _T("a.txt");
  RecordingJournal journal;
  journal.keepIn = keep.Path();
  int calls = 0;
  SetReplaceFileHook([&](LPCWSTR replaced, LPCWSTR, LPCWSTR backup, DWORD) -> BOOL {
    if (calls++ == 0) {
      SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    } else {
      MoveFileExW(replaced, backup, MOVEFILE_REPLACE_EXISTING);
      SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
    }
    return FALSE;
  });
  std::unique_ptr<CBatchJob> job(ContentJob(dir.Path(), {_T("foo")}, {_T("bar")}));
  job->m_pJournal = &journal;
  CStringArray files;
  files.Add(target);
  ReplaceInFiles(*job, files);
  SetReplaceFileHook(nullptr);
  EXPECT_EQ(Snapshot(dir.Path()), (Tree{{"a.txt", kNew}}));
  ASSERT_EQ(journal.calls.size(), 2u);
  EXPECT_EQ(journal.calls[1].rfind("replaced " + Utf8(target), 0), 0u) << journal.calls[1];
  ASSERT_EQ(journal.backups.size(), 1u);
  EXPECT_EQ(ReadBytes(journal.backups[0]), kOld);
}

// Where the journal cannot keep the old content and the new content cannot be put in place
// either, the file keeps its old content, and nothing says its change cannot be undone.
TEST_F(Journal, FileThatKeptItsOldContentIsNotNamedAsNotKept) {
  BuildTree(dir.Path(), {{"a.txt", kOld}});
  RecordingJournal journal;
  journal.keepIn = dir / _T("no such folder");
  CWriteBack::SetRetryDelays({1, 1});
  SetReplaceFileHook([&](LPCWSTR, LPCWSTR, LPCWSTR, DWORD) -> BOOL {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  });
  SetMoveFileHook([&](LPCWSTR, LPCWSTR, DWORD) -> BOOL {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  });
  std::unique_ptr<CBatchJob> job(ContentJob(dir.Path(), {_T("foo")}, {_T("bar")}));
  job->m_pJournal = &journal;
  CStringArray files, unwritten;
  files.Add(dir / _T("a.txt"));
  CContentPassOptions options;
  options.m_pUnwritten = &unwritten;
  ReplaceInFiles(*job, files, options);
  SetReplaceFileHook(nullptr);
  SetMoveFileHook(nullptr);
  CWriteBack::SetRetryDelays({10, 30, 60, 120, 250, 300});
  EXPECT_EQ(Snapshot(dir.Path()), (Tree{{"a.txt", kOld}}));
  EXPECT_EQ(unwritten.GetSize(), 1);
  for (const std::string& call : journal.calls) EXPECT_EQ(call.find("not kept"), std::string::npos) << call;
}

using TempNames = RelTest;

// The temporary file's create is its own check of the name: names of that form already taken
// beside the file, by a file and by a folder, are passed over and left as they are.
TEST_F(TempNames, TakenNamesArePassedOverAndLeftAlone) {
  BuildTree(dir.Path(), {{"a.txt", kOld}});
  const CString target = dir / _T("a.txt");
  // The names the write-back tries next follow the one taken here.
  const CString probe = NextTempPathBeside(target);
  const int slash = probe.ReverseFind(WCHAR('\\'));
  const std::string digits = Utf8(probe.Mid(slash + 4, probe.GetLength() - slash - 8));
  const unsigned base = unsigned(std::stoul(digits, nullptr, 16));
  auto following = [&](unsigned k) {
    char name[32];
    snprintf(name, sizeof name, "~zt%X.tmp", (base + k) & 0xFFFFFFu);
    return std::string(name);
  };
  const std::string takenFile = following(1), takenFolder = following(2);
  WriteBytes(dir / Wide(takenFile), "mine");
  MakeDir(dir / Wide(takenFolder));
  std::unique_ptr<CBatchJob> job(ContentJob(dir.Path(), {_T("foo")}, {_T("bar")}));
  CStringArray files;
  files.Add(target);
  ReplaceInFiles(*job, files);
  EXPECT_EQ(Snapshot(dir.Path()), (Tree{{"a.txt", kNew}, {takenFile, "mine"}, {takenFolder + "\\", ""}}));
}

using Links = RelTest;

// Find a, replace ab: a file treated twice would end in abb.
TEST_F(Links, HardLinkedFileTreatedOnceAndKeepsBothNames) {
  BuildTree(dir.Path(), {{"a.txt", "a\n"}, {"x.txt", "a\n"}});
  if (!CreateHardLinkW(dir / _T("b.txt"), dir / _T("a.txt"), nullptr)) GTEST_SKIP() << "no hard links here";
  for (int threads : {1, 3}) {
    WriteBytes(dir / _T("a.txt"), "a\n");
    g_findResults.RemoveAll();
    std::unique_ptr<CBatchJob> job(MakeJob(dir.Path(), {_T("a")}, {_T("ab")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
    CStringArray files;
    files.Add(dir / _T("a.txt"));
    files.Add(dir / _T("b.txt"));
    files.Add(dir / _T("x.txt"));
    CContentPassOptions options;
    options.m_nThreads = threads;
    ReplaceInFiles(*job, files, options);
    EXPECT_EQ(ReadBytes(dir / _T("a.txt")), "ab\r\n");
    EXPECT_EQ(ReadBytes(dir / _T("b.txt")), "ab\r\n");
    // Still one file: a write through one name shows under the other.
    WriteBytes(dir / _T("b.txt"), "a\n");
    EXPECT_EQ(ReadBytes(dir / _T("a.txt")), "a\n");
    // The first name in the list has the result.
    EXPECT_EQ(Results(), (std::vector<std::string>{"File:\\a.txt Line:1", "File:\\x.txt Line:1"}));
    WriteBytes(dir / _T("x.txt"), "a\n");
  }
  EXPECT_TRUE(TempFilesIn(Snapshot(dir.Path())).empty());
}

// A file with two names is written through its own name; where that open fails (the file was
// made read-only meanwhile), nothing of it has been touched: it keeps its old content, is named
// as not written, and no temporary file is left.
TEST_F(Links, InPlaceWriteThatCannotOpenKeepsTheOldContent) {
  BuildTree(dir.Path(), {{"a.txt", kOld}});
  if (!CreateHardLinkW(dir / _T("b.txt"), dir / _T("a.txt"), nullptr)) GTEST_SKIP() << "no hard links here";
  // Natively the file is made read-only; Wine lets its root user write such a file, so there
  // another program holds it without letting anyone write.
  struct Locking : RecordingJournal {
    CString lock;
    HANDLE held = INVALID_HANDLE_VALUE;
    CString ContentBackupPath(const CString& path, uint64_t size, uint64_t hash, bool inPlace, int index) override {
#ifdef _WIN32
      held = CreateFileW(lock, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
      SetFileAttributesW(lock, FILE_ATTRIBUTE_READONLY);
#endif
      return RecordingJournal::ContentBackupPath(path, size, hash, inPlace, index);
    }
  } journal;
  CWriteBack::SetRetryDelays({1, 1});
  ScratchDir keep;
  journal.keepIn = keep.Path();
  journal.lock = dir / _T("a.txt");
  std::unique_ptr<CBatchJob> job(ContentJob(dir.Path(), {_T("foo")}, {_T("bar")}));
  job->m_pJournal = &journal;
  CStringArray files, unwritten;
  files.Add(dir / _T("a.txt"));
  CUnfinishedFiles unfinished;
  CContentPassOptions options;
  options.m_pUnwritten = &unwritten;
  options.m_nThreads = 1;
  options.m_pUnfinished = &unfinished;
  ReplaceInFiles(*job, files, options);
  CWriteBack::SetRetryDelays({10, 30, 60, 120, 250, 300});
  if (journal.held != INVALID_HANDLE_VALUE) CloseHandle(journal.held);
  SetFileAttributesW(dir / _T("a.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Snapshot(dir.Path()), (Tree{{"a.txt", kOld}, {"b.txt", kOld}}));
  EXPECT_EQ(unwritten.GetSize(), 1);
  EXPECT_TRUE(unfinished.m_stranded.IsEmpty()) << "named as having lost its content";
}

TEST_F(Links, SymbolicallyLinkedFileGetsContentAtTargetAndStaysALink) {
#ifdef _WIN32
  GTEST_SKIP() << "file links cannot be made by this test under Wine";
#else
  BuildTree(dir.Path(), {{"real.txt", "a\n"}});
  const std::string real = Utf8(dir.Path()) + "/real.txt", link = Utf8(dir.Path()) + "/link.txt";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  std::unique_ptr<CBatchJob> job(MakeJob(dir.Path(), {_T("a")}, {_T("ab")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  CStringArray files;
  files.Add(dir / _T("link.txt"));
  files.Add(dir / _T("real.txt"));
  CStringArray unwritten;
  CUnfinishedFiles unfinished;
  CContentPassOptions options;
  options.m_pUnwritten = &unwritten;
  options.m_nThreads = 2;
  options.m_pUnfinished = &unfinished;
  ReplaceInFiles(*job, files, options);
  EXPECT_TRUE(unwritten.IsEmpty() && unfinished.m_unread.IsEmpty() && unfinished.m_stranded.IsEmpty());
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadBytes(dir / _T("real.txt")), "ab\r\n");
  // The target is in the list too: the find is reported once, under the file's own name.
  EXPECT_EQ(Results(), (std::vector<std::string>{"File:\\real.txt Line:1"}));
  EXPECT_TRUE(TempFilesIn(Snapshot(dir.Path())).empty());
#endif
}

}  // namespace
