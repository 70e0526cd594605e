// Stopping a run: each pass looks at the stop request only between two items, so a stopped run
// leaves every file old or new, every name old or new, no temporary file, and results for exactly
// the items it finished. The request is made from the notification of a chosen step, as the
// dialog makes it while the worker waits on its progress message.
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/batch_run.h"
#include "engine/collect.h"
#include "engine/rename.h"
#include "engine/replace.h"
#include "engine/temp_name.h"
#include "engine/undo.h"
#include "engine/undo_journal.h"
#include "tests/engine/engine_fixture.h"

using namespace ztest;

namespace {

class Stop : public SummaryFileTest {
 protected:
  void SetUp() override {
    SummaryFileTest::SetUp();
    ClearBatchStop();
  }
  void TearDown() override {
    counter.onRecord = nullptr;
    ClearBatchStop();
    SummaryFileTest::TearDown();
  }
  // Requests the stop while the `n`-th progress step is being handed to the dialog.
  void StopAtStep(int n) {
    counter.onRecord = [this, n](UINT msg, WPARAM w, LPARAM l) {
      if (msg == WM_BATCH_PROGRESS && w == 1 && l == 1 && Steps() == n) RequestBatchStop();
    };
  }
  // Requests the stop once the passes have reported `n` results (a rename is reported just
  // before it is made, and its step comes after it).
  void StopAtResults(int n) {
    counter.onRecord = [n](UINT, WPARAM, LPARAM) {
      if (g_findResults.GetSize() == n) RequestBatchStop();
    };
  }
};

CString Numbered(const char* prefix, int i, const char* suffix) {
  char name[64];
  snprintf(name, sizeof name, "%s%02d%s", prefix, i, suffix);
  return Wide(name);
}

bool HasTempFile(const CString& root) {
  for (const auto& entry : Snapshot(root)) {
    std::string name = entry.first.substr(entry.first.rfind('\\') == std::string::npos ? 0 : entry.first.rfind('\\') + 1);
    if (IsTempName(Wide(name))) return true;
  }
  return false;
}

const char kOld[] = "foo\n";
const char kNew[] = "bar\r\n";

struct ContentStopRow {
  int threads;
  int stopAt;  // the step whose notification requests the stop; 0: before the pass starts
};

class ContentStop : public Stop, public ::testing::WithParamInterface<ContentStopRow> {};

TEST_P(ContentStop, FinishesTheFilesTakenAndReportsExactlyThose) {
  const ContentStopRow& r = GetParam();
  const int kFiles = 20;
  ScratchDir dir;
  CStringArray files, unwritten;
  for (int i = 0; i < kFiles; ++i) {
    files.Add(dir / Numbered("f", i, ".txt"));
    WriteBytes(files[i], kOld);
  }
  std::unique_ptr<CBatchJob> job(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  if (r.stopAt == 0)
    RequestBatchStop();
  else
    StopAtStep(r.stopAt);
  CContentPassOptions options;
  options.m_pUnwritten = &unwritten;
  options.m_nThreads = r.threads;
  ReplaceInFiles(*job, files, options);

  // The files done are a prefix of the list: workers take files in list order, and each file
  // taken is finished.
  int done = 0;
  while (done < kFiles && ReadBytes(files[done]) == kNew) ++done;
  for (int i = done; i < kFiles; ++i) EXPECT_EQ(ReadBytes(files[i]), kOld) << i;
  // One thread stops right after the file whose step asked for it; several may have taken
  // files ahead of the one being reported, and those are finished too. Asked before the pass,
  // no file is started either way.
  if (r.threads == 1 || r.stopAt == 0)
    EXPECT_EQ(done, r.stopAt);
  else
    EXPECT_GE(done, r.stopAt);
  std::vector<std::string> expected;
  for (int i = 0; i < done; ++i) expected.push_back("File:\\" + Utf8(Numbered("f", i, ".txt")) + " Line:1");
  EXPECT_EQ(Results(), expected);
  // No progress step after the one that asked for the stop.
  EXPECT_EQ(Steps(), r.stopAt);
  EXPECT_EQ(unwritten.GetSize(), 0);
  EXPECT_FALSE(HasTempFile(dir.Path()));
}

INSTANTIATE_TEST_SUITE_P(Table, ContentStop,
                         ::testing::Values(ContentStopRow{1, 0}, ContentStopRow{1, 1}, ContentStopRow{1, 7},
                                           ContentStopRow{1, 20}, ContentStopRow{3, 0}, ContentStopRow{3, 1},
                                           ContentStopRow{3, 7}, ContentStopRow{3, 20}));

TEST_F(Stop, FileRenamingStopsBetweenTwoRenames) {
  const int kFiles = 12, kStop = 5;
  ScratchDir dir;
  for (int i = 0; i < kFiles; ++i) WriteBytes(dir / Numbered("foo", i, ".txt"), Utf8(Numbered("", i, "")));
  std::unique_ptr<CBatchJob> job(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE));
  CStringArray types, files;
  StopAtResults(kStop);
  RenameFiles(*job, types, files);

  // Each file under its old or its new name, with its own bytes; the reported ones renamed.
  std::set<std::string> reported;
  for (const std::string& line : Results()) reported.insert(line.substr(strlen("File:\\")));
  EXPECT_EQ(reported.size(), size_t(kStop));
  Tree after = Snapshot(dir.Path());
  EXPECT_EQ(after.size(), size_t(kFiles));
  for (int i = 0; i < kFiles; ++i) {
    std::string oldName = Utf8(Numbered("foo", i, ".txt")), newName = Utf8(Numbered("bar", i, ".txt"));
    bool renamed = reported.count(oldName) != 0;
    ASSERT_EQ(after.count(renamed ? newName : oldName), 1u) << oldName << (renamed ? " not renamed" : " renamed unreported");
    EXPECT_EQ(after[renamed ? newName : oldName], Utf8(Numbered("", i, "")));
  }
}

TEST_F(Stop, FolderRenamingStopsBetweenTwoRenames) {
  const int kFolders = 6, kStop = 2;
  ScratchDir dir;
  for (int i = 0; i < kFolders; ++i) {
    MakeDir(dir / Numbered("foo", i, ""));
    WriteBytes(dir / (Numbered("foo", i, "") + _T("\\x.txt")), "x");
  }
  std::unique_ptr<CBatchJob> job(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE));
  CStringSet folders;
  StopAtResults(kStop);
  RenameFolders(*job, folders);

