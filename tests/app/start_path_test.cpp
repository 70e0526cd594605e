// What the program takes from outside the dialog: the one path argument (as Explorer's context
// menu passes it), the About entry of the system menu, and the DLL search that ignores the
// program's own folder.
#include <gtest/gtest.h>

#include <string>

#include "app/command_line.h"
#include "engine/data_folder.h"
#include "tests/app/dialog_harness.h"
#include "tests/support/test_support.h"
#include "zentrel_version.h"

using ztest::DialogUnderTest;
using ztest::Utf8;
using ztest::WaitUntil;

namespace {

const WCHAR kChildVariable[] = L"ZENTREL_DLL_SEARCH_CHILD";
// Built beside the test program by the test's build, so the old search order would find it there.
const WCHAR kPlantedDll[] = L"libzentrel_planted.dll";

CString LastPart(const CString& path) { return path.Mid(path.ReverseFind(WCHAR('\\')) + 1); }

}  // namespace

TEST(CommandLine, StartPathIsTheWholeArgumentLessBlanksAndOnePairOfQuotes) {
  const struct {
    const WCHAR* line;
    const char* path;
  } cases[] = {
      {nullptr, ""},
      {L"", ""},
      {L" \t ", ""},
      {L"\"C:\\测试 目录\\批量 替换\"", "C:\\测试 目录\\批量 替换"},
      {L"  \"C:\\测试 目录\"  ", "C:\\测试 目录"},
      // Unquoted, a blank inside the path does not cut it.
      {L"D:\\Work\\my folder", "D:\\Work\\my folder"},
      // A drive's root as Explorer quotes it: the backslash before the quote is the path's own.
      {L"\"D:\\\"", "D:\\"},
      {L"\"\"", ""},
      {L"\"", "\""},
      {L"\"\"x\"\"", "\"x\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8(StartPathFromCommandLine(c.line)), c.path) << Utf8(CString(c.line ? c.line : L"(null)"));
  }
}

TEST(StartPath, ArgumentArrivesInTheDialogAsADropOfItWould) {
  ztest::ScratchDir dir;
  CString folder = dir / L"批量 替换";
  ztest::MakeDir(folder);
  CString file = dir / L"说明 文件.txt";
  ztest::WriteBytes(file, "x");
  // An existing folder and file, a path that does not exist (execute will say so, as after a
  // drop of it), and a drive's root, which leaves the find box empty.
  for (const CString& path : {folder, file, CString(L"C:\\不存在\\某个 目录"), CString(L"C:\\")}) {
    SCOPED_TRACE(Utf8(path));
    DialogUnderTest d(path);
    ASSERT_TRUE(::IsWindow(d.Hwnd()));
    EXPECT_EQ(Utf8(d.Text(IDC_FOLDER)), Utf8(path));
    EXPECT_EQ(Utf8(d.Text(IDC_FIND)), Utf8(LastPart(path)));
    EXPECT_EQ(Utf8(d.Text(IDC_REPLACE)), Utf8(CString(kReplacePrompt)));
    EXPECT_EQ(d.Check(IDC_CASE_SENSITIVE) + d.Check(IDC_FIND_ONLY) + d.Check(IDC_SUB_FOLDERS) + d.Check(IDC_KEEP_NAME), 4);
    EXPECT_EQ(d.Check(IDC_RENAME_ONLY) + d.Check(IDC_NUMBER_FILES), 0);
    EXPECT_TRUE(d.seams.Boxes().empty());
  }
}

TEST(StartPath, NoArgumentGivesTheStartState) {
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  EXPECT_EQ(Utf8(d.Text(IDC_FOLDER)), Utf8(CString(kFolderPrompt)));
  EXPECT_EQ(Utf8(d.Text(IDC_FIND)), Utf8(CString(kFindPrompt)));
}

TEST(About, SystemMenuEntryShowsVersionDataFolderAndLicence) {
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  WCHAR item[64] = {0};
  ::GetMenuStringW(::GetSystemMenu(d.Hwnd(), FALSE), IDM_ABOUTBOX, item, 64, MF_BYCOMMAND);
  EXPECT_EQ(Utf8(CString(item)), "关于 Zentrel…");

  ::SendMessageW(d.Hwnd(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
  std::vector<CString> boxes = d.seams.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  std::string text = Utf8(boxes[0]);
  EXPECT_NE(text.find("Zentrel " ZENTREL_VERSION_TEXT), std::string::npos) << text;
  EXPECT_NE(text.find(Utf8(GetDataFilePath(L""))), std::string::npos) << text;
  EXPECT_NE(text.find("MIT"), std::string::npos) << text;
  EXPECT_EQ(Utf8(d.seams.Captions()[0]), "关于 Zentrel");
  EXPECT_TRUE(::IsWindow(d.Hwnd())) << "the About box does not close the dialog";

  // Every other system command still reaches the system: the menu's Close ends the dialog.
  ::PostMessageW(d.Hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
  std::optional<INT_PTR> result = d.WaitClosed();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, IDCANCEL);
}

// The search order is the process's for good once set, so the program's setting is made in a
// child run of this test program; this run first shows the planted DLL would be found without it.
TEST(DllSearch, ADllBesideTheProgramIsNotLoadedByName) {
  WCHAR buf[8] = {0};
  if (::GetEnvironmentVariableW(kChildVariable, buf, 8) > 0) {
    ASSERT_TRUE(LoadDllsFromSystemFolderOnly());
    HMODULE planted = ::LoadLibraryW(kPlantedDll);
    EXPECT_EQ(planted, nullptr) << "a DLL beside the program was loaded by its bare name";
    HMODULE system = ::LoadLibraryW(L"version.dll");
    EXPECT_NE(system, nullptr) << "a system DLL is no longer found";
    return;
  }
  HMODULE planted = ::LoadLibraryW(kPlantedDll);
  ASSERT_NE(planted, nullptr) << "the planted DLL is not beside the test program, so the check below proves nothing";
  ::FreeLibrary(planted);

  WCHAR self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  CString command = CString(L"\"") + self + L"\" --gtest_color=no --gtest_filter=DllSearch.*";
  CString::Buffer line(command.GetString(), command.GetString() + command.GetLength() + 1);
  ::SetEnvironmentVariableW(kChildVariable, L"1");
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  BOOL started = ::CreateProcessW(self, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  ::SetEnvironmentVariableW(kChildVariable, nullptr);
  ASSERT_TRUE(started);
  ::WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 99;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u) << "the child run's check failed (its output is above)";
}
