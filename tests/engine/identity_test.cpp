// One file, many names; many files, one identity. The content pass treats a file once however
// many names of it the list holds, and never passes a file over for another's sake when the
// platform gives two files one identity (cloned disks, ReFS, network drives).
#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/replace.h"
#include "engine/write_back.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/links.h"

using namespace ztest;

namespace {

// Sets the identity hook for one test.
class IdentityFake {
 public:
  explicit IdentityFake(IdentityHook hook) { SetIdentityHook(std::move(hook)); }
  ~IdentityFake() { SetIdentityHook(nullptr); }
};

enum class Fake { Collide, Zero, InvalidIndex };

void Apply(Fake fake, FileIdentity& id) {
  switch (fake) {
    case Fake::Collide:
      id = FileIdentity{7, 0, 42};
      break;
    case Fake::Zero:
      id.high = id.low = 0;
      break;
    case Fake::InvalidIndex:
      id.high = 0;
      id.low = ~uint64_t(0);
      break;
  }
}

struct Entry {
  const char* name;
  const char* hardLinkOf = nullptr;  // a second name of this file of the tree
  const char* linkTo = nullptr;      // a symbolic link to this file (relative to the tree), not listed
};

struct CollisionRow {
  const char* name;
  Fake fake;
  std::vector<Entry> entries;  // listed in this order
  // Every listed name's content afterwards; "" where only "not left as it was" can be said.
  std::vector<std::pair<const char*, Bytes>> after;
  int finds;
};

void PrintTo(const CollisionRow& r, std::ostream* os) { *os << r.name; }

class Collisions : public EngineTest, public ::testing::WithParamInterface<CollisionRow> {};

// Every file of the list gets its identity (no listing is given), and the fake makes the
// platform's answers collide or name no file.
TEST_P(Collisions, EveryFileTreatedOnce) {
  const CollisionRow& r = GetParam();
  ScratchDir dir;
  MakeDir(dir / _T("outside"));
  CStringArray files;
  std::string why;
  for (const Entry& e : r.entries) {
    const CString path = dir / Wide(e.name);
    if (e.hardLinkOf) {
      if (!MakeLink(LinkKind::Hard, path, dir / Wide(e.hardLinkOf), why)) GTEST_SKIP() << why;
    } else if (e.linkTo) {
      WriteBytes(dir / Wide(e.linkTo), "q\n");
      std::string text = e.linkTo;
      std::replace(text.begin(), text.end(), '\\', '/');
      if (!MakeHostFileLink(path, text, why)) GTEST_SKIP() << why;
    } else {
      WriteBytes(path, "q\n");
    }
    files.Add(path);
  }
  IdentityFake fake([&](FileIdentity& id) { Apply(r.fake, id); });
  std::unique_ptr<CBatchJob> job(MakeJob(dir.Path(), {_T("q")}, {_T("qr")}, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE));
  CContentPassOptions options;
  // Where no identity is known, both names of one file are treated, each in turn: on one
  // thread, since on two the second name's open meets the first one's write (the platform
  // refuses it) as often as not.
  options.m_nThreads = r.fake == Fake::Collide ? 2 : 1;
  ReplaceInFiles(*job, files, options);
  for (const auto& [name, bytes] : r.after) {
    if (bytes.empty())
      EXPECT_NE(ReadBytes(dir / Wide(name)), "q\n") << name << " was passed over for another file";
    else
      EXPECT_EQ(ReadBytes(dir / Wide(name)), bytes) << name;
  }
  EXPECT_EQ(int(Results().size()), r.finds);
}

const Bytes kOnce = "qr\r\n";

INSTANTIATE_TEST_SUITE_P(
    Identity, Collisions,
    ::testing::Values(
        // Two files, one identity, one name each: both are treated.
        CollisionRow{"plain_files_collide", Fake::Collide, {{"a.txt"}, {"b.txt"}}, {{"a.txt", kOnce}, {"b.txt", kOnce}}, 2},
        // Two names of one file collide with a third file: the file once, the third too.
        CollisionRow{"hard_names_and_a_stranger_collide",
                     Fake::Collide,
                     {{"h1.txt"}, {"c.txt"}, {"h2.txt", "h1.txt"}},
                     {{"h1.txt", kOnce}, {"h2.txt", kOnce}, {"c.txt", kOnce}},
                     2},
        // A link to a file outside the list collides with a listed file: the link leads elsewhere.
        CollisionRow{"link_and_a_stranger_collide",
                     Fake::Collide,
                     {{"other.txt"}, {"lnk.txt", nullptr, "outside\\t.txt"}},
                     {{"other.txt", kOnce}, {"outside\\t.txt", kOnce}},
                     2},
        // Two links to one file outside the list: it is one file, treated once.
        CollisionRow{"two_links_to_one_file",
                     Fake::Collide,
                     {{"l1.txt", nullptr, "outside\\t.txt"}, {"l2.txt", nullptr, "outside\\t.txt"}},
                     {{"outside\\t.txt", kOnce}},
                     1},
        // An id of zero, or the 64-bit "no id", names no file: two files with several names each
        // are each treated, never one passed over for the other.
        CollisionRow{"zero_ids_name_no_file",
                     Fake::Zero,
                     {{"h1.txt"}, {"g1.txt"}, {"h2.txt", "h1.txt"}, {"g2.txt", "g1.txt"}},
                     {{"h1.txt", ""}, {"g1.txt", ""}},
                     4},
        CollisionRow{"invalid_index_names_no_file",
                     Fake::InvalidIndex,
                     {{"h1.txt"}, {"g1.txt"}, {"h2.txt", "h1.txt"}, {"g2.txt", "g1.txt"}},
                     {{"h1.txt", ""}, {"g1.txt", ""}},
                     4}),
    [](const ::testing::TestParamInfo<CollisionRow>& info) { return std::string(info.param.name); });

// The identity is the platform's widest: where it gives the 128-bit id and 64-bit serial, those;
// two names of one file give one identity, two files two.
TEST(IdentityOf, TheWidestTheAnswerGivesAndOnePerFile) {
  ScratchDir dir;
  WriteBytes(dir / _T("a.txt"), "a");
  WriteBytes(dir / _T("b.txt"), "b");
  std::string why;
  const bool hard = MakeLink(LinkKind::Hard, dir / _T("a2.txt"), dir / _T("a.txt"), why);
  auto identity = [](const CString& path, FileIdentity& id, DWORD& links, PlatformFileIdInfo* wide, bool& hasWide) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << Utf8(path);
    uint64_t size = 0;
    const bool ok = IdentityOf(h, id, &links, &size);
    hasWide = GetFileInformationByHandleEx(h, kPlatformFileIdInfo, wide, sizeof *wide) != FALSE;
    CloseHandle(h);
    EXPECT_EQ(size, 1u);
    return ok;
  };
  FileIdentity a, b, a2;
  DWORD links = 0;
  PlatformFileIdInfo wide{};
  bool hasWide = false;
  ASSERT_TRUE(identity(dir / _T("a.txt"), a, links, &wide, hasWide));
  if (hasWide) {
    uint64_t low, high;
    memcpy(&low, wide.fileId, 8);
    memcpy(&high, wide.fileId + 8, 8);
    EXPECT_EQ(a.volume, wide.volumeSerial);
    EXPECT_EQ(a.low, low);
    EXPECT_EQ(a.high, high);
  }
  ASSERT_TRUE(identity(dir / _T("b.txt"), b, links, &wide, hasWide));
  EXPECT_EQ(links, 1u);
  EXPECT_FALSE(a == b);
  if (hard) {
    ASSERT_TRUE(identity(dir / _T("a2.txt"), a2, links, &wide, hasWide));
    EXPECT_TRUE(a == a2);
    EXPECT_EQ(links, 2u);
  }
}

