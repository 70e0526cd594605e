/*
 * Runs whole batch jobs through RunJob on small scratch trees and checks four things: the tree
 * left on disk, the bytes of the summary file, the step and done notifications, and the boxes and
 * opened files the DialogCapture records. A table runs one fixed tree under each pairing of
 * find-only and rename-only. Further tests cover a single-file target, a run that finds nothing,
 * an empty find under all sixteen switch settings, failed writes, files reachable under two names,
 * and the case of rewritten names.
 */
#include "engine/batch_run.h"

#include <cstdlib>

#include "engine/data_folder.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/links.h"

using namespace ztest;

namespace {

const Bytes kU16("\xFF\xFE" "f\0o\0o\0\n\0", 10);
const Bytes kU16Done("\xFF\xFE" "b\0a\0r\0\r\0\n\0", 12);
// Built with an explicit length so the zero byte stays in the string; every row leaves bin.dat as
// it was and no summary line names it.
const Bytes kBinary("foo\0foo\r\n", 9);

// Six files and two folders, of which Foo Notes.TXT and FooDir carry foo in their names, so a
// rename touches one file and one folder.
Tree Fixture() {
  return {{"Docs\\", ""},
          {"Docs\\Foo Notes.TXT", "a foo\r\nfoo bar\n"},
          {"Docs\\u16.txt", kU16},
          {"Docs\\u8.txt", "\xEF\xBB\xBF" "中 foo\n"},
          {"bin.dat", kBinary},
          {"plain.txt", "nothing here"},
          {"FooDir\\", ""},
          {"FooDir\\x.txt", "x"}};
}

class Run : public SummaryFileTest {};

// One row of the switch table, named for the test's printed name.
struct SwitchRow {
  const char* name;
  BOOL findOnly, renameOnly;
  // The tree expected after the run, compared whole with Snapshot.
  Tree after;
  std::string summary;
  // The step notifications expected; the rename-only rows give 23, which is the 34 of the full run
  // less the first 6 files collected and the 5 read.
  int steps;
};

class Switches : public Run, public ::testing::WithParamInterface<SwitchRow> {};

// Summary paths are lowered and taken relative to the target, so each starts with a backslash;
// name matches come first, then content lines, then folders.
const std::string kNameLines = "File:\\docs\\foo notes.txt\r\n";
// Foo Notes.TXT holds foo on two lines, so it has two content lines; bin.dat has none.
const std::string kContentLines =
    "File:\\docs\\foo notes.txt Line:1\r\nFile:\\docs\\foo notes.txt Line:2\r\n"
    "File:\\docs\\u8.txt Line:1\r\nFile:\\docs\\u16.txt Line:1\r\n";
const std::string kFolderLine = "File:\\foodir\r\n";

// Each row builds its own scratch tree, so no row sees another's changes.
TEST_P(Switches, WholeRun) {
  const SwitchRow& r = GetParam();
  ScratchDir dir;
  BuildTree(dir.Path(), Fixture());
  DialogCapture capture;
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, r.findOnly, TRUE, r.renameOnly, TRUE, FALSE));
  EXPECT_EQ(Snapshot(dir.Path()), r.after);
  EXPECT_EQ(ReadBytes(summary), r.summary);
  EXPECT_EQ(Dones(), 1);
  EXPECT_EQ(Steps(), r.steps);
  // Steps plus the single done notification must account for every notification counted.
  EXPECT_EQ(counter.Total(), r.steps + 1) << "no other notification";
  EXPECT_TRUE(capture.boxes.empty());
  EXPECT_EQ(capture.opened, std::vector<CString>{summary});
}

// Applies the renames a run makes: Foo Notes.TXT becomes the lowered "bar notes.txt", and with
// folders every key under the seven characters "FooDir\\" moves under "bardir\\", so
// "FooDir\\x.txt" becomes "bardir\\x.txt" and "FooDir\\" itself becomes "bardir\\".
Tree Renamed(Tree t, bool folders) {
  Tree out;
  for (auto& [k, v] : t) {
    std::string n = k;
    if (n == "Docs\\Foo Notes.TXT") n = "Docs\\bar notes.txt";
    if (folders && n.rfind("FooDir\\", 0) == 0) n = "bardir\\" + n.substr(7);
    out[n] = v;
  }
  return out;
}

