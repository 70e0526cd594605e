/*
 * Tests the content pass one file at a time. Each table row writes f.txt, replaces in it once,
 * then resets the bytes and results and runs the same job find-only. Each run checks the bytes,
 * the reported "File: Line:" lines, the progress steps, the unwritten list and that no temporary
 * file is left. The tests after the table cover files that are passed over, a name's spelling kept
 * on rewrite, and, off Windows, injected write and read failures that must leave the old bytes.
 */
#include "engine/replace.h"

#include "tests/engine/engine_fixture.h"

using namespace ztest;

namespace {
// One case: `before` is written to f.txt, and `find` and `replace` are the lines of the find and
// replacement boxes, so two or more lines make a block. `after` is the expected bytes, and
// `results` the expected reported lines in order.
struct ContentRow {
  const char* name;
  Bytes before;
  std::vector<CString> find;
  std::vector<CString> replace;
  BOOL caseSensitive;
  Bytes after;
  std::vector<std::string> results;  // display path is "\\f.txt"
};

class Content : public EngineTest, public ::testing::WithParamInterface<ContentRow> {};

TEST_P(Content, OneFile) {
  const ContentRow& r = GetParam();
  ScratchDir dir;
  WriteBytes(dir / _T("f.txt"), r.before);
  // The row sets only the case flag; the other flags stay as the other tests here pass them.
  std::unique_ptr<CBatchJob> job(MakeJob(dir.Path(), r.find, r.replace, r.caseSensitive, FALSE, TRUE, FALSE, TRUE, FALSE));
  CStringArray files, unwritten;
  files.Add(dir / _T("f.txt"));
  CContentPassOptions options;
  // Paths whose rewrite failed land here; every row expects none.
  options.m_pUnwritten = &unwritten;
  ReplaceInFiles(*job, files, options);
  EXPECT_EQ(ReadBytes(dir / _T("f.txt")), r.after);
  EXPECT_EQ(Results(), r.results);
  // One progress step for the one file, also for rows with no match and for the empty file: a file
  // read to its end is notified whether or not it changed.
  EXPECT_EQ(Steps(), 1);
  EXPECT_EQ(unwritten.GetSize(), 0);
  EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"f.txt"}) << "no temporary file left";

  // The same job find-only: the bytes stay, the finds are the same.
  WriteBytes(dir / _T("f.txt"), r.before);
  // The first pass rewrote the file, so its old bytes go back and the results are cleared before
  // the find-only pass is compared with the same expected lines.
  g_findResults.RemoveAll();
  job->m_bFindOnly = TRUE;
  ReplaceInFiles(*job, files, options);
  EXPECT_EQ(ReadBytes(dir / _T("f.txt")), r.before);
  EXPECT_EQ(Results(), r.results);
}

const char* kL5 = "File:\\f.txt Line:5";