  std::set<std::string> reported;
  for (const std::string& line : Results()) reported.insert(line.substr(strlen("File:\\")));
  EXPECT_EQ(reported.size(), size_t(kStop));
  Tree after = Snapshot(dir.Path());
  EXPECT_EQ(after.size(), size_t(2 * kFolders)) << "every folder and its file";
  for (int i = 0; i < kFolders; ++i) {
    std::string oldName = Utf8(Numbered("foo", i, "")), newName = Utf8(Numbered("bar", i, ""));
    std::string now = reported.count(oldName) ? newName : oldName;
    EXPECT_EQ(after.count(now + "\\"), 1u) << now;
    EXPECT_EQ(after[now + "\\x.txt"], "x") << now;
  }
}

TEST_F(Stop, CollectionEndsAtTheNextFolder) {
  const int kFolders = 5, kPerFolder = 4;
  ScratchDir dir;
  for (int d = 0; d < kFolders; ++d) {
    MakeDir(dir / Numbered("d", d, ""));
    for (int f = 0; f < kPerFolder; ++f) WriteBytes(dir / (Numbered("d", d, "") + _T("\\") + Numbered("f", f, ".txt")), "");
  }
  CStringArray types, files;
  StopAtStep(1);
  CollectFiles(dir.Path(), types, files, TRUE);
  // The folder being listed is finished; no further folder is read.
  ASSERT_EQ(files.GetSize(), kPerFolder);
  CString folder = files[0].Left(files[0].ReverseFind(WCHAR('\\')));
  for (int i = 0; i < files.GetSize(); ++i) EXPECT_EQ(Utf8(files[i].Left(folder.GetLength())), Utf8(folder));
}

