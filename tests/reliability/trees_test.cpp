// Trees that test the walk: a link back to its parent, deep nesting, very many files, and very
// many renames that collide.
#include <chrono>
#include <cstdio>

#include "tests/engine/links.h"
#include "tests/reliability/rel_fixture.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace ztest;

namespace {

using Trees = RelTest;

bool MakeFolderLink(const CString& link, const CString& target, std::string& why) {
  return MakeLink(LinkKind::Folder, link, target, why);
}

bool IsFolderLink(const CString& path) {
  DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) && (a & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(Trees, LinkToParentIsNotFollowed) {
  BuildTree(dir.Path(), {{"a.txt", "foo\n"}, {"sub\\", ""}, {"sub\\b.txt", "foo\n"}});
  std::string why;
  if (!MakeFolderLink(dir / _T("sub\\up"), dir.Path(), why)) GTEST_SKIP() << why;
  RunJob(ContentJob(dir.Path(), {_T("foo")}, {_T("bar")}));
  // Every real file once, nothing through the link.
  std::vector<std::string> results = Results();
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::string>{"File:\\a.txt Line:1", "File:\\sub\\b.txt Line:1"}));
  EXPECT_EQ(ReadBytes(dir / _T("a.txt")), "bar\r\n");
  EXPECT_EQ(ReadBytes(dir / _T("sub\\b.txt")), "bar\r\n");
  EXPECT_TRUE(IsFolderLink(dir / _T("sub\\up")));
}

