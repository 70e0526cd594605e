// Closing the dialog during a long run, through the real dialog: the question, a stop between
// two files or two renames with Yes, the run going on with No.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/data_folder.h"
#include "engine/temp_name.h"
#include "engine/undo.h"
#include "tests/app/dialog_harness.h"
#include "tests/support/test_support.h"

using ztest::DialogUnderTest;
using ztest::Utf8;
using ztest::WaitUntil;

namespace {

// Which pass the close lands in: the content pass rewriting files that hold "foo", or the rename
// pass over files whose names hold "foo".
enum class Kind { kContent, kRename };
// The three ways a user closes: a click on the Exit button, Escape pressed in the find box, and
// the system close command from the caption.
enum class How { kExitButton, kEscape, kCloseBox };

// One row of the table below; `name` becomes the test's suffix through the instantiation's name
// generator, and `answer` is what the seams give the single stop question.
struct StopRow {
  const char* name;
  Kind kind;
  How how;
  int answer;
};

// With 3000 content files the close is posted at step 3000 + 1000 = 4000; with 2000 rename files,
// at step 2000 + 666 = 2666.
const int kContentFiles = 3000;
const int kRenameFiles = 2000;

// Zero-padded to four digits, so ("f", 7) gives "f0007.txt" and name order is number order, which
// the expected summary below depends on.
std::string Numbered(const char* prefix, int i) {
  char name[32];
  snprintf(name, sizeof name, "%s%04d.txt", prefix, i);
  return name;
}

// Posted, not sent: it is called from the progress callback on the dialog's own thread, so the
// close waits in the queue until the dialog's loop takes it, instead of running inside the
// progress step.
void PostClose(HWND dialog, How how) {
  if (how == How::kExitButton) ::PostMessageW(::GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  if (how == How::kEscape) ::PostMessageW(::GetDlgItem(dialog, IDC_FIND), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  if (how == How::kCloseBox) ::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// A run is over only when the run flag is down and execute is enabled again; the limit is 120 s
// because thousands of files go through.
bool WaitRunOver(DialogUnderTest& d) {
  return WaitUntil([&] { return !d.RunInProgress() && ::IsWindowEnabled(d.Item(IDOK)); }, 120000);
}

class StopRun : public ::testing::TestWithParam<StopRow> {};

TEST_P(StopRun, PartWayThroughALongRun) {
  const StopRow& r = GetParam();
  const bool content = r.kind == Kind::kContent;
  // Rename files hold their own number as bytes, so each file can be matched to its source under
  // its old or its new name.
  const int files = content ? kContentFiles : kRenameFiles;
  ztest::ScratchDir dir;
  for (int i = 0; i < files; ++i) {
    if (content)
      ztest::WriteBytes(dir / ztest::Wide(Numbered("f", i)), "foo\n");
    else
      ztest::WriteBytes(dir / ztest::Wide(Numbered("foo", i)), std::to_string(i));
  }
  // Deleted first so that a summary left by an earlier test cannot pass the byte comparison.
  const CString summary = GetDataFilePath(L"findresult.txt");
  ::DeleteFileW(summary);

  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  d.SetText(IDC_FOLDER, dir.Path());
  d.SetText(IDC_FIND, L"foo");
  d.SetText(IDC_REPLACE, L"bar");
  // Find-only unchecked makes the content run replace; rename-only checked makes it a rename run.
  if (content)
    ::SendMessageW(d.Item(IDC_FIND_ONLY), BM_SETCHECK, 0, 0);
  else
    ::SendMessageW(d.Item(IDC_RENAME_ONLY), BM_SETCHECK, 1, 0);
  d.seams.AnswerQuestions(r.answer);
  // Every file is collected (one step each) before the content pass or the renames begin; the
  // close comes a third of the way into those.
  const int closeAt = files + files / 3;
  // The handle is captured by value because the callback runs on the dialog's thread.
  const HWND dialog = d.Hwnd();
  // The callback fires on every step, but only the step equal to closeAt posts, so exactly one
  // close request is made.
  d.OnProgressStep([&, dialog](int step) {
    if (step == closeAt) PostClose(dialog, r.how);
  });
  const auto started = std::chrono::steady_clock::now();
  d.Command(IDOK);

  // Every file under its old or its new name, holding its old or its new bytes.
  auto survey = [&](std::vector<std::string>& done) {
    std::map<std::string, ztest::Bytes> tree = ztest::Snapshot(dir.Path());
    EXPECT_EQ(tree.size(), size_t(files)) << "a file lost, or a temporary file left";
    for (const auto& entry : tree) EXPECT_FALSE(IsTempName(ztest::Wide(entry.first))) << entry.first;
    for (int i = 0; i < files; ++i) {
      if (content) {
        const ztest::Bytes& bytes = tree[Numbered("f", i)];
        // A replaced file reads "bar\r\n" although it was written as "foo\n": the run writes CRLF
        // line ends.
        EXPECT_TRUE(bytes == "foo\n" || bytes == "bar\r\n") << Numbered("f", i) << ": " << bytes;
        // The summary line for a content find: "File:\" plus the name relative to the folder, then
        // " Line:1" and CRLF.
        if (bytes == "bar\r\n") done.push_back("File:\\" + Numbered("f", i) + " Line:1\r\n");
      } else {
        // Exactly one of the two names must exist, and the bytes must still be the file's number.
        bool before = tree.count(Numbered("foo", i)) != 0, after = tree.count(Numbered("bar", i)) != 0;
        EXPECT_NE(before, after) << Numbered("foo", i);
        EXPECT_EQ(tree[Numbered(after ? "bar" : "foo", i)], std::to_string(i));
        // A rename's summary line gives the old name and no line number.
        if (after) done.push_back("File:\\" + Numbered("foo", i) + "\r\n");
      }
    }
  };

  if (r.answer == IDYES) {
    std::optional<INT_PTR> result = d.WaitClosed(120000);
    ASSERT_TRUE(result.has_value()) << "the dialog did not close";
    EXPECT_EQ(*result, IDCANCEL);
    // Time from the Yes to DoModal's return; under 2 s means the run stopped between files rather
    // than running to its end.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(d.ClosedAt() - d.seams.AnsweredAt()).count();
    EXPECT_LT(ms, 2000) << "from the Yes to the end of the dialog";
    RecordProperty("ms_from_yes_to_closed", int(ms));
    std::vector<std::string> done;
    survey(done);
    EXPECT_GT(done.size(), 0u);
    EXPECT_LT(done.size(), size_t(files)) << "the run was not stopped part way";
    std::string expected;
    // The done list is built in ascending number order, which is the summary's order.
    for (const std::string& line : done) expected += line;  // numbered names sort as numbered
    EXPECT_EQ(ztest::ReadBytes(summary), expected);
    EXPECT_TRUE(d.seams.Opened().empty()) << "a stopped run's summary is not opened";
  } else {
    ASSERT_TRUE(WaitRunOver(d));
    RecordProperty("ms_whole_run", int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started).count()));
    EXPECT_TRUE(::IsWindow(d.Hwnd()));
    // WaitClosed(0) only looks: the dialog must still be open after No.
    EXPECT_FALSE(d.WaitClosed(0).has_value());
    EXPECT_TRUE(::IsWindowEnabled(d.Item(IDCANCEL)));
    std::vector<std::string> done;
    survey(done);
    EXPECT_EQ(done.size(), size_t(files)) << "No stopped the run";
    std::string expected;
    for (const std::string& line : done) expected += line;
    EXPECT_EQ(ztest::ReadBytes(summary), expected);
    // Only a run that finishes opens its summary, and exactly once.
    EXPECT_EQ(d.seams.Opened(), std::vector<CString>{summary});
    // With the run over, closing asks nothing and ends at once.
    PostClose(d.Hwnd(), r.how);
    ASSERT_TRUE(d.WaitClosed(5000).has_value());
  }
  // Both branches share these checks: one question, a yes/no box, and no other message box.
  ASSERT_EQ(d.seams.Questions().size(), 1u);
  EXPECT_EQ(Utf8(d.seams.Questions()[0]), "批量操作正在进行。是否在当前文件完成后停止并退出？");
  // The low four bits hold the box's button set.
  EXPECT_EQ(d.seams.QuestionTypes()[0] & 0xF, UINT(MB_YESNO));
  EXPECT_TRUE(d.seams.Boxes().empty()) << Utf8(d.seams.Boxes().empty() ? CString() : d.seams.Boxes()[0]);
  ::DeleteFileW(summary);
}

// The system asks to end the session part way through a content run: the answer holds it, with
// the reason shown, the run stops after its current file, its journal is closed (the run can be
// undone), and the dialog closes, which lets the session go.
TEST(EndSession, HeldUntilTheCurrentFileIsDoneThenLetGo) {
  ztest::ScratchDir dir;
  for (int i = 0; i < kContentFiles; ++i) ztest::WriteBytes(dir / ztest::Wide(Numbered("f", i)), "foo\n");
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  d.SetText(IDC_FOLDER, dir.Path());
  d.SetText(IDC_FIND, L"foo");
  d.SetText(IDC_REPLACE, L"bar");
  ::SendMessageW(d.Item(IDC_FIND_ONLY), BM_SETCHECK, 0, 0);
  const HWND dialog = d.Hwnd();
  // Starts at -1, so a callback that never fires fails the check on the answer.
  LRESULT answer = -1;
  BOOL reasonKnown = FALSE;
  std::wstring reason;
  DWORD queryError = 0;
  // The end-session query is sent at step 4000, from inside the progress callback, so the dialog
  // answers it while its run is in progress.
  d.OnProgressStep([&, dialog](int step) {
    if (step != kContentFiles + kContentFiles / 3) return;
    // A send on the dialog's own thread calls its window procedure directly, and the answer comes
    // back here.
    answer = ::SendMessageW(dialog, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    WCHAR text[256] = {};
    DWORD n = 256;
    // `n` gives the buffer's size in characters; `text` starts zeroed, so `reason` is empty when
    // the query fails.
    reasonKnown = ::ShutdownBlockReasonQuery(dialog, text, &n);
    queryError = reasonKnown ? 0 : ::GetLastError();
    reason = text;
  });
  d.Command(IDOK);
  std::optional<INT_PTR> result = d.WaitClosed(120000);
  ASSERT_TRUE(result.has_value()) << "the dialog did not close";
  // Zero means the dialog refused to let the session end.
  EXPECT_EQ(answer, 0) << "the session was let go while the run went on";
  if (reasonKnown) {
    EXPECT_EQ(Utf8(CString(reason.c_str())), "正在完成当前文件");
  } else {
    // Wine keeps no reasons (its query fails without an error); the answer above is what holds
    // the session there.
    EXPECT_TRUE(queryError == 0 || queryError == DWORD(ERROR_CALL_NOT_IMPLEMENTED)) << queryError;
  }
  std::map<std::string, ztest::Bytes> tree = ztest::Snapshot(dir.Path());
  EXPECT_EQ(tree.size(), size_t(kContentFiles)) << "a file lost, or a temporary file left";
  int done = 0;
  for (const auto& [name, bytes] : tree) {
    EXPECT_TRUE(bytes == "foo\n" || bytes == "bar\r\n") << name;
    // The bool adds 0 or 1, counting the replaced files.
    done += bytes == "bar\r\n";
  }
  EXPECT_GT(done, 0);
  EXPECT_LT(done, kContentFiles) << "the run was not stopped part way";
  std::vector<CJournalRecord> records;
  // The journal must read back whole, and its last record must be the end record.
  ASSERT_TRUE(ReadUndoJournal(UndoJournalFolder(), records)) << "the journal was not closed";
  EXPECT_EQ(records.back().m_kind, CJournalRecord::kEnd);
  CUndoOutcome out;
  // The undo must restore exactly the files that were replaced, and afterwards every file is back
  // to "foo\n" byte for byte, so the CRLF line ends are undone as well.
  UndoLastRun(out);
  EXPECT_EQ(out.m_nContents, done);
  for (const auto& [name, bytes] : ztest::Snapshot(dir.Path())) EXPECT_EQ(bytes, "foo\n") << name;
}

// Yes is tried on each kind of run and No on each kind; the Exit button is used twice, and Escape
// and the close box once each.
INSTANTIATE_TEST_SUITE_P(
    Table, StopRun,
    ::testing::Values(StopRow{"content_yes_exit_button", Kind::kContent, How::kExitButton, IDYES},
                      StopRow{"rename_yes_close_box", Kind::kRename, How::kCloseBox, IDYES},
                      StopRow{"content_no_escape", Kind::kContent, How::kEscape, IDNO},
                      StopRow{"rename_no_exit_button", Kind::kRename, How::kExitButton, IDNO}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
