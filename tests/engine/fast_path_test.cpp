// The raw-byte path of the content pass must give exactly what reading line by line gives:
// every byte written, every result line, every notification. Both run here on the same files,
// with the default window and with windows of a few bytes, so that every line end, character,
// unit and block find meets a window's end somewhere.
#include <random>

#include "engine/replace.h"
#include "engine/content_scan.h"
#include "tests/engine/engine_fixture.h"

using namespace ztest;

namespace {

struct Outcome {
  Bytes bytes;
  std::vector<std::string> results;
  int steps;
  bool operator==(const Outcome& o) const { return bytes == o.bytes && results == o.results && steps == o.steps; }
};

struct JobRow {
  std::vector<CString> find, replace;
  BOOL findOnly;
  BOOL caseSensitive = TRUE;
};

class FastPath : public EngineTest {
 protected:
  Outcome RunOne(const Bytes& content, CBatchJob& job, bool fast, int threads, size_t window = 0) {
    ScratchDir dir;
    WriteBytes(dir / _T("f.txt"), content);
    WriteBytes(dir / _T("g.txt"), content + "\r\ntail " + content);
    job.m_strFolder = dir.Path();
    CStringArray files;
    files.Add(dir / _T("f.txt"));
    files.Add(dir / _T("g.txt"));
    g_findResults.RemoveAll();
    counter.Clear();
    CStringArray unwritten;
    CUnfinishedFiles unfinished;
    CContentPassOptions options;
    options.m_pUnwritten = &unwritten;
    options.m_nThreads = threads;
    options.m_bFastPath = fast;
    options.m_pUnfinished = &unfinished;
    options.m_nWindow = window;
    ReplaceInFiles(job, files, options);
    EXPECT_TRUE(unwritten.IsEmpty() && unfinished.m_unread.IsEmpty() && unfinished.m_stranded.IsEmpty());
    Outcome o{ReadBytes(dir / _T("f.txt")) + "|" + ReadBytes(dir / _T("g.txt")), Results(), Steps()};
    EXPECT_EQ(ListDir(dir.Path()).size(), 2u) << "no temporary file left";
    return o;
  }
  // Each job on the same random files, line by line and on the raw bytes, default and tiny
  // windows, one and two threads: all must agree.
  void CompareOnRandomFiles(const std::vector<JobRow>& jobs, const std::vector<std::string>& pieces,
                            unsigned seed, int rounds);
};

std::string Hex(const Bytes& b) {
  static const char* x = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) s += std::string(1, x[c >> 4]) + x[c & 15] + " ";
  return s;
}

// Pieces that make the interesting cases likely: the find text whole and cut, line ends of every
// kind, bytes no decoder takes, marks, zeros, CJK in UTF-8 and GBK.
const std::vector<std::string> kPieces = {"foo", "fo", "o", "bar", "\r\n", "\n", "\r", "\r\r\n", " ", "x",
                                          "\xE4\xB8\xAD", "\xD6\xD0", "\xFF", "\x80", "\xC3", "\xED\xA0\x80",
                                          "\xF0\x9F\x98\x80", std::string("\0", 1), "FOO"};

// And for jobs that ignore case or look for empty lines: the find in mixed case, empty lines
// with and without carriage returns, characters beyond ASCII that fold to, or look like, ASCII
// letters (Kelvin sign, long s, dotted and dotless i, full-width O, Latin-1 O with a mark), and
// GBK characters whose second byte is an ASCII letter.
std::vector<std::string> WithCasePieces() {
  std::vector<std::string> out = kPieces;
  for (const char* p : {"Foo", "fOo", "oO", "\n\n", "\r\n\r\n", "\n\r\n", "\xE2\x84\xAA", "\xC5\xBF", "\xC4\xB0",
                        "\xC4\xB1", "\xEF\xBC\xAF", "\xC3\x96", "\x81\x6F", "\x81\x66\x81\x4F", "i", "I", "k", "s"})
    out.push_back(p);
  return out;
}

Bytes RandomContent(std::mt19937& rng, const std::vector<std::string>& pieces) {
  Bytes out;
  int kind = int(rng() % 6);
  if (kind == 1) out = "\xEF\xBB\xBF";
  bool u16 = kind == 2 || kind == 3;
  if (kind == 2) out = "\xFF\xFE";
  if (kind == 3) out = "\xFE\xFF";
  int n = int(rng() % 40);
  for (int i = 0; i < n; ++i) {
    const std::string& piece = pieces[rng() % pieces.size()];
    if (u16) {
      for (char c : piece) {
        out += kind == 2 ? c : '\0';
        out += kind == 2 ? '\0' : c;
      }
    } else {
      out += piece;
    }
  }
  if (kind == 5 && !out.empty()) out.pop_back();
  return out;
}

}  // namespace