// A whole run over a tree with folder links: a loop back to the target, a link to a sibling, two
// links to one folder beside the target, and a link whose own name holds the find. Content and
// names afterwards, byte for byte: every real file changed once (twice would read "olderer"),
// every real folder renamed once, and a link renamed as itself, still leading where it led.
TEST_F(Trees, FolderLinksRunOnceThrough) {
  ScratchDir outside;
  BuildTree(dir.Path(), {{"x\\", ""}, {"x\\old.txt", "old\n"}, {"y\\", ""}, {"y\\keep.txt", "old\n"}});
  BuildTree(outside.Path(), {{"o.txt", "old\n"}, {"olddir\\", ""}, {"olddir\\in.txt", "old\n"}});
  std::string why;
  if (!MakeFolderLink(dir / _T("x\\up"), dir.Path(), why)) GTEST_SKIP() << why;
  ASSERT_TRUE(MakeFolderLink(dir / _T("x\\toy"), dir / _T("y"), why)) << why;
  ASSERT_TRUE(MakeFolderLink(dir / _T("l1"), outside.Path(), why)) << why;
  ASSERT_TRUE(MakeFolderLink(dir / _T("oldlink"), outside.Path(), why)) << why;

  // Case significant: the case-blind replacement goes over each line once per case variant of
  // the find, which would itself find "old" again in "older".
  RunJob(MakeJob(dir.Path(), {_T("old")}, {_T("older")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));

  EXPECT_EQ(Snapshot(dir.Path()), (Tree{{"l1\\", ""},
                                        {"olderlink\\", ""},
                                        {"x\\", ""},
                                        {"x\\older.txt", "older\r\n"},
                                        {"x\\toy\\", ""},
                                        {"x\\up\\", ""},
                                        {"y\\", ""},
                                        {"y\\keep.txt", "older\r\n"}}));
  EXPECT_EQ(Snapshot(outside.Path()), (Tree{{"o.txt", "older\r\n"}, {"olderdir\\", ""}, {"olderdir\\in.txt", "older\r\n"}}));
  // The links are still links, and lead where they led.
  for (const CString& link : {dir / _T("l1"), dir / _T("olderlink"), dir / _T("x\\up"), dir / _T("x\\toy")})
    EXPECT_TRUE(IsFolderLink(link)) << Utf8(link);
  EXPECT_EQ(ReadBytes(dir / _T("olderlink\\o.txt")), "older\r\n");
  EXPECT_EQ(ReadBytes(dir / _T("x\\toy\\keep.txt")), "older\r\n");
  // One result per real find: four files' contents, one file's name, and two folder names (the
  // linked folder's olddir under whichever link was walked, and the link oldlink).
  std::vector<std::string> results = Results();
  int contentFinds = 0;
  for (const std::string& r : results) contentFinds += r.find(" Line:") != std::string::npos;
  EXPECT_EQ(results.size(), 7u) << ::testing::PrintToString(results);
  EXPECT_EQ(contentFinds, 4) << ::testing::PrintToString(results);
}

// 500 folders one inside the other, with a file and a folder to rename at the bottom.
TEST_F(Trees, ChainOf500Folders) {
  Tree tree;
  std::string rel;
  for (int i = 0; i < 500; ++i) {
    rel += "n\\";
    tree[rel] = "";
  }
  bool made = true;
  try {
    BuildTree(dir.Path(), tree);
    BuildTree(dir.Path(), {{rel + "foo.txt", "foo\n"}, {rel + "foodir\\", ""}});
  } catch (const std::exception&) {
    made = false;
  }
#ifdef _WIN32
  if (!made) GTEST_SKIP() << "the platform cannot make a chain of 500 folders";
#else
  ASSERT_TRUE(made);
#endif
  const Tree before = Snapshot(dir.Path());
  RunJob(ContentJob(dir.Path(), {_T("foo")}, {_T("bar")}));
  const Tree after = Snapshot(dir.Path());
  Tree done = tree;
  done[rel + "bar.txt"] = "bar\r\n";
  done[rel + "bardir\\"] = "";
#ifdef _WIN32
  // Beyond what the platform reaches, the bottom may be passed over; it must not be harmed.
  EXPECT_TRUE(TempFilesIn(after).empty());
  EXPECT_EQ(after.size(), before.size());
  const bool reached = after == done;
  if (!reached) {
    Tree rest = after;
    for (const char* name : {"foo.txt", "bar.txt", "foodir\\", "bardir\\"}) rest.erase(rel + name);
    EXPECT_EQ(rest, tree);
    const int files = int(after.count(rel + "foo.txt") + after.count(rel + "bar.txt"));
    EXPECT_EQ(files, 1);
    for (const char* name : {"foo.txt", "bar.txt"})
      if (after.count(rel + name)) {
        EXPECT_TRUE(after.at(rel + name) == "foo\n" || after.at(rel + name) == "bar\r\n");
      }
  }
  printf("[ info ] bottom of 500 folders: %s\n", reached ? "processed" : "passed over or partly");
#else
  EXPECT_EQ(after, done);
#endif
}

#ifndef _WIN32
// Very many small files: the run must end in reasonable time and touch nothing it does not
// change. Ten thousand in CI, a hundred thousand with ZENTREL_LONG.
TEST_F(Trees, ManyEmptyFiles) {
  const int folders = LongTestsWanted() ? 100 : 10, perFolder = 1000;
  for (int f = 0; f < folders; ++f) {
    CString folder;
    folder.Format(_T("%s\\d%d"), (LPCWSTR)dir.Path(), f);
    MakeDir(folder);
    for (int i = 0; i < perFolder; ++i) {
      CString name;
      name.Format(_T("%s\\e%d.txt"), (LPCWSTR)folder, i);
      WriteBytes(name, "");
    }
  }
  const auto start = std::chrono::steady_clock::now();
  RunJob(ContentJob(dir.Path(), {_T("foo")}, {_T("bar")}));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("[ info ] %d empty files: run took %.1f s\n", folders * perFolder, seconds);
  const Tree after = Snapshot(dir.Path());
  EXPECT_EQ(int(after.size()), folders * perFolder + folders);
  for (const auto& [rel, bytes] : after) ASSERT_EQ(bytes, "") << rel;
  EXPECT_TRUE(TempFilesIn(after).empty());
  EXPECT_EQ(BoxTexts(dialogs), "没找到任何符合条件的文件！");
  EXPECT_LT(seconds, 60.0);
}
#endif

// Ten thousand files in one folder whose new names collide: foo<N> becomes bar<N>, which exists
// for every even N. The odd ones move, the even ones stay, no bar file is overwritten.
TEST_F(Trees, TenThousandCollidingRenames) {
  const int n = 5000;
  for (int i = 0; i < n; ++i) {
    CString foo, bar;
    foo.Format(_T("%s\\foo%d.txt"), (LPCWSTR)dir.Path(), i);
    WriteBytes(foo, "foo file " + std::to_string(i));
    if (i % 2 == 0) {
      bar.Format(_T("%s\\bar%d.txt"), (LPCWSTR)dir.Path(), i);
      WriteBytes(bar, "bar file " + std::to_string(i));
    }
  }
  // Files of another name pad the folder to ten thousand entries.
  for (int i = 0; i < n / 2; ++i) {
    CString other;
    other.Format(_T("%s\\other%d.txt"), (LPCWSTR)dir.Path(), i);
    WriteBytes(other, "other");
  }
  RunJob(MakeJob(dir.Path(), {_T("foo")}, {_T("bar")}, FALSE, FALSE, FALSE, TRUE, TRUE, FALSE));
  Tree want;
  for (int i = 0; i < n; ++i) {
    const std::string num = std::to_string(i);
    if (i % 2 == 0) {
      want["foo" + num + ".txt"] = "foo file " + num;
      want["bar" + num + ".txt"] = "bar file " + num;
    } else {
      want["bar" + num + ".txt"] = "foo file " + num;
    }
  }
  for (int i = 0; i < n / 2; ++i) want["other" + std::to_string(i) + ".txt"] = "other";
  EXPECT_EQ(Snapshot(dir.Path()), want);
  EXPECT_EQ(int(g_findResults.GetSize()), n);  // every selected file is reported, moved or not
}

// Every name collides: with the base dropped, all files want the same name; one gets it.
TEST_F(Trees, AllRenamesToOneName) {
  const int n = LongTestsWanted() ? 10000 : 2000;
  for (int i = 0; i < n; ++i) {
    CString p;
    p.Format(_T("%s\\q%d.txt"), (LPCWSTR)dir.Path(), i);
    WriteBytes(p, std::to_string(i));
  }
  RunJob(MakeJob(dir.Path(), {CString()}, {_T("x")}, FALSE, FALSE, FALSE, TRUE, FALSE, FALSE));
  const Tree after = Snapshot(dir.Path());
  ASSERT_EQ(int(after.size()), n);
  ASSERT_TRUE(after.count("x.txt"));
  const std::string moved = after.at("x.txt");
  for (int i = 0; i < n; ++i) {
    const std::string num = std::to_string(i);
    if (num == moved) continue;
    EXPECT_EQ(after.count("q" + num + ".txt"), 1u) << num;
  }
  EXPECT_EQ(after.count("q" + moved + ".txt"), 0u);
}

}  // namespace
