// Input the engine was not written for: binary and broken text, marks with nothing after them,
// awkward names and paths, huge lines, empty find and replacement boxes. Each case compares the
// whole tree before and after: a file holds its old bytes or exactly the bytes the job gives.
#include <cstdio>
#include <string>

#include "tests/reliability/rel_fixture.h"
#include "tests/textfile/expected_rewrite.h"

using namespace ztest;

namespace {

// The bytes a content run of foo -> bar gives for a text file whose encoding keeps ASCII as
// single bytes (the fixtures hold no foo inside a double-byte character).
Bytes FooToBar(const Bytes& in) { return ExpectedRewrite(Substituted(in, "foo", "bar")); }
Bytes Untouched(const Bytes& in) { return in; }
Bytes Rewritten(const Bytes& in) { return ExpectedRewrite(in); }

struct ContentRow {
  const char* name;
  Bytes in;
  Bytes (*expect)(const Bytes&);
};

Bytes NulAfterFirstBlock() {
  Bytes b;
  while (b.size() <= 16384) b += "line foo\r\n";
  return b + Bytes("late foo \0 foo\r\n", 16);
}

const ContentRow kContentRows[] = {
    {"nul_early", Bytes("a\0 foo\r\n", 8), Untouched},
    // A zero unit inside a line does not hide a find after it.
    {"nul_after_first_16k", NulAfterFirstBlock(), FooToBar},
    {"only_cr", "\r\r\r\r\r", Rewritten},
    // A file without a line is not rewritten: writing no line would drop its mark.
    {"utf8_mark_alone", "\xEF\xBB\xBF", Untouched},
    {"utf8_mark_cut_short", "\xEF\xBB", Rewritten},
    {"utf16le_mark_alone", "\xFF\xFE", Untouched},
    {"utf16be_mark_alone", "\xFE\xFF", Untouched},
    // Nor is a mark with half a unit: its last byte must travel through.
    {"utf16le_mark_odd_byte", "\xFF\xFE" "a", Untouched},
    {"utf16be_mark_odd_byte", "\xFE\xFF" "a", Untouched},
    {"utf16le_foo_odd_byte", Bytes("\xFF\xFE" "f\0o\0o\0" "z", 9),
     [](const Bytes&) { return Bytes("\xFF\xFE" "b\0a\0r\0\r\0\n\0" "z", 13); }},
    {"invalid_utf8", "ok foo \xC3\x28 \xE2\x82 end\n\xED\xA0\x80 foo\n\xC0\xAF", FooToBar},
    {"utf8_mark_invalid_after", "\xEF\xBB\xBF" "foo \xFF\xFE \xF8\x88\x80\x80\x80\n", FooToBar},
    {"undecodable_936", "\xD6\xD0 foo \x81\x20 \xFF\x41 foo\n\x80", FooToBar},
};

class Content : public RelTest, public ::testing::WithParamInterface<ContentRow> {};

TEST_P(Content, FileHoldsOldOrJobBytes) {
  const ContentRow& row = GetParam();
  Tree tree = {{"case.txt", row.in}, {"witness.txt", "foo\n"}};
  BuildTree(dir.Path(), tree);
  RunJob(ContentJob(dir.Path(), {_T("foo")}, {_T("bar")}));
  Tree want = {{"case.txt", row.expect(row.in)}, {"witness.txt", "bar\r\n"}};
  Tree got = Snapshot(dir.Path());
  EXPECT_EQ(got, want);
  EXPECT_EQ(BoxTexts(dialogs), "");
}

INSTANTIATE_TEST_SUITE_P(Bad, Content, ::testing::ValuesIn(kContentRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Names the walk, the swap and the rename must carry through unchanged.
struct NameRow {
  const char* name;
  const char* file;  // UTF-8
};

const NameRow kNameRows[] = {
    {"spaces", "  two  spaces .txt"},
    {"cjk", "中文 文件名.txt"},
    {"leading_dot", ".hidden.txt"},
    {"leading_dots", "..twice.txt"},
#ifndef _WIN32
    // Windows takes dots off the end of a name as it is made; only here does such a name exist.
    {"trailing_dot", "ends.txt."},
    {"trailing_dots", "ends.."},
#endif
    {"capitals", "MiXeD CaSe.TXT"},
};

class Names : public RelTest, public ::testing::WithParamInterface<NameRow> {};

TEST_P(Names, ContentReplacedNameKept) {
  const NameRow& row = GetParam();
  BuildTree(dir.Path(), {{"sub\\", ""}, {std::string("sub\\") + row.file, "foo\n"}});
  RunJob(ContentJob(dir.Path(), {_T("foo")}, {_T("bar")}));
  Tree want = {{"sub\\", ""}, {std::string("sub\\") + row.file, "bar\r\n"}};
  EXPECT_EQ(Snapshot(dir.Path()), want);
}

INSTANTIATE_TEST_SUITE_P(Bad, Names, ::testing::ValuesIn(kNameRows),
                         [](const auto& info) { return std::string(info.param.name); });

using LongPath = RelTest;

// Five folders of 60 characters put the file well past 260 characters; its name and the
// deepest folder's name hold the find, so contents, a file rename and a folder rename all go
// through paths that Windows takes only in their long form. The second row gives the target
// with a trailing backslash: every path below it then has a doubled one, which the long form
// does not forgive unless it is made whole first.
TEST_F(LongPath, FilesAndFoldersBeyond260Characters) {
  for (const bool trailing : {false, true}) {
    SCOPED_TRACE(trailing ? "target with a trailing backslash" : "target as it is");
    std::string rel;
    Tree tree;
    for (int i = 0; i < 5; ++i) {
      rel += std::string(59, char('a' + i)) + (i == 4 ? "foo\\" : "d\\");
      tree[rel] = "";
    }
    const std::string file = rel + "foo.txt";
    const int length = dir.Path().GetLength() + 1 + int(file.size());
    ASSERT_GT(length, 300);
    BuildTree(dir.Path(), tree);
    WriteBytes(dir / Wide(file), "foo\n");
    RunJob(ContentJob(trailing ? dir.Path() + _T("\\") : dir.Path(), {_T("foo")}, {_T("bar")}));
    std::string renamedRel = rel.substr(0, rel.size() - 4) + "bar\\";
    Tree renamed;
    for (const auto& [k, v] : tree) renamed[k.compare(0, rel.size(), rel) == 0 ? renamedRel + k.substr(rel.size()) : k] = v;
    renamed[renamedRel + "bar.txt"] = "bar\r\n";
    EXPECT_EQ(Snapshot(dir.Path()), renamed) << "a path of " << length << " characters";
    RemoveTree(dir / Wide(std::string(59, 'a') + "d"));
  }
}

using LongLines = RelTest;

CString LongLine(WCHAR first) {
  CString s;
  for (int i = 0; i < 1500; ++i) s += WCHAR(i % 7 == 0 ? 0x4E2D : first + i % 20);
  return s;
}

// One-line and two-line finds of 1,500 characters each, next to a line that almost matches.
TEST_F(LongLines, FindLinesOf1500Characters) {
  const CString a = LongLine(WCHAR('A')), b = LongLine(WCHAR('a'));
  CString almost = a;
  almost.SetAt(1499, WCHAR('#'));
  const Bytes ua = Utf8(a), ub = Utf8(b), ualmost = Utf8(almost);
  struct Row {
    std::vector<CString> find, repl;
    Bytes want;
    const char* result;
  } rows[] = {
      {{a}, {_T("X")}, "\xEF\xBB\xBF" "preX\r\n" + ub + "tail\r\n" + ualmost + "\r\n", "File:\\long.txt Line:1"},
      {{a, b}, {_T("X"), _T("Y")}, "\xEF\xBB\xBF" "preX\r\nYtail\r\n" + ualmost + "\r\n", "File:\\long.txt Line:1"},
      {{b}, {a}, "\xEF\xBB\xBF" "pre" + ua + "\r\n" + ua + "tail\r\n" + ualmost + "\r\n", "File:\\long.txt Line:2"},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE(i);
    g_findResults.RemoveAll();
    ScratchDir d;
    WriteBytes(d / _T("long.txt"), "\xEF\xBB\xBF" "pre" + ua + "\n" + ub + "tail\n" + ualmost + "\n");
    RunJob(MakeJob(d.Path(), rows[i].find, rows[i].repl, TRUE, FALSE, FALSE, FALSE, TRUE, FALSE));
    EXPECT_EQ(Snapshot(d.Path()), (Tree{{"long.txt", rows[i].want}}));
    EXPECT_EQ(Results(), std::vector<std::string>{rows[i].result});
  }
}

using EmptyBoxes = RelTest;

// An empty find and an empty replacement under every combination of the six switches: the run
// ends, no file is lost or moved to another folder, no folder is renamed, and each file's bytes
// are its old ones or its rewrite (an empty line replaced by an empty line changes nothing else).
TEST_F(EmptyBoxes, EverySwitchCombination) {
  const Tree tree = {{"a.txt", "x\n\ny"}, {"b.txt", "\n"}, {"s\\", ""}, {"s\\c.txt", "c\r\n"}};
  for (int bits = 0; bits < 64; ++bits) {
    const BOOL cs = bits & 1, findOnly = (bits >> 1) & 1, sub = (bits >> 2) & 1, renameOnly = (bits >> 3) & 1,
               keep = (bits >> 4) & 1, number = (bits >> 5) & 1;
    SCOPED_TRACE(bits);
    g_findResults.RemoveAll();
    ScratchDir d;
    BuildTree(d.Path(), tree);
    DialogCapture boxes;
    RunJob(MakeJob(d.Path(), {CString()}, {CString()}, cs, findOnly, sub, renameOnly, keep, number));
    const Tree after = Snapshot(d.Path());
    const bool contents = !findOnly && !renameOnly;
    const bool renames = !findOnly || renameOnly;
    // Content -> folder it must still be in, and that content's bytes after the run.
    std::map<Bytes, std::pair<std::string, Bytes>> want;
    for (const auto& [rel, bytes] : tree) {
      if (rel.back() == '\\') continue;
      const bool inSub = rel.rfind("s\\", 0) == 0;
      const bool read = contents && (sub || !inSub);
      want[read ? ExpectedRewrite(bytes) : bytes] = {inSub ? "s\\" : "", bytes};
    }
    int files = 0;
    for (const auto& [rel, bytes] : after) {
      if (rel.back() == '\\') {
        EXPECT_EQ(rel, "s\\");
        continue;
      }
      ++files;
      auto it = want.find(bytes);
      ASSERT_NE(it, want.end()) << rel << " holds bytes no file had";
      const std::string folder = rel.rfind("s\\", 0) == 0 ? "s\\" : "";
      EXPECT_EQ(folder, it->second.first) << rel;
      const std::string old = it->second.first + (it->second.second == "x\n\ny" ? "a.txt"
                                                  : it->second.second == "\n" ? "b.txt"
                                                                                : "c.txt");
      // Names change only where renaming is on and the new name differs (base dropped or a
      // number added).
      if (!renames || (keep && !number) || (folder == "s\\" && !sub)) {
        EXPECT_EQ(rel, old);
      }
    }
    EXPECT_EQ(files, 3);
  }
}

}  // namespace

#ifndef _WIN32
#include <sys/resource.h>

// A 200 MB file that is one line, the find at its very end: read, found and rewritten whole.
// Slow and large, so it runs only on request (ZENTREL_LONG=1); it prints the run's peak memory.
TEST_F(RelTest, TwoHundredMegabytesOnOneLine) {
  if (!getenv("ZENTREL_LONG")) GTEST_SKIP() << "set ZENTREL_LONG=1 to run";
  const size_t size = 200u << 20;
  Bytes line(size, 'a');
  line.replace(size - 3, 3, "foo");
  WriteBytes(dir / _T("big.txt"), line);
  line.clear();
  line.shrink_to_fit();
  RunJob(ContentJob(dir.Path(), {_T("foo")}, {_T("bar")}));
  Bytes after = ReadBytes(dir / _T("big.txt"));
  ASSERT_EQ(after.size(), size + 2);
  EXPECT_EQ(after.compare(size - 3, 5, "bar\r\n"), 0);
  EXPECT_EQ(after.find_first_not_of('a'), size - 3);
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  printf("[ info ] peak resident memory %.0f MiB for a %zu MiB line\n", ru.ru_maxrss / 1024.0, size >> 20);
}
#endif