// Each row's name becomes the test's name. In utf16_file_keeps_its_encoding the output keeps its
// byte-order mark and gains a carriage return before the line feed, so 10 bytes become 12.
INSTANTIATE_TEST_SUITE_P(
    Table, Content,
    ::testing::Values(
        ContentRow{"twice_on_a_line_one_result", "abcabc\r\n", {_T("abc")}, {_T("xyz")}, TRUE, "xyzxyz\r\n",
                   {"File:\\f.txt Line:1"}},
        ContentRow{"ignore_case_replaces_three_variants", "ABC Abc abc\r\n", {_T("abc")}, {_T("xyz")}, FALSE,
                   "xyz Abc xyz\r\n", {"File:\\f.txt Line:1"}},
        // The replacement holds a spelling of the find: it is never replaced again by the next
        // spelling ("olderer"), nor does a spelling straddle old text and replacement.
        ContentRow{"ignore_case_replacement_holding_the_find", "old OLD Old\r\n", {_T("old")}, {_T("older")}, FALSE,
                   "older older Old\r\n", {"File:\\f.txt Line:1"}},
        ContentRow{"ignore_case_replacement_holding_upper_form", "Ab ab\r\n", {_T("Ab")}, {_T("x AB y")}, FALSE,
                   "x AB y x AB y\r\n", {"File:\\f.txt Line:1"}},
        ContentRow{"ignore_case_replacement_completing_a_form", "abb\r\n", {_T("ab")}, {_T("xa")}, FALSE,
                   "xab\r\n", {"File:\\f.txt Line:1"}},
        ContentRow{"empty_find_line_matches_empty_lines", "a\r\n\r\n \r\n\r\n", {_T("")}, {_T("-")}, TRUE,
                   "a\r\n-\r\n \r\n-\r\n", {"File:\\f.txt Line:2", "File:\\f.txt Line:4"}},
        ContentRow{"block_of_two", "1\r\n2\r\n3\r\n4\r\na foo\r\nbar b\r\n7\r\n8\r\nfoo\r\nbar\r\n", {_T("foo"), _T("bar")},
                   {_T("X"), _T("Y")}, TRUE, "1\r\n2\r\n3\r\n4\r\na X\r\nY b\r\n7\r\n8\r\nX\r\nY\r\n",
                   {kL5, "File:\\f.txt Line:9"}},
        ContentRow{"block_needs_find_at_line_end", "foo foo\r\nbar\r\n", {_T("foo"), _T("bar")}, {_T("X"), _T("Y")},
                   TRUE, "foo foo\r\nbar\r\n", {}},
        ContentRow{"block_of_three_middle_dropped", "x a\r\nb extra\r\nc end\r\n", {_T("a"), _T("b"), _T("c")},
                   {_T("1"), _T("2"), _T("3")}, TRUE, "x 1\r\n2\r\n3 end\r\n", {"File:\\f.txt Line:1"}},
        ContentRow{"block_cut_by_end_of_file", "x a\r\nb\r\n", {_T("a"), _T("b"), _T("c")}, {_T("1"), _T("2")}, TRUE,
                   "x a\r\nb\r\n", {}},
        ContentRow{"failed_block_lines_examined_again", "a\r\na\r\nb\r\n", {_T("a"), _T("b")}, {_T("1"), _T("2")}, TRUE,
                   "a\r\n1\r\n2\r\n", {"File:\\f.txt Line:2"}},
        ContentRow{"one_line_to_three", "1a2\r\n", {_T("a")}, {_T("X"), _T("Y"), _T("Z")}, TRUE, "1X2\r\nY\r\nZ\r\n",
                   {"File:\\f.txt Line:1"}},
        ContentRow{"line_ends_normalised_without_find", "a\nb\r\nc", {_T("zzz")}, {_T("y")}, TRUE, "a\r\nb\r\nc\r\n", {}},
        // A find box ending in a line break with a one-line replacement: no line lost, numbers right.
        ContentRow{"block_with_single_replacement_keeps_last_line", "x foo\r\ny\r\nz\r\nfoo\r\nq\r\n",
                   {_T("foo"), _T("")}, {_T("bar")}, TRUE, "x bar\r\ny\r\nz\r\nbar\r\nq\r\n",
                   {"File:\\f.txt Line:1", "File:\\f.txt Line:4"}},
        ContentRow{"block_with_single_replacement_cuts_last_find", "a foo\r\nbar tail\r\n", {_T("foo"), _T("bar")},
                   {_T("X")}, TRUE, "a X\r\n tail\r\n", {"File:\\f.txt Line:1"}},
        ContentRow{"empty_file_stays_empty", "", {_T("a")}, {_T("b")}, TRUE, "", {}},
        ContentRow{"utf16_file_keeps_its_encoding",
                   std::string("\xFF\xFE" "a\0b\0c\0\n\0", 10), {_T("b")}, {_T("中")}, TRUE,
                   std::string("\xFF\xFE" "a\0\x2D\x4E" "c\0\r\0\n\0", 12), {"File:\\f.txt Line:1"}},
        ContentRow{"utf8_with_mark", "\xEF\xBB\xBF" "中文 abc\n", {_T("文")}, {_T("字")}, TRUE,
                   "\xEF\xBB\xBF" "中字 abc\r\n", {"File:\\f.txt Line:1"}},
        ContentRow{"gbk_ansi", "\xD6\xD0\xCE\xC4 x\r\n", {_T("中")}, {_T("A")}, TRUE, "A\xCE\xC4 x\r\n",
                   {"File:\\f.txt Line:1"}}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace

// Three kinds of file are passed over: one holding a NUL byte, one that is read-only, and one that
// does not exist.
TEST_F(EngineTest, BinaryAndReadOnlyFilesArePassedOver) {
  ScratchDir dir;
  Bytes binary("ab\0cd\r\nabc\r\n", 12);
  WriteBytes(dir / _T("bin.dat"), binary);
  WriteBytes(dir / _T("ro.txt"), "abc\n");
  // Marked read-only so that a rewrite can only be refused, not failed part way.
  ASSERT_TRUE(SetFileAttributesW(dir / _T("ro.txt"), FILE_ATTRIBUTE_READONLY));
  std::unique_ptr<CBatchJob> job(MakeJob(dir.Path(), {_T("abc")}, {_T("x")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  CStringArray files, unwritten;
  files.Add(dir / _T("bin.dat"));
  files.Add(dir / _T("ro.txt"));
  files.Add(dir / _T("missing.txt"));
  CContentPassOptions options;
  options.m_pUnwritten = &unwritten;
  ReplaceInFiles(*job, files, options);
  EXPECT_EQ(ReadBytes(dir / _T("bin.dat")), binary);
  EXPECT_EQ(ReadBytes(dir / _T("ro.txt")), "abc\n");
  EXPECT_EQ(Results(), std::vector<std::string>{});
  // No notification at all, not even a progress step, unlike a text file with no match.
  EXPECT_EQ(counter.Total(), 0);
  // The attribute is cleared so the scratch folder can be removed.
  SetFileAttributesW(dir / _T("ro.txt"), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(EngineTest, RewriteKeepsTheNameAsSpelledOnDisk) {
  ScratchDir dir;
  WriteBytes(dir / _T("ReadMe.TXT"), "hello\n");
  std::unique_ptr<CBatchJob> job(MakeJob(dir.Path(), {_T("hello")}, {_T("bye")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  CStringArray files;
  // The on-disk entry is "ReadMe.TXT"; the exact snapshot shows the rewrite made no second,
  // lowered entry.
  files.Add(dir / _T("readme.txt"));  // collected paths are lowered
  ReplaceInFiles(*job, files);
  EXPECT_EQ(Snapshot(dir.Path()), (Tree{{"ReadMe.TXT", "bye\r\n"}}));
}

#ifndef _WIN32
// Only off Windows, where the POSIX write hook can make writes fail.
TEST_F(EngineTest, FailedWriteLeavesOldBytesAndIsReported) {
  ScratchDir dir;
  std::string big(200000, 'a');
  WriteBytes(dir / _T("a.txt"), "foo\n" + big + "\n");
  WriteBytes(dir / _T("b.txt"), "foo\n");
  std::unique_ptr<CBatchJob> job(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  CStringArray files, unwritten;
  files.Add(dir / _T("a.txt"));
  files.Add(dir / _T("b.txt"));
  // The budget stays in force until it is reset after the pass. a.txt, over 200000 bytes, exhausts
  // it, and b.txt's write then fails too, so both are unwritten.
  PosixFailWritesAfter(1000);  // the disk fills up during the first file's write
  CContentPassOptions options;
  options.m_pUnwritten = &unwritten;
  options.m_nThreads = 1;
  ReplaceInFiles(*job, files, options);  // one thread: the files are written in list order
  PosixFailWritesAfter(-1);
  EXPECT_EQ(ReadBytes(dir / _T("a.txt")), "foo\n" + big + "\n");
  // ASSERT, because the entry after it is indexed.
  ASSERT_EQ(unwritten.GetSize(), 2);
  // With one thread the list order holds, so a.txt is first.
  EXPECT_EQ(unwritten[0], dir / _T("a.txt"));
  EXPECT_EQ(ReadBytes(dir / _T("b.txt")), "foo\n");
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"a.txt", "b.txt"})) << "no temporary file left";
  // Both were read to the end, so both were reported.
  EXPECT_EQ(Results().size(), 2u);
}
#endif

#ifndef _WIN32
// Only off Windows, where reads can be made to fail by the POSIX hook.
TEST_F(EngineTest, ReadFailingPartWayLeavesTheFileAsItWas) {
  ScratchDir dir;
  std::string body;
  while (body.size() < 600000) body += "foo line\n";
  WriteBytes(dir / _T("a.txt"), body);
  WriteBytes(dir / _T("b.txt"), "foo\n");
  std::unique_ptr<CBatchJob> job(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  // The same failure goes through both the fast and the other read path.
  for (bool fast : {true, false}) {
    WriteBytes(dir / _T("a.txt"), body);
    WriteBytes(dir / _T("b.txt"), "foo\n");
    g_findResults.RemoveAll();
    // The counter and results are cleared so each round's steps and results stand alone.
    counter.Clear();
    CStringArray files, unwritten;
    files.Add(dir / _T("a.txt"));
    files.Add(dir / _T("b.txt"));
    // Reads fail once 300000 bytes have been read, half way through a.txt. The budget also covers
    // b.txt, so neither file reaches its end and nothing is reported.
    PosixFailReadsAfter(300000);  // the disk fails half way through the first file
    CContentPassOptions options;
    options.m_pUnwritten = &unwritten;
    options.m_nThreads = 1;
    options.m_bFastPath = fast;
    ReplaceInFiles(*job, files, options);
    PosixFailReadsAfter(-1);
    EXPECT_EQ(ReadBytes(dir / _T("a.txt")), body) << fast;
    EXPECT_EQ(Results(), std::vector<std::string>{}) << fast;
    EXPECT_EQ(Steps(), 0) << "no notification for a file not read to its end";
    // No file was read whole, so no write was tried and nothing counts as unwritten.
    EXPECT_EQ(unwritten.GetSize(), 0);
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
}
#endif