// The content run rewrites every text file with CRLF line ends, even plain.txt and x.txt, which
// hold no foo, while bin.dat is left as it was.
Tree Rewritten() {
  Tree t = Fixture();
  t["Docs\\Foo Notes.TXT"] = "a bar\r\nbar bar\r\n";
  t["Docs\\u16.txt"] = kU16Done;
  t["Docs\\u8.txt"] = "\xEF\xBB\xBF" "中 bar\r\n";
  t["plain.txt"] = "nothing here\r\n";
  t["FooDir\\x.txt"] = "x\r\n";
  return t;
}

// Steps: 6 files collected, 5 text files read, 6 collected and 6 passed again for renaming,
// 8 folder entries offered and 3 folders passed.
INSTANTIATE_TEST_SUITE_P(
    Table, Switches,
    ::testing::Values(
        SwitchRow{"content_run", 0, 0, Renamed(Rewritten(), true), kNameLines + kContentLines + kFolderLine, 34},
        SwitchRow{"rename_only", 0, 1, Renamed(Fixture(), true), kNameLines + kFolderLine, 23},
        SwitchRow{"find_only", 1, 0, Fixture(), kNameLines + kContentLines + kFolderLine, 34},
        SwitchRow{"find_and_rename_only", 1, 1, Renamed(Fixture(), false), kNameLines + kFolderLine, 23}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The filter ".txt" would exclude One.LOG, yet a file given as the target is processed anyway;
// other.txt stays untouched, and the summary path is empty because it is relative to the file
// itself.
TEST_F(Run, SingleFileTargetIgnoresTheFilter) {
  ScratchDir dir;
  BuildTree(dir.Path(), {{"One.LOG", "foo\n"}, {"other.txt", "foo\n"}});
  DialogCapture capture;
  RunJob(MakeJob(dir / _T("One.LOG"), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, _T(".txt")));
  EXPECT_EQ(Snapshot(dir.Path()), (Tree{{"One.LOG", "bar\r\n"}, {"other.txt", "foo\n"}}));
  EXPECT_EQ(ReadBytes(summary), "File: Line:1\r\n");
  EXPECT_EQ(Steps(), 1);
}

// A find that matches nothing gives a single box and no done notification; the earlier summary is
// neither overwritten nor opened.
TEST_F(Run, NothingFoundLeavesTheOldSummary) {
  ScratchDir dir;
  BuildTree(dir.Path(), {{"a.txt", "abc\n"}});
  WriteBytes(summary, "previous\r\n");
  DialogCapture capture;
  RunJob(MakeJob(dir.Path(), {_T("zzz")}, {_T("y")}, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE));
  EXPECT_EQ(capture.boxes, std::vector<CString>{CString(_T("没找到任何符合条件的文件！"))});
  EXPECT_EQ(ReadBytes(summary), "previous\r\n");
  EXPECT_EQ(Dones(), 0);
  EXPECT_TRUE(capture.opened.empty());
  // A target that cannot be walked ends the same way.
  capture.boxes.clear();
  RunJob(MakeJob(dir / _T("missing"), {_T("a")}, {_T("y")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  EXPECT_EQ(capture.boxes.size(), 1u);
}

// The four bits run through every setting of the four switches that MakeJob takes as the fifth,
// seventh, eighth and ninth arguments.
TEST_F(Run, EmptyFindAndReplacementInEverySwitchCombination) {
  for (int bits = 0; bits < 16; ++bits) {
    ScratchDir dir;
    Tree before{{"a.txt", "x\r\n\r\ny"}, {"S\\", ""}, {"S\\b.txt", ""}};
    BuildTree(dir.Path(), before);
    DialogCapture capture;
    // Cleared each round so a round starts without the previous one's results in the global.
    g_findResults.RemoveAll();
    RunJob(MakeJob(dir.Path(), {_T("")}, {_T("")}, TRUE, bits & 1, TRUE, (bits >> 1) & 1, (bits >> 2) & 1, (bits >> 3) & 1));
    Tree after = Snapshot(dir.Path());
    // Whatever the switches, no file is lost and the folder stays: an empty find selects every file
    // for renaming but no folder.
    EXPECT_EQ(after.size(), before.size()) << bits;
    EXPECT_TRUE(after.count("S\\")) << bits;
    std::multiset<std::string> a, b;
    // Contents are compared as multisets, so renames do not matter; a.txt gains a closing CRLF
    // only when bits&3 is zero, so for bits 4 it becomes "x\r\n\r\ny\r\n", while for bits 1 it
    // stays the same.
    for (auto& [k, v] : before) if (k.back() != '\\') b.insert(v == "x\r\n\r\ny" && !(bits & 3) ? "x\r\n\r\ny\r\n" : v);
    for (auto& [k, v] : after) if (k.back() != '\\') a.insert(v);
    EXPECT_EQ(a, b) << bits;
  }
}

#ifndef _WIN32
TEST_F(Run, UnwrittenFilesAreNamedInAMessage) {
  ScratchDir dir;
  BuildTree(dir.Path(), {{"a.txt", "foo\n"}});
  DialogCapture capture;
  // Writes fail from the first one on, and are set back to -1 right after the run so the checks
  // below can read files again.
  PosixFailWritesAfter(0);
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  PosixFailWritesAfter(-1);
  EXPECT_EQ(ReadBytes(dir / _T("a.txt")), "foo\n");
  // The summary could not be written either (the disk is full), then the files are named.
  ASSERT_EQ(capture.boxes.size(), 2u);
  EXPECT_EQ(capture.boxes[0], _T("无法创建查找结果汇总文件！"));
  // The second box must match the message built from a list holding only a.txt.
  EXPECT_EQ(capture.boxes[1], UnwrittenFilesMessage([&] {
              CStringArray a;
              a.Add(dir / _T("a.txt"));
              return a;
            }()));
  EXPECT_NE(capture.boxes[1].Find(dir / _T("a.txt")), -1);
}
#endif

// A whole run treats each file once however many names the walk lists it under: a file link
// listed after its target, and a second hard name listed after the first, get no second
// replacement (find q, replace qr: twice would give qrr).
TEST_F(Run, EveryFileOnceWhateverNamesTheWalkListsItUnder) {
  ScratchDir dir;
  BuildTree(dir.Path(), {{"a1.txt", "q\n"}, {"b1.txt", "q\n"}, {"plain.txt", "q\n"}});
  std::string why;
  if (!MakeLink(LinkKind::File, dir / _T("z_soft.txt"), dir / _T("a1.txt"), why)) GTEST_SKIP() << why;
  if (!MakeLink(LinkKind::Hard, dir / _T("z_hard.txt"), dir / _T("b1.txt"), why)) GTEST_SKIP() << why;
  DialogCapture capture;
  RunJob(MakeJob(dir.Path(), {_T("q")}, {_T("qr")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  EXPECT_EQ(ReadBytes(dir / _T("a1.txt")), "qr\r\n");
  EXPECT_EQ(ReadBytes(dir / _T("z_soft.txt")), "qr\r\n");
  EXPECT_EQ(ReadBytes(dir / _T("b1.txt")), "qr\r\n");
  EXPECT_EQ(ReadBytes(dir / _T("z_hard.txt")), "qr\r\n");
  EXPECT_EQ(ReadBytes(dir / _T("plain.txt")), "qr\r\n");
}

// The walk lists names lowered; a rewritten file keeps its name exactly as it was on disk.
TEST_F(Run, RewrittenFilesKeepTheirNamesLetterForLetter) {
  // A walk that listed only lowered names would rewrite Mixed Case.TXT and UPPER.txt under lowered
  // names; Snapshot compares the exact letters.
  ScratchDir dir;
  BuildTree(dir.Path(), {{"Sub Dir\\", ""}, {"Sub Dir\\Mixed Case.TXT", "q\n"}, {"UPPER.txt", "q\n"}});
  DialogCapture capture;
  RunJob(MakeJob(dir.Path(), {_T("q")}, {_T("qr")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  EXPECT_EQ(Snapshot(dir.Path()),
            (Tree{{"Sub Dir\\", ""}, {"Sub Dir\\Mixed Case.TXT", "qr\r\n"}, {"UPPER.txt", "qr\r\n"}}));
}