// The journal of a stopped run holds everything the run did before it stopped: whatever step the
// stop comes at (in the content pass, among the file renames or among the folder renames), the
// undo gives back the tree as it was before the run.
TEST_F(Stop, EveryStoppedRunIsUndoneWhole) {
  const Tree start = {{"FooA\\", ""},
                      {"FooA\\foo one.txt", "foo 1\n"},
                      {"FooA\\FooB\\", ""},
                      {"FooA\\FooB\\two foo.txt", "\xEF\xBB\xBF" "foo \xE4\xB8\xAD\n"},
                      {"FooA\\FooB\\plain.txt", "no find\r\n"},
                      {"foo three.txt", "x foo\n"},
                      {"Foo4\\", ""},
                      {"Foo4\\four.txt", "foo"}};
  auto job = [](const CString& folder) {
    // Numbering on and the old names dropped: a rename the journal missed could not be guessed.
    return MakeJob(folder, {_T("foo")}, {_T("bar")}, FALSE, FALSE, TRUE, FALSE, FALSE, TRUE);
  };
  int steps = 0;
  {
    ScratchDir whole;
    BuildTree(whole.Path(), start);
    RemoveUndoJournal();
    counter.Clear();
    RunJob(job(whole.Path()));
    steps = Steps();
  }
  ASSERT_GT(steps, 10);
  for (int at = 1; at < steps; ++at) {
    SCOPED_TRACE("stopped at step " + std::to_string(at) + " of " + std::to_string(steps));
    ScratchDir dir;
    BuildTree(dir.Path(), start);
    RemoveUndoJournal();
    ClearBatchStop();
    counter.Clear();
    StopAtStep(at);
    RunJob(job(dir.Path()));
    counter.onRecord = nullptr;
    ClearBatchStop();
    EXPECT_FALSE(HasTempFile(dir.Path()));
    const Tree stopped = Snapshot(dir.Path());
    EXPECT_EQ(stopped.size(), start.size());
    EXPECT_EQ(UndoJournalExists(), stopped != start) << "a journal exactly when something changed";
    CUndoOutcome out;
    UndoLastRun(out);
    EXPECT_TRUE(out.m_failed.empty());
    EXPECT_EQ(Snapshot(dir.Path()), start);
  }
  RemoveUndoJournal();
}

struct RunStopRow {
  const char* name;
  int stopAt;        // a step of the run: 1..30 collection, 31..60 the content pass
  bool anyContent;   // whether some files are done at the least
};

class RunStop : public Stop, public ::testing::WithParamInterface<RunStopRow> {};

TEST_P(RunStop, WritesTheSummaryOfWhatWasDoneOpensNothingShowsNothing) {
  const RunStopRow& r = GetParam();
  const int kFiles = 30;
  ScratchDir dir;
  for (int i = 0; i < kFiles; ++i) WriteBytes(dir / Numbered("f", i, ".txt"), kOld);
  MakeDir(dir / _T("FooDir"));
  WriteBytes(summary, "an older run\r\n");
  DialogCapture capture;
  StopAtStep(r.stopAt);
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));

  std::vector<std::string> done;
  Tree after = Snapshot(dir.Path());
  EXPECT_EQ(after.count("FooDir\\"), 1u) << "the renaming passes ran after the stop";
  for (int i = 0; i < kFiles; ++i) {
    std::string name = Utf8(Numbered("f", i, ".txt"));
    const Bytes& bytes = after[name];
    EXPECT_TRUE(bytes == kOld || bytes == kNew) << name;
    if (bytes == kNew) done.push_back("File:\\" + name + " Line:1\r\n");
  }
  EXPECT_EQ(after.size(), size_t(kFiles + 1)) << "no temporary file, nothing lost";
  EXPECT_EQ(!done.empty(), r.anyContent);
  std::string expected;
  for (const std::string& line : done) expected += line;  // the names sort as the list does
  EXPECT_EQ(ReadBytes(summary), expected);
  EXPECT_TRUE(capture.boxes.empty());
  EXPECT_TRUE(capture.opened.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, RunStop,
                         ::testing::Values(RunStopRow{"during_collection", 3, false},
                                           RunStopRow{"during_content_pass", 30 + 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
