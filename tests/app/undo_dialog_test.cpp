// The undo button of the main dialog, pressed as the user does, against runs made through the
// same dialog: the tree given back whole, the journal's life across a restart, work changed
// since the run left alone and named, and a run whose journal could not be written.
#include <gtest/gtest.h>

#include "engine/undo_journal.h"
#include "tests/app/dialog_harness.h"
#include "tests/support/test_support.h"

using ztest::DialogUnderTest;
using ztest::Snapshot;
using ztest::Utf8;
using ztest::WaitUntil;

namespace {

// The first box PressUndo expects after a press, before the box that ends the undo.
const WCHAR kConfirm[] = L"确定要撤销上次的替换和重命名吗？";

// Relative path to bytes; a key ending in a backslash stands for a folder, and its value is
// ignored.
typedef std::map<std::string, std::string> Tree;

// The map is sorted, so a folder key such as "FooDir\\" is a prefix of its children's keys and
// comes before them; each folder therefore exists before anything inside it is written.
void Build(const ztest::ScratchDir& dir, const Tree& tree) {
  for (const auto& [rel, bytes] : tree) {
    if (rel.back() == '\\')
      ztest::MakeDir(dir / ztest::Wide(rel.substr(0, rel.size() - 1)));
    else
      ztest::WriteBytes(dir / ztest::Wide(rel), bytes);
  }
}

bool Enabled(DialogUnderTest& d, int id) { return ::IsWindowEnabled(d.Item(id)) != FALSE; }

// Both conditions are needed: the run flag alone can clear before the dialog enables OK again.
bool WaitIdle(DialogUnderTest& d) {
  return WaitUntil([&] { return !d.RunInProgress() && Enabled(d, IDOK); });
}

// A content run that also renames, numbered and without the old names.
void RunReplace(DialogUnderTest& d, const CString& folder, LPCWSTR find, LPCWSTR with) {
  d.SetText(IDC_FOLDER, folder);
  d.SetText(IDC_FIND, find);
  d.SetText(IDC_REPLACE, with);
  ::SendMessageW(d.Item(IDC_FIND_ONLY), BM_SETCHECK, BST_UNCHECKED, 0);
  ::SendMessageW(d.Item(IDC_KEEP_NAME), BM_SETCHECK, BST_UNCHECKED, 0);
  ::SendMessageW(d.Item(IDC_NUMBER_FILES), BM_SETCHECK, BST_CHECKED, 0);
  // An ASSERT failing here ends only this helper, so callers keep running after a failed run.
  d.Command(IDOK);
  ASSERT_TRUE(WaitIdle(d));
}

// A real press of 1016, then the wait for the undo's end box.
void PressUndo(DialogUnderTest& d) {
  // Counting the boxes first lets the check below find the confirmation at index boxes, with the
  // end box after it.
  const size_t boxes = d.seams.Boxes().size();
  ::PostMessageW(d.Item(IDC_UNDO), BM_CLICK, 0, 0);
  // The click is posted, so the test thread is not held while the dialog handles it and can wait
  // for both boxes itself.
  ASSERT_TRUE(WaitUntil([&] { return d.seams.Boxes().size() >= boxes + 2; })) << "no confirmation and end box";
  ASSERT_TRUE(WaitIdle(d));
  EXPECT_EQ(d.seams.Boxes()[boxes], kConfirm);
}

class UndoButton : public ::testing::Test {
 protected:
  // Removing the journal first keeps an earlier test's run from enabling the undo button.
  void SetUp() override { RemoveUndoJournal(); }
  void TearDown() override {
    // Lifts any failure a test set with FailUndoJournalWritesAfter, so later tests can write the
    // journal.
    FailUndoJournalWritesAfter(-1);
    RemoveUndoJournal();
  }
  ztest::ScratchDir dir;
};

TEST_F(UndoButton, GivesBackTheExactTreeOfEveryEncoding) {
  Build(dir, {{"FooDir\\", ""},
              {"FooDir\\FooSub\\", ""},
              {"FooDir\\FooSub\\Foo Deep.TXT", std::string("\xFF\xFE" "f\0o\0o\0\n\0\x2D\x4E", 12)},
              {"FooDir\\ansi foo.txt", "\xD6\xD0\xCE\xC4 foo\n"},
              {"Docs\\", ""},
              {"Docs\\Foo Notes.TXT", "no find here"},
              {"Docs\\u8.txt", "\xEF\xBB\xBF" "\xE4\xB8\xAD foo\r\n"},
              {"Docs\\plain8.txt", "\xC3\xA9 foo\n"},
              {"Docs\\be.txt", std::string("\xFE\xFF" "\0f\0o\0o\0\r\0\n", 12)}});
  const Tree before = Snapshot(dir.Path());
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  EXPECT_FALSE(Enabled(d, IDC_UNDO)) << "no journal yet";

  // While the run stands still at its summary, the undo cannot be pressed.
  d.seams.CloseOpenGate();
  d.SetText(IDC_FOLDER, dir.Path());
  d.SetText(IDC_FIND, L"foo");
  d.SetText(IDC_REPLACE, L"bar");
  ::SendMessageW(d.Item(IDC_FIND_ONLY), BM_SETCHECK, BST_UNCHECKED, 0);
  ::SendMessageW(d.Item(IDC_KEEP_NAME), BM_SETCHECK, BST_UNCHECKED, 0);
  ::SendMessageW(d.Item(IDC_NUMBER_FILES), BM_SETCHECK, BST_CHECKED, 0);
  d.Command(IDOK);
  // One open arriving means the run has reached its summary and is held at the closed gate.
  ASSERT_TRUE(WaitUntil([&] { return d.seams.OpensArrived() == 1; }));
  EXPECT_FALSE(Enabled(d, IDC_UNDO));
  d.seams.OpenOpenGate();
  ASSERT_TRUE(WaitIdle(d));
  const Tree after = Snapshot(dir.Path());
  ASSERT_NE(after, before);
  EXPECT_EQ(after.count("FooDir\\"), 0u);
  EXPECT_TRUE(d.seams.Boxes().empty()) << Utf8(d.seams.Boxes()[0]);
  EXPECT_TRUE(Enabled(d, IDC_UNDO));

  // No leaves everything as it is.
  d.seams.AnswerYesNo(IDNO);
  ::PostMessageW(d.Item(IDC_UNDO), BM_CLICK, 0, 0);
  // With No, only the confirmation appears; the pause gives the dialog time to start anything
  // before the checks that nothing changed.
  ASSERT_TRUE(WaitUntil([&] { return d.seams.Boxes().size() == 1; }));
  ::Sleep(200);
  EXPECT_FALSE(d.RunInProgress());
  EXPECT_EQ(Snapshot(dir.Path()), after);
  EXPECT_TRUE(Enabled(d, IDC_UNDO));

  d.seams.AnswerYesNo(IDYES);
  PressUndo(d);
  EXPECT_EQ(Snapshot(dir.Path()), before);
  // Six contents because every one of the six files was rewritten, even Foo Notes.TXT, which holds
  // no foo; five names because FooDir, FooSub and three file names hold foo.
  EXPECT_EQ(d.seams.Boxes().back(), L"已撤销：6 个文件内容，5 个名称。");
  EXPECT_FALSE(Enabled(d, IDC_UNDO)) << "the journal is used up";
  EXPECT_FALSE(UndoJournalExists());
  int bar = -1;
  // The progress bar is read on the dialog's own thread.
  d.OnDialogThread([&](CZentrelDlg& dlg) { bar = dlg.m_progress.GetPosition(); });
  EXPECT_EQ(bar, 999) << "the bar ends as a run's does";
}

// The journal holds only the latest run, so after a restart undo returns to the tree after the
// first run, not the original.
TEST_F(UndoButton, AfterARestartUndoesTheSecondRunOnly) {
  Build(dir, {{"foo.txt", "one foo\r\n"}, {"b.txt", "foo\r\n"}});
  Tree afterFirst;
  {
    DialogUnderTest d;
    RunReplace(d, dir.Path(), L"foo", L"bar");
    afterFirst = Snapshot(dir.Path());
    ASSERT_EQ(afterFirst, (Tree{{"01.txt", "one bar\r\n"}, {"b.txt", "bar\r\n"}}));
    RunReplace(d, dir.Path(), L"bar", L"baz");
    ASSERT_EQ(Snapshot(dir.Path()), (Tree{{"01.txt", "one baz\r\n"}, {"b.txt", "baz\r\n"}}));
    // Closing this dialog ends the first program run; the new DialogUnderTest below plays the
    // restart.
    d.Command(IDCANCEL);
    ASSERT_TRUE(d.WaitClosed().has_value());
  }
  DialogUnderTest d;
  EXPECT_TRUE(Enabled(d, IDC_UNDO)) << "the journal outlives the program";
  PressUndo(d);
  EXPECT_EQ(Snapshot(dir.Path()), afterFirst);
  // Two contents because both files held bar; no name holds bar after the first run's renames, so
  // no name is restored.
  EXPECT_EQ(d.seams.Boxes().back(), L"已撤销：2 个文件内容，0 个名称。");
  EXPECT_FALSE(Enabled(d, IDC_UNDO));
}

// After the run, edited.txt is rewritten by hand and a new foo.log takes the name 01.log had
// before; only same.txt is restored, and both of the others are named in the end box.
TEST_F(UndoButton, LeavesWorkChangedSinceAloneAndNamesIt) {
  Build(dir, {{"edited.txt", "foo\r\n"}, {"same.txt", "foo\r\n"}, {"foo.log", "mine\r\n"}});
  DialogUnderTest d;
  RunReplace(d, dir.Path(), L"foo", L"bar");
  ASSERT_EQ(Snapshot(dir.Path()),
            (Tree{{"edited.txt", "bar\r\n"}, {"same.txt", "bar\r\n"}, {"01.log", "mine\r\n"}}));
  ztest::WriteBytes(dir / L"edited.txt", "edited by hand\r\n");
  ztest::WriteBytes(dir / L"foo.log", "a new file\r\n");
  PressUndo(d);
  EXPECT_EQ(Snapshot(dir.Path()), (Tree{{"edited.txt", "edited by hand\r\n"},
                                        {"same.txt", "foo\r\n"},
                                        {"01.log", "mine\r\n"},
                                        {"foo.log", "a new file\r\n"}}));
  const CString box = d.seams.Boxes().back();
  EXPECT_EQ(box.Find(L"已撤销：1 个文件内容，0 个名称。"), 0) << Utf8(box);
  EXPECT_NE(box.Find(dir / L"edited.txt（此后已被更改）"), -1) << Utf8(box);
  EXPECT_NE(box.Find(L"foo.log（原名称已被占用）"), -1) << Utf8(box);
}

TEST_F(UndoButton, RunWhoseJournalCannotBeWrittenSaysSoAndOffersNone) {
  Build(dir, {{"foo.txt", "foo\r\n"}});
  DialogUnderTest d;
  // Journal writes fail from the first one on, yet the run still changes the files, and the
  // journal message is the only box.
  FailUndoJournalWritesAfter(0);
  RunReplace(d, dir.Path(), L"foo", L"bar");
  EXPECT_EQ(Snapshot(dir.Path()), (Tree{{"01.txt", "bar\r\n"}}));
  ASSERT_EQ(d.seams.Boxes().size(), 1u);
  EXPECT_EQ(d.seams.Boxes()[0], L"撤销记录无法写入（磁盘可能已满），本次操作无法撤销。");
  EXPECT_FALSE(Enabled(d, IDC_UNDO));
}

}  // namespace