void FastPath::CompareOnRandomFiles(const std::vector<JobRow>& jobs, const std::vector<std::string>& pieces,
                                    unsigned seed, int rounds) {
  std::mt19937 rng(seed);
  int compared = 0;
  for (int round = 0; round < rounds; ++round) {
    Bytes content = RandomContent(rng, pieces);
    for (const JobRow& j : jobs) {
      std::unique_ptr<CBatchJob> job(
          MakeJob(_T(""), j.find, j.replace, j.caseSensitive, j.findOnly, TRUE, FALSE, TRUE, FALSE));
      Outcome slow = RunOne(content, *job, false, 1);
      Outcome fast = RunOne(content, *job, true, 1);
      Outcome parallel = RunOne(content, *job, true, 2);
      const size_t window = 4 + rng() % 13;
      Outcome tinyFast = RunOne(content, *job, true, 1, window);
      Outcome tinySlow = RunOne(content, *job, false, 1, window);
      ASSERT_TRUE(slow == fast) << "input " << Hex(content) << "\nslow " << Hex(slow.bytes) << "\nfast "
                                << Hex(fast.bytes) << "\nresults " << slow.results.size() << " vs " << fast.results.size();
      ASSERT_TRUE(slow == parallel) << Hex(content);
      ASSERT_TRUE(slow == tinyFast) << "window " << window << " input " << Hex(content) << "\nslow " << Hex(slow.bytes)
                                    << "\nfast " << Hex(tinyFast.bytes);
      ASSERT_TRUE(slow == tinySlow) << "window " << window << " input " << Hex(content);
      ++compared;
    }
  }
  EXPECT_EQ(compared, rounds * int(jobs.size()));
}

TEST_F(FastPath, SameBytesResultsAndNotificationsAsLineByLine) {
  const std::vector<JobRow> jobs = {
      {{_T("foo")}, {_T("bar")}, FALSE},
      {{_T("foo")}, {_T("中")}, FALSE},
      {{_T("o")}, {_T("")}, FALSE},
      {{_T("foo")}, {_T("X"), _T("Y"), _T("Z")}, FALSE},
      {{_T("foo"), _T("bar")}, {_T("1"), _T("2")}, FALSE},
      {{_T("中")}, {_T("zh")}, FALSE},
      {{_T("foo")}, {_T("bar")}, TRUE},
  };
  CompareOnRandomFiles(jobs, kPieces, 20261211, 60);
}

// Jobs that ignore case and jobs whose first find line is empty, each way the raw bytes may be
// searched for them, and the ways that stay line by line.
TEST_F(FastPath, IgnoringCaseAndEmptyFindLinesSameAsLineByLine) {
  const std::vector<JobRow> jobs = {
      {{_T("foo")}, {_T("bar")}, FALSE, FALSE},
      {{_T("FoO")}, {_T("中")}, TRUE, FALSE},
      {{_T("o")}, {_T("")}, FALSE, FALSE},
      {{_T("i")}, {_T("k")}, FALSE, FALSE},
      {{_T("s")}, {_T("S")}, TRUE, FALSE},
      {{_T("k")}, {_T("x"), _T("y")}, FALSE, FALSE},
      {{_T("foo"), _T("bar")}, {_T("1"), _T("2")}, FALSE, FALSE},
      {{_T("中")}, {_T("zh")}, FALSE, FALSE},
      {{_T("")}, {_T("E")}, FALSE, TRUE},
      {{_T("")}, {_T("E"), _T("F")}, FALSE, FALSE},
      {{_T("")}, {_T("")}, TRUE, TRUE},
      {{_T(""), _T("foo")}, {_T("B")}, FALSE, TRUE},
      {{_T("foo"), _T("")}, {_T("B")}, FALSE, FALSE},
  };
  CompareOnRandomFiles(jobs, WithCasePieces(), 20261212, 60);
}

TEST_F(FastPath, ManyFilesOnSeveralThreadsKeepListOrder) {
  ScratchDir dir;
  CStringArray files;
  for (int i = 0; i < 200; ++i) {
    CString name;
    name.Format(_T("f%03d.txt"), i);
    std::string body;
    for (int l = 0; l < i % 7; ++l) body += (l % 2 ? "foo\n" : "x\r\n");
    WriteBytes(dir / name, body);
    files.Add(dir / name);
  }
  std::unique_ptr<CBatchJob> job(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, TRUE, TRUE, TRUE, FALSE, TRUE, FALSE));
  CContentPassOptions lineByLine;
  lineByLine.m_nThreads = 1;
  lineByLine.m_bFastPath = false;
  ReplaceInFiles(*job, files, lineByLine);
  std::vector<std::string> single = Results();
  g_findResults.RemoveAll();
  CContentPassOptions rawBytes;
  rawBytes.m_nThreads = 4;
  ReplaceInFiles(*job, files, rawBytes);
  EXPECT_EQ(Results(), single);
  EXPECT_FALSE(single.empty());
}