// A link to a file, listed as Wine lists one: a plain file, no link attribute. It and its target
// are one file: treated once, the find reported once, the link kept a link (written through,
// never swapped) and no temporary file left, in whichever order the two are listed.
struct LinkRow {
  const char* name;
  bool linkFirst;
  bool findOnly;
};

void PrintTo(const LinkRow& r, std::ostream* os) { *os << r.name; }

class ListedAsPlain : public EngineTest, public ::testing::WithParamInterface<LinkRow> {};

TEST_P(ListedAsPlain, FileLinkTreatedOnceAndKept) {
  const LinkRow& r = GetParam();
  for (int round = 0; round < 5; ++round) {
    ScratchDir dir;
    WriteBytes(dir / _T("t1.txt"), "a");
    std::string why;
    if (!MakeHostFileLink(dir / _T("u1.txt"), "t1.txt", why)) GTEST_SKIP() << why;
    std::vector<CListedFile> files;
    for (const CString& name : r.linkFirst ? std::vector<CString>{_T("u1.txt"), _T("t1.txt")}
                                           : std::vector<CString>{_T("t1.txt"), _T("u1.txt")}) {
      CListedFile listed;
      listed.m_strPath = dir / name;
      listed.m_dwAttributes = FILE_ATTRIBUTE_ARCHIVE;
      listed.m_strSpelling = dir / name;
      files.push_back(listed);
    }
    g_findResults.RemoveAll();
    std::unique_ptr<CBatchJob> job(
        MakeJob(dir.Path(), {_T("a")}, {_T("ab")}, TRUE, r.findOnly, TRUE, FALSE, TRUE, FALSE));
    CStringArray unwritten;
    CUnfinishedFiles unfinished;
    CContentPassOptions options;
    options.m_pUnwritten = &unwritten;
    options.m_nThreads = 2;
    options.m_pUnfinished = &unfinished;
    ReplaceInFiles(*job, files, options);
    EXPECT_EQ(ReadBytes(dir / _T("t1.txt")), r.findOnly ? "a" : "ab\r\n") << "round " << round;
    EXPECT_EQ(HostLinkText(dir / _T("u1.txt"), why), "t1.txt") << "round " << round << " " << why;
    EXPECT_EQ(Results().size(), 1u) << "round " << round;
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"t1.txt", "u1.txt"})) << "round " << round;
    EXPECT_EQ(unwritten.GetSize() + unfinished.m_unread.GetSize() + unfinished.m_stranded.GetSize(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Identity, ListedAsPlain,
                         ::testing::Values(LinkRow{"target_first", false, false}, LinkRow{"link_first", true, false},
                                           LinkRow{"target_first_find_only", false, true},
                                           LinkRow{"link_first_find_only", true, true}),
                         [](const ::testing::TestParamInfo<LinkRow>& info) { return std::string(info.param.name); });

}  // namespace
