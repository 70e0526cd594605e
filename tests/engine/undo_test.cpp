// Undo of the last run: a run with its journal, then the undo, compared whole against the tree
// before the run; what an undo must leave alone; the journal's life across runs; a journal that
// cannot be written.
#include "engine/undo.h"

#include <random>
#include <vector>

#include "engine/batch_run.h"
#include "engine/write_back.h"
#include "tests/engine/engine_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

using namespace ztest;

namespace {

const Bytes kU16Le("\xFF\xFE" "f\0o\0o\0\n\0\x2D\x4E", 12);
const Bytes kU16Be("\xFE\xFF" "\0f\0o\0o\0\r\0\n", 12);

// Every encoding and mark the run rewrites, in folders and files whose names hold the find.
Tree Fixture() {
  return {{"FooDir\\", ""},
          {"FooDir\\FooSub\\", ""},
          {"FooDir\\FooSub\\Foo Deep.TXT", kU16Le},
          {"FooDir\\ansi foo.txt", "\xD6\xD0\xCE\xC4 foo\n"},
          {"Docs\\", ""},
          {"Docs\\Foo Notes.TXT", "no find here"},
          {"Docs\\u8.txt", "\xEF\xBB\xBF" "\xE4\xB8\xAD foo\r\n"},
          {"Docs\\plain8.txt", "\xC3\xA9 Foo\n"},
          {"Docs\\be.txt", kU16Be},
          {"keep.txt", "kept\r\n"}};
}

// A content run that also renames, with numbering on and "keep the name" off: the old names are
// gone from the tree afterwards.
CBatchJob* RenamingJob(const CString& folder, LPCWSTR find = _T("foo"), LPCWSTR with = _T("bar")) {
  return MakeJob(folder, {find}, {with}, FALSE, FALSE, TRUE, FALSE, FALSE, TRUE);
}

class Undo : public SummaryFileTest {
 protected:
  void SetUp() override {
    SummaryFileTest::SetUp();
    RemoveUndoJournal();
  }
  void TearDown() override {
    FailUndoJournalWritesAfter(-1);
#ifndef _WIN32
    PosixFailWritesAfter(-1);
#endif
    RemoveUndoJournal();
    SummaryFileTest::TearDown();
  }
  CUndoOutcome RunUndo() {
    CUndoOutcome out;
    UndoLastRun(out);
    return out;
  }
  ScratchDir dir;
  DialogCapture dialogs;
};

TEST_F(Undo, ContentAndRenameRunGivesBackTheExactTree) {
  BuildTree(dir.Path(), Fixture());
  const Tree before = Snapshot(dir.Path());
  RunJob(RenamingJob(dir.Path()));
  const Tree after = Snapshot(dir.Path());
  ASSERT_NE(after, before);
  EXPECT_EQ(after.count("FooDir\\"), 0u) << "the folders were renamed";
  EXPECT_EQ(after.count("Docs\\Foo Notes.TXT"), 0u) << "the file names were replaced by numbers";
  EXPECT_TRUE(dialogs.boxes.empty());
  ASSERT_TRUE(UndoJournalExists());

  const int stepsBefore = Steps();
  CUndoOutcome out = RunUndo();
  EXPECT_EQ(Snapshot(dir.Path()), before);
  // Six files rewritten (keep.txt already had its line ends, so its bytes never changed and it
  // has nothing to undo); three files and two folders renamed.
  EXPECT_EQ(out.m_nContents, 6);
  EXPECT_EQ(out.m_nNames, 5);
  EXPECT_TRUE(out.m_failed.empty());
  EXPECT_EQ(UndoOutcomeMessage(out), _T("已撤销：6 个文件内容，5 个名称。"));
  EXPECT_EQ(Steps() - stepsBefore, 11) << "one progress step per item";
  EXPECT_FALSE(UndoJournalExists()) << "the journal goes once it has been used";
  EXPECT_TRUE(ListDir(UndoJournalFolder()).empty());
}

// A run that rewrites more files than one shelf of the journal holds: no folder of the journal
// grows with the run, every old content is found again, and the undo leaves nothing behind.
TEST_F(Undo, RunOfManyFilesIsKeptOnShelvesAndUndoneWhole) {
  const int kFiles = 150;
  Tree tree;
  for (int i = 0; i < kFiles; ++i) tree["f" + std::to_string(i) + ".txt"] = "foo " + std::to_string(i) + "\n";
  BuildTree(dir.Path(), tree);
  const Tree before = Snapshot(dir.Path());
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  ASSERT_EQ(Snapshot(dir.Path())["f7.txt"], "bar 7\r\n");
  std::map<std::string, int> perFolder;
  int backups = 0;
  for (const auto& entry : Snapshot(UndoJournalFolder())) {
    const std::string& name = entry.first;
    if (name.back() == '\\' || name == "~zt0.tmp") continue;
    ++backups;
    ++perFolder[name.substr(0, name.rfind('\\') + 1)];
  }
  EXPECT_EQ(backups, kFiles);
  for (const auto& folder : perFolder) EXPECT_LE(folder.second, 64) << folder.first;

  CUndoOutcome out = RunUndo();
  EXPECT_EQ(Snapshot(dir.Path()), before);
  EXPECT_EQ(out.m_nContents, kFiles);
  EXPECT_TRUE(out.m_failed.empty());
  EXPECT_FALSE(Exists(UndoJournalFolder())) << "shelves and all";
}

TEST_F(Undo, SecondRunReplacesTheJournalAndIsUndoneAlone) {
  BuildTree(dir.Path(), {{"a.txt", "foo one\r\n"}, {"foo.txt", "x foo\r\n"}, {"b.txt", "nothing\r\n"}});
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  const Tree afterFirst = Snapshot(dir.Path());
  ASSERT_EQ(afterFirst, (Tree{{"a.txt", "bar one\r\n"}, {"bar.txt", "x bar\r\n"}, {"b.txt", "nothing\r\n"}}));
  // Runs that change nothing leave the first run's journal as it is: a find-only run, and a
  // replacement whose text is nowhere.
  RunJob(MakeJob(dir.Path(), {_T("bar")}, {_T("baz")}, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE));
  RunJob(MakeJob(dir.Path(), {_T("zzz")}, {_T("y")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  std::vector<CJournalRecord> first;
  ASSERT_TRUE(ReadUndoJournal(UndoJournalFolder(), first));
  EXPECT_EQ(first.size(), 11u) << "the start with the three listed files, two kept contents (begun and done), one "
                                  "rename (begun and done), the end";

  RunJob(MakeJob(dir.Path(), {_T("bar")}, {_T("baz")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  ASSERT_EQ(Snapshot(dir.Path()),
            (Tree{{"a.txt", "baz one\r\n"}, {"baz.txt", "x baz\r\n"}, {"b.txt", "nothing\r\n"}}));
  CUndoOutcome out = RunUndo();
  EXPECT_EQ(Snapshot(dir.Path()), afterFirst);
  EXPECT_EQ(out.m_nContents, 2);
  EXPECT_EQ(out.m_nNames, 1);
  // Nothing older is left to undo.
  EXPECT_FALSE(UndoJournalExists());
  out = RunUndo();
  EXPECT_EQ(Snapshot(dir.Path()), afterFirst);
  EXPECT_EQ(out.m_nContents + out.m_nNames, 0);
}

TEST_F(Undo, WorkChangedSinceIsLeftAloneAndNamed) {
  BuildTree(dir.Path(), {{"edited.txt", "foo\r\n"},
                         {"same.txt", "foo\r\n"},
                         {"sized.txt", "foo\r\n"},
                         {"gone.txt", "foo\r\n"},
                         {"foo taken.txt", "mine\r\n"},
                         {"foo moved.txt", "mine\r\n"}});
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  ASSERT_EQ(ReadBytes(dir / _T("edited.txt")), "bar\r\n");
  // After the run: one file edited to other bytes of the same length, one to another length,
  // one deleted; an old name taken by a new file, a renamed file moved away.
  WriteBytes(dir / _T("edited.txt"), "baz\r\n");
  WriteBytes(dir / _T("sized.txt"), "bar\r\nmore\r\n");
  ASSERT_TRUE(DeleteFileW(dir / _T("gone.txt")));
  WriteBytes(dir / _T("foo taken.txt"), "someone else's\r\n");
  ASSERT_TRUE(MoveFileW(dir / _T("bar moved.txt"), dir / _T("elsewhere.txt")));

  CUndoOutcome out = RunUndo();
  EXPECT_EQ(Snapshot(dir.Path()), (Tree{{"edited.txt", "baz\r\n"},
                                        {"same.txt", "foo\r\n"},
                                        {"sized.txt", "bar\r\nmore\r\n"},
                                        {"foo taken.txt", "someone else's\r\n"},
                                        {"bar taken.txt", "mine\r\n"},
                                        {"elsewhere.txt", "mine\r\n"}}));
  EXPECT_EQ(out.m_nContents, 1);
  EXPECT_EQ(out.m_nNames, 0);
  const CString message = UndoOutcomeMessage(out);
  for (LPCWSTR name : {_T("edited.txt"), _T("sized.txt"), _T("gone.txt"), _T("foo taken.txt"), _T("foo moved.txt")})
    EXPECT_NE(message.Find(name), -1) << Utf8(name) << " | " << Utf8(message);
  EXPECT_NE(message.Find(dir / CString(_T("foo taken.txt（原名称已被占用）"))), -1) << Utf8(message);
  EXPECT_NE(message.Find(dir / CString(_T("edited.txt（此后已被更改）"))), -1) << Utf8(message);
  EXPECT_EQ(message.Find(_T("same.txt")), -1);
}

// The program ended inside a swap: the old content had gone to the journal, the new one was
// still under its temporary name, and the file's own name was free. The undo puts the old
// content back under the name; when it cannot, the journal stays, since it holds the only copy.
TEST_F(Undo, ProgramEndedInsideTheSwapGivesTheOldContentBack) {
  for (bool moveFails : {false, true}) {
    SCOPED_TRACE(moveFails ? "the move back fails" : "the move back works");
    ScratchDir tree;
    const CString file = tree / _T("a.txt");
    WriteBytes(file, "foo\n");
    RunJob(MakeJob(tree.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
    ASSERT_EQ(ReadBytes(file), "bar\r\n");
    // The index as the program left it: the record of the new content was never written, and
    // the new content is under a temporary name beside the file.
    const CString index = UndoJournalFolder() + _T("\\~zt0.tmp");
    Bytes bytes = ReadBytes(index);
    std::vector<CJournalRecord> records;
    // Records go from the end until the last is the one that the old content was about to be kept.
    for (;;) {
      ASSERT_TRUE(ReadUndoJournal(UndoJournalFolder(), records));
      ASSERT_FALSE(records.empty());
      if (records.back().m_kind == CJournalRecord::kBackup) break;
      const size_t last = bytes.rfind(std::string("\n\0", 2), bytes.size() - 3);
      ASSERT_NE(last, std::string::npos);
      bytes = bytes.substr(0, last + 2);
      WriteBytes(index, bytes);
    }
    records.erase(records.begin(), records.end() - 1);
    const CString stranded = tree / _T("~zt1234.tmp");
    ASSERT_TRUE(MoveFileW(file, stranded));

    if (moveFails) SetMoveFileHook([](LPCWSTR, LPCWSTR, DWORD) { return FALSE; });
    CUndoOutcome out = RunUndo();
    SetMoveFileHook(nullptr);
    if (!moveFails) {
      EXPECT_EQ(Snapshot(tree.Path()), (Tree{{"a.txt", "foo\n"}, {"~zt1234.tmp", "bar\r\n"}}))
          << "the old content is back; the new one is left where it was, never deleted by its name";
      EXPECT_EQ(out.m_nContents, 1);
      EXPECT_TRUE(out.m_failed.empty());
      EXPECT_FALSE(UndoJournalExists());
    } else {
      EXPECT_EQ(Snapshot(tree.Path()), (Tree{{"~zt1234.tmp", "bar\r\n"}}));
      ASSERT_EQ(out.m_failed.size(), 1u);
      EXPECT_EQ(out.m_failed[0].m_reason, CUndoOutcome::kCannotWrite);
      EXPECT_EQ(ReadBytes(records[0].m_backup), "foo\n") << "the only copy of the old content is kept";
      EXPECT_TRUE(UndoJournalExists());
    }
    RemoveUndoJournal();
  }
}

TEST_F(Undo, CaseOnlyRenameIsUndone) {
  BuildTree(dir.Path(), {{"FOO.TXT", "x\r\n"}, {"Sub FOO\\", ""}});
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("foo")}, FALSE, FALSE, TRUE, TRUE, TRUE, FALSE));
  // The stand-in gives the entries their lowered names; Wine takes the run's lowered path for
  // the same name and leaves them, which must then leave nothing to undo either.
  const Tree lowered{{"foo.txt", "x\r\n"}, {"sub foo\\", ""}};
  const Tree before{{"FOO.TXT", "x\r\n"}, {"Sub FOO\\", ""}};
  const Tree after = Snapshot(dir.Path());
  ASSERT_TRUE(after == lowered || after == before);
  CUndoOutcome out = RunUndo();
  EXPECT_EQ(Snapshot(dir.Path()), before);
  EXPECT_EQ(out.m_nNames, after == lowered ? 2 : 0);
  EXPECT_TRUE(out.m_failed.empty());
}

TEST_F(Undo, RecordCutOffByTheEndOfTheProgramIsLeftOut) {
  BuildTree(dir.Path(), {{"a foo.txt", "1"}, {"b foo.txt", "2"}});
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE));
  ASSERT_EQ(Snapshot(dir.Path()), (Tree{{"a bar.txt", "1"}, {"b bar.txt", "2"}}));
  // The program ended while it wrote the second rename's record.
  std::vector<CJournalRecord> records;
  ASSERT_TRUE(ReadUndoJournal(UndoJournalFolder(), records));
  ASSERT_EQ(records.size(), 6u) << "the start, two renames (begun and done), the end";
  const CString index = UndoJournalFolder() + _T("\\~zt0.tmp");
  Bytes bytes = ReadBytes(index);
  // The end record and part of the second rename's "done" go.
  ASSERT_GT(bytes.size(), 10u);
  WriteBytes(index, bytes.substr(0, bytes.size() - 10));
  std::vector<CJournalRecord> left;
  ASSERT_TRUE(ReadUndoJournal(UndoJournalFolder(), left));
  ASSERT_EQ(left.size(), 4u) << "the cut-off record is left out";
  CUndoOutcome out = RunUndo();
  // The record made before the second rename still lets it be undone.
  EXPECT_EQ(out.m_nNames, 2);
  EXPECT_TRUE(out.m_failed.empty());
  EXPECT_EQ(Snapshot(dir.Path()), (Tree{{"a foo.txt", "1"}, {"b foo.txt", "2"}}));
  EXPECT_EQ(Snapshot(dir.Path()).size(), 2u);
}

TEST_F(Undo, OutcomeMessageNamesFiveItemsThenCounts) {
  CUndoOutcome out;
  out.m_nContents = 3;
  out.m_nNames = 1;
  const CUndoOutcome::Reason reasons[] = {CUndoOutcome::kChangedSince, CUndoOutcome::kNameTaken,
                                          CUndoOutcome::kCannotWrite, CUndoOutcome::kNotKept,
                                          CUndoOutcome::kChangedSince, CUndoOutcome::kChangedSince,
                                          CUndoOutcome::kChangedSince};
  for (int i = 0; i < 7; ++i) {
    CString p;
    p.Format(_T("C:\\t\\f%d.txt"), i);
    // Where an old content could not be put back, the box says where it stays.
    out.m_failed.push_back({p, reasons[i], i == 0 ? CString(_T("C:\\d\\undo\\~zt1.tmp\\~zt2.tmp")) : CString()});
  }
  EXPECT_EQ(Utf8(UndoOutcomeMessage(out)),
            "已撤销：3 个文件内容，1 个名称。\r\n有 7 项未能撤销："
            "\r\nC:\\t\\f0.txt（此后已被更改）原内容保存在：C:\\d\\undo\\~zt1.tmp\\~zt2.tmp\r\nC:\\t\\f1.txt（原名称已被占用）\r\nC:\\t\\f2.txt（无法写入）"
            "\r\nC:\\t\\f3.txt（原内容未能保存）\r\nC:\\t\\f4.txt（此后已被更改）\r\n……以及另外 2 个");
}

// The journal's index fails as on a full disk, at once or part way: the run's changes are those
// of a run without a journal, its closing message says it cannot be undone, and none is offered.
TEST_F(Undo, JournalThatCannotBeWrittenLeavesTheRunAsWithoutIt) {
  for (long long budget : {0LL, 40LL, 300LL}) {
    ScratchDir plain, journalled;
    BuildTree(plain.Path(), Fixture());
    BuildTree(journalled.Path(), Fixture());
    CBatchJob* without = RenamingJob(plain.Path());
    without->m_bKeepJournal = FALSE;
    RunJob(without);
    ASSERT_TRUE(dialogs.boxes.empty());
    FailUndoJournalWritesAfter(budget);
    RunJob(RenamingJob(journalled.Path()));
    FailUndoJournalWritesAfter(-1);
    EXPECT_EQ(Snapshot(journalled.Path()), Snapshot(plain.Path())) << budget;
    ASSERT_EQ(dialogs.boxes.size(), 1u) << budget;
    EXPECT_EQ(dialogs.boxes[0], _T("撤销记录无法写入（磁盘可能已满），本次操作无法撤销。"));
    EXPECT_FALSE(UndoJournalExists()) << budget;
    EXPECT_FALSE(Exists(UndoJournalFolder())) << "no backups left behind";
    dialogs.boxes.clear();
  }
}

#ifdef _WIN32
// A run of another instance of the program still writes its journal (it holds the index): a run
// here changes what it changes, keeps no journal and says so, and that run's journal stays whole
// and is not undone until that run has ended.
TEST_F(Undo, JournalOfARunStillGoingIsLeftWhole) {
  BuildTree(dir.Path(), {{"a.txt", "foo\r\n"}});
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  std::vector<CJournalRecord> first;
  ASSERT_TRUE(ReadUndoJournal(UndoJournalFolder(), first));
  const Tree journal = Snapshot(UndoJournalFolder());
  HANDLE held = CreateFileW(UndoJournalFolder() + _T("\\~zt0.tmp"), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ScratchDir other;
  BuildTree(other.Path(), {{"b.txt", "foo\r\n"}});
  RunJob(MakeJob(other.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  // Nor is that run offered for undoing half way.
  EXPECT_FALSE(UndoJournalExists());
  EXPECT_EQ(RunUndo().m_nContents, 0);
  EXPECT_EQ(ReadBytes(dir / _T("a.txt")), "bar\r\n");
  CloseHandle(held);
  EXPECT_EQ(ReadBytes(other / _T("b.txt")), "bar\r\n");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], _T("撤销记录无法写入（磁盘可能已满），本次操作无法撤销。"));
  EXPECT_EQ(Snapshot(UndoJournalFolder()), journal) << "the other run's journal, untouched";
  CUndoOutcome out = RunUndo();
  EXPECT_EQ(out.m_nContents, 1);
  EXPECT_EQ(ReadBytes(dir / _T("a.txt")), "foo\r\n");
}
#endif

// An undo that cannot put a file back for a passing reason (another program holds it) keeps that
// file's old content and the journal, and says where; once the file is free, a second undo puts
// it back and finishes, and the first undo's work is not undone twice.
TEST_F(Undo, PassingFailureKeepsTheOldContentForASecondUndo) {
  BuildTree(dir.Path(), {{"a.txt", "foo a\r\n"}, {"b.txt", "foo b\r\n"}, {"c foo.txt", "x\r\n"}});
  const Tree before = Snapshot(dir.Path());
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  ASSERT_NE(Snapshot(dir.Path()), before);
  const CString held = dir / _T("a.txt");
  auto refuse = [&](LPCWSTR target) {
    if (CString(target) != held) return false;
    SetLastError(ERROR_SHARING_VIOLATION);
    return true;
  };
  CWriteBack::SetRetryDelays({});
  SetReplaceFileHook([&](LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags) -> BOOL {
    if (refuse(replaced)) return FALSE;
    return ReplaceFileW(replaced, replacement, backup, flags, nullptr, nullptr);
  });
  SetMoveFileHook([&](LPCWSTR from, LPCWSTR to, DWORD flags) -> BOOL {
    if (refuse(to)) return FALSE;
    return MoveFileExW(from, to, flags);
  });
  CUndoOutcome first = RunUndo();
  SetReplaceFileHook(nullptr);
  SetMoveFileHook(nullptr);
  CWriteBack::SetRetryDelays({10, 30, 60, 120, 250, 300});
  EXPECT_EQ(ReadBytes(held), "bar a\r\n");
  EXPECT_EQ(ReadBytes(dir / _T("b.txt")), "foo b\r\n");
  ASSERT_EQ(first.m_failed.size(), 1u);
  EXPECT_EQ(first.m_failed[0].m_reason, CUndoOutcome::kCannotWrite);
  ASSERT_FALSE(first.m_failed[0].m_kept.IsEmpty());
  EXPECT_EQ(ReadBytes(first.m_failed[0].m_kept), "foo a\r\n");
  EXPECT_NE(Utf8(UndoOutcomeMessage(first)).find("原内容保存在：" + Utf8(first.m_failed[0].m_kept)), std::string::npos);
  EXPECT_TRUE(UndoJournalExists());

  CUndoOutcome second = RunUndo();
  EXPECT_EQ(Snapshot(dir.Path()), before);
  EXPECT_EQ(second.m_nContents, 1);
  EXPECT_EQ(second.m_nNames, 0);
  EXPECT_TRUE(second.m_failed.empty()) << Utf8(UndoOutcomeMessage(second));
  EXPECT_FALSE(Exists(UndoJournalFolder()));
}

// A file edited after the undo checked it and before its old content went in: the edit stays
// under the name, the old content stays in the journal, and the box says so.
TEST_F(Undo, EditBetweenTheCheckAndTheRestoreIsKept) {
  BuildTree(dir.Path(), {{"a.txt", "foo a\r\n"}});
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  const CString file = dir / _T("a.txt");
  ASSERT_EQ(ReadBytes(file), "bar a\r\n");
  bool edited = false;
  SetReplaceFileHook([&](LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags) -> BOOL {
    if (!edited && CString(replaced) == file) {
      edited = true;
      WriteBytes(file, "the user's edit\r\n");
    }
    return ReplaceFileW(replaced, replacement, backup, flags, nullptr, nullptr);
  });
  CUndoOutcome out = RunUndo();
  SetReplaceFileHook(nullptr);
  ASSERT_TRUE(edited);
  EXPECT_EQ(ReadBytes(file), "the user's edit\r\n");
  ASSERT_EQ(out.m_failed.size(), 1u);
  EXPECT_EQ(out.m_failed[0].m_reason, CUndoOutcome::kChangedSince);
  EXPECT_EQ(ReadBytes(out.m_failed[0].m_kept), "foo a\r\n");
  EXPECT_EQ(Snapshot(dir.Path()).size(), 1u) << "nothing left beside it";
}

// A data folder that cannot take the journal at all is not a full disk, and is not called one.
TEST_F(Undo, DataFolderThatCannotTakeTheJournalIsNamedSo) {
  BuildTree(dir.Path(), {{"a.txt", "foo\r\n"}});
  ScratchDir elsewhere;
  WriteBytes(elsewhere / _T("file"), "not a folder");
  CUndoJournal journal(elsewhere / _T("file\\undo"));
  CBatchJob* job = MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE);
  job->m_pJournal = &journal;
  RunJob(job);
  journal.Finish();
  EXPECT_EQ(ReadBytes(dir / _T("a.txt")), "bar\r\n");
  EXPECT_EQ(journal.ClosingLine(), CString(_T("撤销记录无法写入（数据文件夹不可写），本次操作无法撤销。")));
}

#ifndef _WIN32
// The tree on another volume than the data folder: the old contents reach the journal by a copy
// made at once, without first waiting out a rename the platform can never make there.
TEST_F(Undo, TreeOnAnotherVolumeIsKeptByCopyWithoutWaiting) {
  ScratchDir volume;
  PosixMapDrive('V', Utf8(volume.Path()).c_str());
  const CString root = _T("V:\\t");
  MakeDir(root);
  BuildTree(root, {{"a.txt", "foo a\r\n"}, {"b.txt", "foo b\r\n"}});
  const Tree before = Snapshot(root);
  int swaps = 0;
  SetReplaceFileHook([&](LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags) -> BOOL {
    ++swaps;
    return ReplaceFileW(replaced, replacement, backup, flags, nullptr, nullptr);
  });
  RunJob(MakeJob(root, {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  SetReplaceFileHook(nullptr);
  EXPECT_EQ(ReadBytes(root + _T("\\a.txt")), "bar a\r\n");
  EXPECT_EQ(swaps, 2) << "one swap a file, none waited out";
  EXPECT_TRUE(dialogs.boxes.empty()) << Utf8(dialogs.boxes.empty() ? CString() : dialogs.boxes[0]);
  CUndoOutcome out = RunUndo();
  EXPECT_EQ(out.m_nContents, 2);
  EXPECT_EQ(Snapshot(root), before);
  PosixMapDrive('V', nullptr);
}
#endif

#ifdef _WIN32
// While an undo works from the journal, a run of another instance cannot replace it: that run
// keeps no journal and says so, and the undo finishes whole.
TEST_F(Undo, UndoHoldsItsJournalAgainstARunOfAnotherInstance) {
  BuildTree(dir.Path(), {{"a.txt", "foo a\r\n"}, {"b.txt", "foo b\r\n"}});
  const Tree before = Snapshot(dir.Path());
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  bool otherLeftAlone = false, tried = false;
  SetReplaceFileHook([&](LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags) -> BOOL {
    if (!tried) {
      tried = true;
      CUndoJournal other;
      other.Begin();
      otherLeftAlone = other.Failed();
    }
    return ReplaceFileW(replaced, replacement, backup, flags, nullptr, nullptr);
  });
  CUndoOutcome out = RunUndo();
  SetReplaceFileHook(nullptr);
  EXPECT_TRUE(tried);
  EXPECT_TRUE(otherLeftAlone);
  EXPECT_EQ(out.m_nContents, 2);
  EXPECT_TRUE(out.m_failed.empty());
  EXPECT_EQ(Snapshot(dir.Path()), before);
}
#endif

#ifndef _WIN32
// A real small file system for the data folder: the big file's old content does not fit, the
// rest does. The big file is rewritten all the same and named as the one that cannot be undone;
// the undo gives back the others and names it.
TEST_F(Undo, BackupThatDoesNotFitIsNamed) {
  const std::string mnt = Utf8(data.Path()) + "/small";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  SmallFileSystem small(mnt);
  if (!small.Mounted()) GTEST_SKIP() << small.Why();
  const CString folder = Wide(mnt) + _T("/undo");
  Bytes big, bigNew;
  while (big.size() < 100000) {
    big += "foo is here\r\n";
    bigNew += "bar is here\r\n";
  }
  BuildTree(dir.Path(), {{"big.txt", big}, {"small.txt", "foo\r\n"}});
  CUndoJournal journal(folder);
  CBatchJob* job = MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE);
  job->m_pJournal = &journal;
  RunJob(job);
  journal.Finish();
  EXPECT_EQ(ReadBytes(dir / _T("big.txt")), bigNew);
  EXPECT_EQ(ReadBytes(dir / _T("small.txt")), "bar\r\n");
  EXPECT_EQ(journal.ClosingLine(), CString(_T("以下文件的原内容未能保存，其修改无法撤销：")) + (dir / _T("big.txt")));
  CUndoOutcome out;
  UndoLastRun(out, folder);
  EXPECT_EQ(ReadBytes(dir / _T("small.txt")), "foo\r\n");
  EXPECT_EQ(ReadBytes(dir / _T("big.txt")), bigNew);
  ASSERT_EQ(out.m_failed.size(), 1u);
  EXPECT_EQ(out.m_failed[0].m_reason, CUndoOutcome::kNotKept);
}
#endif

}  // namespace

namespace {

// The content hash is the CRC-64 of XZ (before its final inversion), whatever the pieces it is
// fed in: the write-back hashes what it writes in its own pieces, the undo in others.
TEST(ContentHashTest, KnownValueAndAnyPieces) {
  const std::string check = "123456789";
  EXPECT_EQ(~ContentHash(check.data(), check.size()), 0x995DC9BBDF1939FAull);
  std::string text;
  for (int i = 0; i < 1000; ++i) text += char(i * 37 + (i >> 3));
  const uint64_t whole = ContentHash(text.data(), text.size());
  for (size_t cut : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(500), size_t(999)}) {
    uint64_t h = ContentHash(text.data(), cut);
    EXPECT_EQ(ContentHash(text.data() + cut, text.size() - cut, h), whole) << cut;
  }
  std::string changed = text;
  changed[500] ^= 1;
  EXPECT_NE(ContentHash(changed.data(), changed.size()), whole);
}

// The register one bit at a time, straight from the polynomial.
uint64_t BitByBitHash(const unsigned char* p, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    for (int k = 0; k < 8; ++k) h = (h & 1) ? (h >> 1) ^ 0xC96C5795D7870F42ull : h >> 1;
  }
  return h;
}

// Whatever way the machine computes it (sixteen bytes a step where it can), the value is the
// register's, for every length around the steps, any start in memory and any register before.
TEST(ContentHashTest, SameAsBitByBitForEveryLengthStartAndRegister) {
  std::mt19937_64 rng(20261213);
  std::vector<unsigned char> data(70000);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {1023, 1024, 1025, 4096 + 15, 65536 + 7}) lengths.push_back(n);
  for (size_t n : lengths) {
    for (int round = 0; round < 3; ++round) {
      const size_t at = size_t(rng() % 16);
      const uint64_t start = round == 0 ? ~0ull : round == 1 ? 0 : rng();
      ASSERT_EQ(ContentHash(data.data() + at, n, start), BitByBitHash(data.data() + at, n, start))
          << n << " bytes from " << at << ", round " << round;
    }
  }
}

}  // namespace