// Files built so that each case sits on a window's end for one of the window sizes tried: every
// size from 4 to 17 bytes moves the ends across every byte of these short files.
TEST_F(FastPath, EveryBoundaryCaseOnAWindowsEnd) {
  const Bytes longLine(200, 'y');
  struct Case {
    const char* name;
    Bytes content;
    std::vector<CString> find, replace;
  } cases[] = {
      {"block straddling windows", "ab\nfoo\nbar\nfoo\nbar baz\ncd\n", {_T("foo"), _T("bar")}, {_T("1"), _T("2")}},
      {"block attempt that fails and is read again", "foo\nfoo\nbaz\nfoo\nbar\nfoo", {_T("foo"), _T("bar")}, {_T("X")}},
      {"three-line block", "x foo\nmid\nbar end\nfoo\nmid\nbar", {_T("foo"), _T("mid"), _T("bar")}, {_T("A"), _T("B")}},
      {"CR LF pairs and runs of CRs", "foo\r\nx\r\r\r\nfoo\r\r\n\r\n\r\r\nfoo\r", {_T("foo")}, {_T("bar")}},
      {"lone CRs inside lines", "a\rfoo\rb\n\r\rfoo\n", {_T("foo")}, {_T("bar")}},
      {"UTF-16 LE units", Bytes("\xFF\xFE", 2) + Bytes("f\0o\0o\0\r\0\n\0\x2D\x4E\n\0f\0o\0o\0\r\0\r\0\n\0x\0", 24),
       {_T("foo")}, {_T("中")}},
      {"UTF-16 BE units", Bytes("\xFE\xFF", 2) + Bytes("\0f\0o\0o\0\n\x4E\x2D\0\r\0\n\0f\0o\0o", 20), {_T("foo")}, {_T("bar")}},
      {"UTF-8 characters", "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87" "foo\xF0\x9F\x98\x80\n\xE4\xB8\xAD\n\xE4\xB8\xAD" "foo", {_T("foo")}, {_T("中")}},
      {"GBK characters", "\xD6\xD0\xCE\xC4" "foo\xD6\xD0\n\xB0\xA1\xB0\xA1" "foo\r\n\xD6\xD0", {_T("foo")}, {_T("中")}},
      {"GBK find text", "\xD6\xD0\xCE\xC4\n\xCE\xC4\xD6\xD0\xCE\xC4\n", {_T("中文")}, {_T("zh")}},
      {"line longer than the window", "foo" + longLine + "foo\n" + longLine + "\nfoo", {_T("foo")}, {_T("bar")}},
      {"line longer than the window, no find", longLine + "\n" + longLine, {_T("foo")}, {_T("bar")}},
      {"no change at all", "foo\r\nfoo\r\n", {_T("foo")}, {_T("foo")}},
  };
  for (const Case& c : cases) {
    for (BOOL findOnly : {FALSE, TRUE}) {
      std::unique_ptr<CBatchJob> job(MakeJob(_T(""), c.find, c.replace, TRUE, findOnly, TRUE, FALSE, TRUE, FALSE));
      Outcome reference = RunOne(c.content, *job, false, 1);
      if (std::string(c.name).find("no find") == std::string::npos) {
        EXPECT_FALSE(reference.results.empty()) << c.name;
      }
      EXPECT_TRUE(reference == RunOne(c.content, *job, true, 1)) << c.name;
      for (size_t window = 4; window <= 17; ++window) {
        Outcome fast = RunOne(c.content, *job, true, 1, window);
        ASSERT_TRUE(reference == fast) << c.name << ", window " << window << "\nreference " << Hex(reference.bytes)
                                       << "\nfast " << Hex(fast.bytes);
        ASSERT_TRUE(reference == RunOne(c.content, *job, false, 1, window)) << c.name << ", window " << window;
      }
    }
  }
}

// A file longer than both the detection sample and the window, its only non-ASCII byte in the
// sample and its finds after the first window: the code page the replacement is written in is
// the one the sample tells, whether the sample was read apart or as the start of the window.
TEST_F(FastPath, SampleDecidesTheCodePageOfFindsBeyondTheFirstWindow) {
  const size_t sample = CTextCodec::SampleSize();
  struct Case {
    const char* name;
    Bytes first;  // the file's first line
  } cases[] = {
      {"GBK", "\xD6\xD0\xCE\xC4\r\n"},
      {"UTF-8", "\xE4\xB8\xAD\xE6\x96\x87\r\n"},
      {"ASCII", "plain\r\n"},
  };
  for (const Case& c : cases) {
    Bytes content = c.first;
    while (content.size() < 3 * sample) content += "filler line without the text\r\n";
    content += "foo here\r\nfoo\r\n";
    std::unique_ptr<CBatchJob> job(MakeJob(_T(""), {_T("foo")}, {_T("中")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
    Outcome reference = RunOne(content, *job, false, 1);
    EXPECT_EQ(reference.results.size(), 6u) << c.name;  // f holds two, g two of its own and two of f
    for (size_t window : {sample, sample + sample / 2, size_t(0)}) {
      Outcome fast = RunOne(content, *job, true, 1, window);
      EXPECT_TRUE(reference == fast) << c.name << ", window " << window;
    }
  }
}
