// The main dialog driven through window messages, from its real template, under the real
// window manager: start state, job entry, the prompt-dependent reactions, progress, and the
// rules that keep runs from overlapping or being cut off.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/data_folder.h"
#include "tests/app/dialog_harness.h"
#include "tests/engine/links.h"
#include "tests/support/test_support.h"

using ztest::DialogUnderTest;
using ztest::Utf8;
using ztest::WaitUntil;

namespace {

// The message every refused execute must show first.
const WCHAR kNoFolderMessage[] = L"请先选择你要查找的文件夹！";

// Converts to UTF-8 so that gtest prints readable lists when a comparison fails.
std::vector<std::string> Utf8All(const CStringArray& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.GetSize(); ++i) out.push_back(Utf8(list[i]));
  return out;
}

// Read on the dialog's thread, which owns the progress control object.
int BarPosition(DialogUnderTest& d) {
  int pos = -1;
  d.OnDialogThread([&](CZentrelDlg& dlg) { pos = dlg.m_progress.GetPosition(); });
  return pos;
}

// Waits until the dialog has taken the run's end report and execute is usable again.
bool WaitRunOver(DialogUnderTest& d) {
  // Uses WaitUntil's default limit of 20000 ms.
  return WaitUntil([&] { return !d.RunInProgress() && ::IsWindowEnabled(d.Item(IDOK)); });
}

// The executable's file name with no folder and no extension, e.g. "C:\bin\zt.exe" gives "zt";
// message boxes must carry it as their caption.
CString AppName() {
  WCHAR path[MAX_PATH];
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  CString name(path);
  name = name.Mid(name.ReverseFind(WCHAR('\\')) + 1);
  return name.Left(name.ReverseFind(WCHAR('.')));
}

// A drop as the shell makes it: a DROPFILES header, then the paths, each with its zero, and
// one more zero at the end.
HDROP MakeDrop(const std::vector<CString>& paths) {
  // One unit is for the closing zero: paths of 10 and 12 characters take 1 + 11 + 13 = 25 WCHARs.
  size_t units = 1;
  for (const CString& p : paths) units += size_t(p.GetLength()) + 1;
  // GMEM_ZEROINIT leaves the closing zero already in place, so the loop below writes only the
  // characters and each path's terminator.
  HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + units * sizeof(WCHAR));
  auto* header = static_cast<DROPFILES*>(::GlobalLock(mem));
  // pFiles is the offset from the header to the list; fWide marks the paths as UTF-16.
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  WCHAR* out = reinterpret_cast<WCHAR*>(header + 1);
  for (const CString& p : paths) {
    for (int i = 0; i < p.GetLength(); ++i) *out++ = p[i];
    *out++ = 0;
  }
  ::GlobalUnlock(mem);
  return static_cast<HDROP>(mem);
}

// The parts of a DLGTEMPLATEEX resource the tests look at.
struct DialogTemplate {
  DWORD style = 0, exStyle = 0;
  int pointSize = 0;
  CString font;
  struct Item {
    DWORD style, exStyle, id;
    // Position and size in dialog units, as the template stores them.
    short x, y, cx, cy;
  };
  std::vector<Item> items;
};

// Reads resource type 5 (RT_DIALOG) from the executable and walks its DLGTEMPLATEEX form; a
// missing resource or the older form gives an empty template, which then fails the count check.
DialogTemplate LoadDialogTemplate(UINT id) {
  DialogTemplate t;
  HRSRC res = ::FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
  if (!res) return t;
  const BYTE* base = static_cast<const BYTE*>(::LockResource(::LoadResource(nullptr, res)));
  const BYTE* p = base;
  // Reads are done with memcpy, so unaligned data is safe to read; each reader moves p past what
  // it read.
  auto word = [&] { WORD v; memcpy(&v, p, 2); p += 2; return v; };
  auto dword = [&] { DWORD v; memcpy(&v, p, 4); p += 4; return v; };
  auto text = [&] {
    CString s;
    // Reads a zero-terminated UTF-16 string and leaves p after its zero.
    for (WORD c; (c = word()) != 0;) s += WCHAR(c);
    return s;
  };
  // A leading 0xFFFF means an ordinal follows in the next word, so four bytes are skipped;
  // otherwise a string follows.
  auto nameOrOrdinal = [&] {
    WORD first;
    memcpy(&first, p, 2);
    if (first == 0xFFFF) { p += 4; return; }
    text();
  };
  // Items start on 4-byte boundaries counted from the resource's start: offset 70 moves to 72, and
  // offset 72 stays.
  auto alignDword = [&] { p = base + ((p - base + 3) & ~3); };
  // The extended form starts with version 1 and then 0xFFFF.
  if (word() != 1 || word() != 0xFFFF) return t;
  dword();  // help id
  t.exStyle = dword();
  t.style = dword();
  WORD count = word();
  p += 8;  // x, y, cx, cy
  nameOrOrdinal();  // menu
  nameOrOrdinal();  // class
  text();           // caption
  // The font fields are read without checking DS_SETFONT; the test below expects that style.
  t.pointSize = word();
  word();  // weight
  p += 2;  // italic, charset
  t.font = text();
  for (WORD i = 0; i < count; ++i) {
    alignDword();
    DialogTemplate::Item item;
    dword();  // help id
    item.exStyle = dword();
    item.style = dword();
    short geometry[4];
    memcpy(geometry, p, 8);
    p += 8;
    item.x = geometry[0];
    item.y = geometry[1];
    item.cx = geometry[2];
    item.cy = geometry[3];
    item.id = dword();
    nameOrOrdinal();  // class
    nameOrOrdinal();  // title
    // Creation data is a size word followed by that many bytes; word() steps over the size word
    // first, then p moves past the data.
    p += word();      // creation data
    t.items.push_back(item);
  }
  return t;
}

}  // namespace

TEST(MainDialog, StartStateReadBackFromControls) {
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  // The program's global main window must be this dialog.
  EXPECT_EQ(g_hMainWnd, d.Hwnd());

  EXPECT_EQ(Utf8(d.Text(IDC_FOLDER)), "按“浏览”按钮选择一个文件夹路径");
  EXPECT_EQ(Utf8(d.Text(IDC_FIND)), "输入需要查找或替换的字符");
  EXPECT_EQ(Utf8(d.Text(IDC_REPLACE)), "新字符串");

  const struct { int id; int checked; } checks[] = {
      {IDC_CASE_SENSITIVE, 1}, {IDC_FIND_ONLY, 1}, {IDC_SUB_FOLDERS, 1},
      {IDC_RENAME_ONLY, 0},    {IDC_KEEP_NAME, 1}, {IDC_NUMBER_FILES, 0},
  };
  for (const auto& c : checks) EXPECT_EQ(d.Check(c.id), c.checked) << "check box " << c.id;

  HWND combo = d.Item(IDC_FILE_TYPES);
  // Exactly two file-type entries, with the first one selected and shown in the edit part.
  ASSERT_EQ(::SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
  std::vector<std::string> items;
  for (int i = 0; i < 2; ++i) {
    WCHAR buf[64] = {0};
    ::SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
    items.push_back(Utf8(buf));
  }
  EXPECT_EQ(items, (std::vector<std::string>{"*.*", ".txt|.html|.htm|.cpp|.h"}));
  EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Utf8(d.WindowText(combo)), "*.*");

  // Starts at -1 so that a message that fills nothing shows up.
  PBRANGE range = {-1, -1};
  ::SendMessageW(d.Item(IDC_PROGRESS), PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 1000);
  COLORREF start = 0, end = 0, back = 0;
  HICON icon = nullptr;
  d.OnDialogThread([&](CZentrelDlg& dlg) {
    // The bar starts at position 1, not 0.
    EXPECT_EQ(dlg.m_progress.GetPosition(), 1);
    EXPECT_EQ(dlg.m_progress.GetUpper(), 1000);
    EXPECT_EQ(dlg.m_progress.GetStep(), 1);
    start = dlg.m_progress.m_clrStart;
    end = dlg.m_progress.m_clrEnd;
    back = dlg.m_progress.m_clrBarBackground;
    icon = dlg.m_hIcon;
  });
  // A COLORREF is 0x00BBGGRR: 0xFF is red, 0xFFFF is red plus green.
  EXPECT_EQ(start, 0x000000FFu);
  EXPECT_EQ(end, 0x0000FFFFu);
  EXPECT_EQ(back, 0x00EAE8C8u);

  ASSERT_NE(icon, nullptr);
  // One icon handle answers the big, the small and the drag-icon queries.
  EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(d.Hwnd(), WM_GETICON, ICON_BIG, 0)), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(d.Hwnd(), WM_GETICON, ICON_SMALL, 0)), icon);
  EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(d.Hwnd(), WM_QUERYDRAGICON, 0, 0)), icon);

  // Focus is kept per thread, so the dialog thread's focus is read through GetGUIThreadInfo;
  // GetFocus here would report the test thread.
  GUITHREADINFO gui = {};
  gui.cbSize = sizeof(gui);
  ASSERT_TRUE(::GetGUIThreadInfo(::GetWindowThreadProcessId(d.Hwnd(), nullptr), &gui));
  // Execute holds the focus when the dialog opens.
  EXPECT_EQ(gui.hwndFocus, d.Item(IDOK));
}

TEST(MainDialog, TemplateGivesEveryControlItsPlaceTextAndKind) {
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  EXPECT_EQ(Utf8(d.WindowText(d.Hwnd())), "Zentrel——包括自动批量重命名文件功能");
  LONG style = ::GetWindowLongW(d.Hwnd(), GWL_STYLE);
  EXPECT_EQ(style & 0x90C800C8, 0x90C800C8) << std::hex << style;
  // No minimize or maximize box, and no sizing frame.
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0) << std::hex << style;
  LONG exStyle = ::GetWindowLongW(d.Hwnd(), GWL_EXSTYLE);
  EXPECT_EQ(exStyle & (WS_EX_APPWINDOW | WS_EX_ACCEPTFILES), WS_EX_APPWINDOW | WS_EX_ACCEPTFILES);
  RECT client;
  ::GetClientRect(d.Hwnd(), &client);
  // The client size is given in dialog units and converted by the dialog itself, so the check
  // holds at any font or DPI.
  RECT size = {0, 0, 605, 369};
  ::MapDialogRect(d.Hwnd(), &size);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);

  // In template order, which is the tab order. The combo box's height in the template counts
  // its opened list, so only its top-left corner and width are compared.
  const struct {
    int id;
    const char* kind;
    const char* text;
    int x, y, w, h;
  } controls[] = {
      {IDOK, "button", "执行", 160, 333, 50, 14},
      {IDCANCEL, "button", "退出", 270, 333, 50, 14},
      {IDC_UNDO, "button", "撤销上次操作", 380, 333, 64, 14},
      {-1, "static", "目标文件夹：", 50, 17, 42, 8},
      {IDC_FOLDER, "edit", nullptr, 109, 14, 125, 14},
      {IDC_BROWSE, "button", "浏览", 250, 14, 46, 14},
      {-1, "static", "原字符串名称：", 23, 89, 49, 8},
      {IDC_FIND, "edit", nullptr, 22, 102, 115, 189},
      {-1, "static", "新字符串名称：", 156, 89, 49, 8},
      {IDC_REPLACE, "edit", nullptr, 155, 102, 442, 189},
      {IDC_CASE_SENSITIVE, "button", "区分大小写", 51, 60, 50, 10},
      {IDC_FIND_ONLY, "button", "仅查找不替换", 155, 60, 57, 10},
      {IDC_SUB_FOLDERS, "button", "包括子目录", 103, 60, 50, 10},
      {IDC_PROGRESS, "msctls_progress32", nullptr, 190, 310, 214, 14},
      {IDC_RENAME_ONLY, "button", "仅重命名文件，不包括文件内容", 326, 60, 112, 10},
      {-1, "static", "指定文件类型：", 347, 17, 49, 8},
      {IDC_FILE_TYPES, "combobox", nullptr, 404, 14, 125, -1},
      {IDC_KEEP_NAME, "button", "保留原文件名", 450, 69, 53, 10},
      {-1, "button", "自动重命名文件设置", 314, 39, 247, 53},
      {IDC_NUMBER_FILES, "button", "用序号重命名文件", 449, 49, 83, 10},
      {-1, "button", "查找与替换设置", 31, 40, 247, 48},
  };
  // Children are walked in z order, which for a dialog is template order.
  HWND child = ::GetWindow(d.Hwnd(), GW_CHILD);
  for (const auto& c : controls) {
    ASSERT_NE(child, nullptr) << "missing control " << c.id << " " << c.text;
    SCOPED_TRACE(testing::Message() << "control " << c.id << " " << (c.text ? c.text : c.kind));
    // Low words are compared, so a static's -1 matches the 0xFFFF the window reports.
    EXPECT_EQ(WORD(::GetDlgCtrlID(child)), WORD(c.id));
    WCHAR cls[64] = {0};
    ::GetClassNameW(child, cls, 64);
    CString kind(cls);
    kind.MakeLower();
    EXPECT_EQ(Utf8(kind), c.kind);
    if (c.text) {
      EXPECT_EQ(Utf8(d.WindowText(child)), c.text);
    }
    // The dialog manager converts the corner and the size each on its own, so the far edge is
    // the converted corner plus the converted size.
    RECT want = {c.x, c.y, c.w, c.h < 0 ? 0 : c.h};
    ::MapDialogRect(d.Hwnd(), &want);
    want.right += want.left;
    want.bottom += want.top;
    RECT got;
    ::GetWindowRect(child, &got);
    ::MapWindowPoints(nullptr, d.Hwnd(), reinterpret_cast<POINT*>(&got), 2);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    // Rows with a height of -1 (the combo box) skip the bottom edge.
    if (c.h >= 0) {
      EXPECT_EQ(got.bottom, want.bottom);
    }
    child = ::GetWindow(child, GW_HWNDNEXT);
  }
  // The walk must end exactly when the table does.
  EXPECT_EQ(child, nullptr) << "more controls than the template names";
}

TEST(MainDialog, TemplateResourceHoldsTheStylesAndFont) {
  // Controls change some styles of their own once made (an edit trades its border for a
  // sunken edge), so the styles are read from the template the program carries.
  DialogTemplate t = LoadDialogTemplate(IDD_ZENTREL_DIALOG);
  // The count is asserted first, and the loop below indexes items[] by the loaded count, so this
  // keeps that index in range.
  ASSERT_EQ(t.items.size(), 21u);
  EXPECT_EQ(t.style, DWORD(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT |
                           DS_FIXEDSYS));
  EXPECT_EQ(t.exStyle, DWORD(WS_EX_APPWINDOW | WS_EX_ACCEPTFILES));
  EXPECT_EQ(t.pointSize, 9);
  EXPECT_EQ(Utf8(t.font), "MS Shell Dlg");

  // Shared parts of the expected styles; the replace box is the find box's multi-line style plus a
  // horizontal scroll bar.
  const DWORD child = WS_CHILD | WS_VISIBLE;
  const DWORD check = child | BS_AUTOCHECKBOX | WS_TABSTOP;
  const DWORD label = child | SS_LEFT | WS_GROUP;
  const DWORD multiLine = child | ES_MULTILINE | ES_WANTRETURN | ES_AUTOHSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
  const struct { int id; DWORD style; } items[] = {
      {IDOK, child | BS_DEFPUSHBUTTON | WS_TABSTOP},
      {IDCANCEL, child | BS_PUSHBUTTON | WS_TABSTOP},
      {IDC_UNDO, child | BS_PUSHBUTTON | WS_TABSTOP},
      {-1, label},
      {IDC_FOLDER, child | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
      {IDC_BROWSE, child | BS_PUSHBUTTON | WS_TABSTOP},
      {-1, label},
      {IDC_FIND, multiLine},
      {-1, label},
      {IDC_REPLACE, multiLine | WS_HSCROLL},
      {IDC_CASE_SENSITIVE, check},
      {IDC_FIND_ONLY, check},
      {IDC_SUB_FOLDERS, check},
      {IDC_PROGRESS, child | WS_BORDER},
      {IDC_RENAME_ONLY, check},
      {-1, label},
      {IDC_FILE_TYPES, child | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP},
      {IDC_KEEP_NAME, check},
      {-1, child | BS_GROUPBOX},
      {IDC_NUMBER_FILES, check},
      {-1, child | BS_GROUPBOX},
  };
  for (size_t i = 0; i < t.items.size(); ++i) {
    EXPECT_EQ(WORD(t.items[i].id), WORD(items[i].id)) << "item " << i;
    EXPECT_EQ(t.items[i].style, items[i].style) << "item " << i << std::hex << " has " << t.items[i].style;
  }
  // The combo box's height includes its opened list.
  EXPECT_EQ(t.items[16].cy, 30);
}

TEST(MainDialog, EnterInTargetBoxRunsExecuteAndKeepsTheDialogOpen) {
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  // Leaves an entry in the global results on the dialog's thread, so the test can see even a
  // refused execute empty the list.
  d.OnDialogThread([](CZentrelDlg&) { g_findResults.Add(CString(L"left over")); });

  ::PostMessageW(d.Item(IDC_FOLDER), WM_KEYDOWN, VK_RETURN, 0x001C0001);
  ::PostMessageW(d.Item(IDC_FOLDER), WM_KEYUP, VK_RETURN, 0xC01C0001);
  // Enter in the single-line folder box acts as execute; the picker is the last thing a refused
  // execute shows, so the wait is on it.
  ASSERT_TRUE(WaitUntil([&] { return d.seams.PickerStarts().size() == 1; }));

  ASSERT_EQ(d.seams.Boxes().size(), 1u);
  EXPECT_EQ(Utf8(d.seams.Boxes()[0]), Utf8(kNoFolderMessage));
  // The box's caption is the executable's name.
  EXPECT_EQ(Utf8(d.seams.Captions()[0]), Utf8(AppName()));
  // The picker starts from the box's text, so its cancel leaves the box as it was.
  EXPECT_EQ(Utf8(d.seams.PickerStarts()[0]), "按“浏览”按钮选择一个文件夹路径");
  EXPECT_EQ(d.seams.PickerOwners()[0], d.Hwnd());
  EXPECT_EQ(Utf8(d.Text(IDC_FOLDER)), "按“浏览”按钮选择一个文件夹路径");
  EXPECT_TRUE(::IsWindow(d.Hwnd()));
  EXPECT_FALSE(d.RunInProgress());
  int results = -1;
  d.OnDialogThread([&](CZentrelDlg&) { results = g_findResults.GetSize(); });
  EXPECT_EQ(results, 0) << "a refused execute still empties the results";

  // Enter in a multi-line box is a new line there, not execute.
  d.SetText(IDC_REPLACE, L"x");
  ::SendMessageW(d.Item(IDC_REPLACE), EM_SETSEL, 1, 1);
  ::PostMessageW(d.Item(IDC_REPLACE), WM_KEYDOWN, VK_RETURN, 0x001C0001);
  ::PostMessageW(d.Item(IDC_REPLACE), WM_KEYUP, VK_RETURN, 0xC01C0001);
  // Two lines means the Enter went into the replace box as a new line.
  ASSERT_TRUE(WaitUntil([&] { return ::SendMessageW(d.Item(IDC_REPLACE), EM_GETLINECOUNT, 0, 0) == 2; }));
  // Still a single box: no second execute ran.
  EXPECT_EQ(d.seams.Boxes().size(), 1u);
  EXPECT_TRUE(::IsWindow(d.Hwnd()));
}

TEST(MainDialog, ExecuteWithMissingTargetShowsMessageThenPicker) {
  ztest::ScratchDir dir;
  // An empty folder with a cancel, a missing folder with a cancel, and a missing folder followed
  // by a real pick; a cancel leaves the typed text.
  const struct {
    const WCHAR* typed;
    std::optional<CString> picked;
    CString expectedFolder;
  } rows[] = {
      {L"", std::nullopt, CString(L"")},
      {L"C:\\no\\such\\folder", std::nullopt, CString(L"C:\\no\\such\\folder")},
      {L"C:\\no\\such\\folder", dir.Path(), dir.Path()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Utf8(row.typed));
    DialogUnderTest d;
    ASSERT_TRUE(::IsWindow(d.Hwnd()));
    d.SetText(IDC_FOLDER, row.typed);
    // One answer is queued; any later picker call would cancel.
    d.seams.AnswerPicker({row.picked});
    d.Command(IDOK);
    ASSERT_EQ(d.seams.Boxes().size(), 1u);
    EXPECT_EQ(Utf8(d.seams.Boxes()[0]), Utf8(kNoFolderMessage));
    ASSERT_EQ(d.seams.PickerStarts().size(), 1u);
    // The picker starts from what was typed, even an empty string.
    EXPECT_EQ(Utf8(d.seams.PickerStarts()[0]), Utf8(row.typed));
    EXPECT_EQ(Utf8(d.Text(IDC_FOLDER)), Utf8(row.expectedFolder));
    EXPECT_FALSE(d.RunInProgress());
    EXPECT_TRUE(d.seams.Opened().empty());
  }
}

TEST(MainDialog, JobRecordIsReadFromTheControlsAsTheyStand) {
  // 1500 characters, longer than a line buffer of fixed size would hold.
  const CString longLine(WCHAR('q'), 1500);
  const struct {
    CString find, replace;
    std::vector<std::string> findList, replaceList;
  } rows[] = {
      {L"", L"", {""}, {""}},
      {L"a\r\nb\r\n", L"c", {"a", "b", ""}, {"c"}},
      {L"输入需要查找或替换的字符", L"新字符串", {"输入需要查找或替换的字符"}, {"新字符串"}},
      {L"  lead and trail  ", L"\r\n\r\n", {"  lead and trail  "}, {"", "", ""}},
      {longLine + L"\r\nend", longLine, {Utf8(longLine), "end"}, {Utf8(longLine)}},
  };
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  for (const auto& row : rows) {
    SCOPED_TRACE(Utf8(row.find).substr(0, 40));
    d.SetText(IDC_FIND, row.find);
    d.SetText(IDC_REPLACE, row.replace);
    // The job is filled on the dialog's thread, where the controls' objects live.
    CBatchJob job;
    d.OnDialogThread([&](CZentrelDlg& dlg) { dlg.FillJobFromControls(&job); });
    // Lines split at CRLF, and a trailing CRLF leaves an empty last entry ("a\r\nb\r\n" gives a,
    // b, ""); blanks are kept, and prompt texts are taken as they are.
    EXPECT_EQ(Utf8All(job.m_findList), row.findList);
    EXPECT_EQ(Utf8All(job.m_replaceList), row.replaceList);
  }

  // The start switches, then each switch flipped alone: every box lands in its own field.
  const int ids[] = {IDC_CASE_SENSITIVE, IDC_FIND_ONLY, IDC_SUB_FOLDERS,
                     IDC_RENAME_ONLY,    IDC_KEEP_NAME, IDC_NUMBER_FILES};
  auto fields = [&] {
    CBatchJob job;
    d.OnDialogThread([&](CZentrelDlg& dlg) { dlg.FillJobFromControls(&job); });
    return std::vector<BOOL>{job.m_bCaseSensitive, job.m_bFindOnly, job.m_bSubFolders,
                             job.m_bRenameOnly,    job.m_bKeepName, job.m_bNumberFiles};
  };
  const std::vector<BOOL> start = {1, 1, 1, 0, 1, 0};
  EXPECT_EQ(fields(), start);
  // Each switch is flipped alone, compared against the start with only that field changed, then
  // put back before the next.
  for (int i = 0; i < 6; ++i) {
    ::SendMessageW(d.Item(ids[i]), BM_SETCHECK, start[size_t(i)] ? 0 : 1, 0);
    std::vector<BOOL> want = start;
    want[size_t(i)] = !want[size_t(i)];
    EXPECT_EQ(fields(), want) << "switch " << ids[i];
    ::SendMessageW(d.Item(ids[i]), BM_SETCHECK, start[size_t(i)], 0);
  }

  // The folder and the type filter are taken as typed, blanks and all, list item or not.
  d.SetText(IDC_FOLDER, L"  C:\\some where  ");
  ::SendMessageW(d.Item(IDC_FILE_TYPES), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L".md|.rst"));
  CBatchJob job;
  d.OnDialogThread([&](CZentrelDlg& dlg) { dlg.FillJobFromControls(&job); });
  EXPECT_EQ(Utf8(job.m_strFolder), "  C:\\some where  ");
  EXPECT_EQ(Utf8(job.m_strFileTypes), ".md|.rst");
}

TEST(MainDialog, ExecuteOnARealFolderRunsTheJobAndWritesTheSummary) {
  ztest::ScratchDir dir;
  ztest::MakeDir(dir / L"sub");
  ztest::WriteBytes(dir / L"a.txt", "foo one\r\nno match\r\n");
  ztest::WriteBytes(dir / L"sub\\b.txt", "x FOO y foo\r\n");
  // long.txt's first line is exactly this string and its second line is one 'k' shorter, so a
  // match needs the whole find string.
  const CString longFind(WCHAR('k'), 1500);
  // A find line longer than any old line buffer must still match as a whole.
  ztest::WriteBytes(dir / L"long.txt", Utf8(longFind) + "\r\n" + Utf8(CString(WCHAR('k'), 1499)) + "\r\n");

  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  d.SetText(IDC_FOLDER, dir.Path());
  // Setting the folder while find still holds its prompt puts the folder's last part into find.
  EXPECT_EQ(Utf8(d.Text(IDC_FIND)), Utf8(dir.Path().Mid(dir.Path().ReverseFind(WCHAR('\\')) + 1)));
  d.SetText(IDC_FIND, L"foo");
  d.SetText(IDC_REPLACE, L"bar");
  ::SendMessageW(d.Item(IDC_FIND_ONLY), BM_SETCHECK, 0, 0);
  d.Command(IDOK);
  ASSERT_TRUE(WaitRunOver(d));

  EXPECT_TRUE(d.seams.Boxes().empty()) << Utf8(d.seams.Boxes().empty() ? CString() : d.seams.Boxes()[0]);
  // The lower-case "foo" is replaced; the rest of the file, line ends included, stays as it was.
  EXPECT_EQ(ztest::ReadBytes(dir / L"a.txt"), "bar one\r\nno match\r\n");
  // Case significant at start: FOO stays.
  EXPECT_EQ(ztest::ReadBytes(dir / L"sub\\b.txt"), "x FOO y bar\r\n");

  const CString summary = GetDataFilePath(L"findresult.txt");
  ASSERT_EQ(d.seams.Opened().size(), 1u);
  EXPECT_EQ(Utf8(d.seams.Opened()[0]), Utf8(summary));
  const std::string text = ztest::ReadBytes(summary);
  // Each summary line names the file and the line it was found on.
  EXPECT_NE(text.find("a.txt Line:1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("b.txt Line:1\r\n"), std::string::npos) << text;
  // long.txt holds no "foo", so it is not listed.
  EXPECT_EQ(text.find("long.txt"), std::string::npos) << text;
  // The end of a run sets the bar to 999, not to its upper end of 1000.
  EXPECT_EQ(BarPosition(d), 999) << "the end message shows the bar nearly full";

  // Second run with the 1500-character find: found in long.txt only, on its first line.
  d.SetText(IDC_FIND, longFind);
  ::SendMessageW(d.Item(IDC_FIND_ONLY), BM_SETCHECK, 1, 0);
  d.Command(IDOK);
  ASSERT_TRUE(WaitRunOver(d));
  const std::string second = ztest::ReadBytes(summary);
  EXPECT_NE(second.find("long.txt Line:1\r\n"), std::string::npos) << second;
  // The 1499-character second line must not match.
  EXPECT_EQ(second.find("Line:2"), std::string::npos) << second;
  // a.txt would match no more after the first run, but its absence also shows the list does not
  // keep the old entries.
  EXPECT_EQ(second.find("a.txt"), std::string::npos) << "the results list starts empty each run";
}

TEST(MainDialog, NewTargetFillsTheFindBoxOnlyWhileItHoldsItsPrompt) {
  // The prompt with a pick gives the folder's last part in find, a root gives an empty find, the
  // user's own text is kept, and a cancel changes nothing.
  const struct {
    const WCHAR* findBefore;  // null: the start prompt
    std::optional<CString> picked;
    const char* folderAfter;
    const char* findAfter;
  } rows[] = {
      {nullptr, CString(L"D:\\Work\\Project"), "D:\\Work\\Project", "Project"},
      {nullptr, CString(L"C:\\"), "C:\\", ""},
      {L"mine", CString(L"D:\\Work\\Project"), "D:\\Work\\Project", "mine"},
      {L"mine", std::nullopt, "按“浏览”按钮选择一个文件夹路径", "mine"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.folderAfter);
    DialogUnderTest d;
    ASSERT_TRUE(::IsWindow(d.Hwnd()));
    if (row.findBefore) d.SetText(IDC_FIND, row.findBefore);
    d.seams.AnswerPicker({row.picked});
    d.Command(IDC_BROWSE);
    ASSERT_EQ(d.seams.PickerStarts().size(), 1u);
    // The picker always starts from the folder box's text, here its prompt.
    EXPECT_EQ(Utf8(d.seams.PickerStarts()[0]), "按“浏览”按钮选择一个文件夹路径");
    EXPECT_EQ(Utf8(d.Text(IDC_FOLDER)), row.folderAfter);
    EXPECT_EQ(Utf8(d.Text(IDC_FIND)), row.findAfter);
    // The replace box is never touched by a new folder.
    EXPECT_EQ(Utf8(d.Text(IDC_REPLACE)), "新字符串");
    EXPECT_TRUE(d.seams.Boxes().empty());
  }
}

// Only the first dropped path is taken, even when it is a file; a path past MAX_PATH is kept
// whole, and a root gives an empty find.
TEST(MainDialog, DroppedItemsGiveTheFirstPathWhole) {
  // 3 + 280 + 5 = 288 characters, more than MAX_PATH's 260.
  const CString deep = CString(L"C:\\") + CString(WCHAR('d'), 280) + L"\\leaf";
  const struct {
    std::vector<CString> dropped;
    const WCHAR* folderAfter;
    const WCHAR* findAfter;
  } rows[] = {
      {{CString(L"C:\\one\\first.txt"), CString(L"C:\\two\\second.txt")}, L"C:\\one\\first.txt", L"first.txt"},
      {{deep}, deep, L"leaf"},
      {{CString(L"C:\\")}, L"C:\\", L""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Utf8(row.folderAfter).substr(0, 30));
    DialogUnderTest d;
    ASSERT_TRUE(::IsWindow(d.Hwnd()));
    ::SendMessageW(d.Hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(row.dropped)), 0);
    EXPECT_EQ(Utf8(d.Text(IDC_FOLDER)), Utf8(row.folderAfter));
    EXPECT_EQ(Utf8(d.Text(IDC_FIND)), Utf8(row.findAfter));
  }
}

TEST(MainDialog, HandEditsOfTheTargetTakeThePromptAwayOnce) {
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  // The user's first keystroke in 1001: its text has no backslash, so 1002 empties at once.
  ::SendMessageW(d.Item(IDC_FOLDER), WM_CHAR, 'x', 0);
  // The WM_CHAR edits the box, so its text is no longer the prompt, and find empties at once.
  EXPECT_NE(d.Text(IDC_FOLDER), CString(L"按“浏览”按钮选择一个文件夹路径"));
  EXPECT_EQ(Utf8(d.Text(IDC_FIND)), "");
  // Find now holds "" rather than its prompt, so the new folder leaves it alone.
  d.SetText(IDC_FOLDER, L"D:\\Work\\Project");
  EXPECT_EQ(Utf8(d.Text(IDC_FIND)), "") << "the prompt is gone, so later changes leave 1002 alone";
  // Typing the prompt back brings the behaviour back.
  d.SetText(IDC_FIND, L"输入需要查找或替换的字符");
  // With find holding its prompt again, a folder change fills find with the folder's last part
  // once more.
  d.SetText(IDC_FOLDER, L"D:\\Work\\Other");
  EXPECT_EQ(Utf8(d.Text(IDC_FIND)), "Other");
}

TEST(MainDialog, RenameOnlyClickEmptiesBothBoxesOnlyWhileFindHoldsItsPrompt) {
  // Both boxes empty only when find holds its exact prompt: a trailing blank (the last row) is
  // enough to keep them.
  const struct {
    const WCHAR* find;  // null: the start prompt
    const WCHAR* replace;
    const char* findAfter;
    const char* replaceAfter;
  } rows[] = {
      {nullptr, L"typed by the user", "", ""},
      {nullptr, nullptr, "", ""},
      {L"abc", L"xyz", "abc", "xyz"},
      {L"输入需要查找或替换的字符 ", L"xyz", "输入需要查找或替换的字符 ", "xyz"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.findAfter);
    DialogUnderTest d;
    ASSERT_TRUE(::IsWindow(d.Hwnd()));
    if (row.find) d.SetText(IDC_FIND, row.find);
    if (row.replace) d.SetText(IDC_REPLACE, row.replace);
    ::SendMessageW(d.Item(IDC_RENAME_ONLY), BM_CLICK, 0, 0);
    EXPECT_EQ(d.Check(IDC_RENAME_ONLY), 1);
    EXPECT_EQ(Utf8(d.Text(IDC_FIND)), row.findAfter);
    EXPECT_EQ(Utf8(d.Text(IDC_REPLACE)), row.replaceAfter);
    // Unchecking counts the same: the state is not looked at.
    d.SetText(IDC_FIND, L"输入需要查找或替换的字符");
    d.SetText(IDC_REPLACE, L"again");
    ::SendMessageW(d.Item(IDC_RENAME_ONLY), BM_CLICK, 0, 0);
    EXPECT_EQ(d.Check(IDC_RENAME_ONLY), 0);
    // The second click, which unchecks the box, empties replace just the same.
    EXPECT_EQ(Utf8(d.Text(IDC_REPLACE)), "");
  }
}

TEST(MainDialog, ProgressMessagesStepWrapAndEnd) {
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  // Every progress message must return 1; (0, 0) marks a run's end, and any other pair is a step.
  auto send = [&](WPARAM w, LPARAM l) { return ::SendMessageW(d.Hwnd(), WM_BATCH_PROGRESS, w, l); };
  // Starting from 1, 998 steps reach 999.
  ASSERT_EQ(BarPosition(d), 1);
  LRESULT all = 1;
  // The results are ANDed together, so any single zero fails the check.
  for (int i = 0; i < 998; ++i) all &= send(1, 1);
  EXPECT_EQ(all, 1);
  EXPECT_EQ(BarPosition(d), 999);

  const struct { WPARAM w; LPARAM l; int after; } steps[] = {
      {1, 1, 1000},  // the 999th step reaches the upper end
      {1, 1, 2},     // the 1000th finds it there: back to 1, then one step
      {0, 0, 999},   // the end of a run
      {0, 0, 999},   // ...at any position
      {0, 1, 1000},  // only 0, 0 is the end; anything else is a step
      {7, 0, 2},
      {0, 0, 999},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(send(s.w, s.l), 1);
    EXPECT_EQ(BarPosition(d), s.after) << s.w << "," << s.l;
  }
}

TEST(MainDialog, OneRunAtATimeAndTheResultsStayWithIt) {
  ztest::ScratchDir dir;
  ztest::WriteBytes(dir / L"a.txt", "foo\r\n");
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  d.SetText(IDC_FOLDER, dir.Path());
  d.SetText(IDC_FIND, L"foo");
  // With the gate closed the run halts as it opens its summary: it is still in progress, and its
  // one result is in the list.
  d.seams.CloseOpenGate();
  d.Command(IDOK);
  // The run now stands still at the opening of its summary, its results in the list.
  ASSERT_TRUE(WaitUntil([&] { return d.seams.OpensArrived() == 1; }));
  EXPECT_TRUE(d.RunInProgress());
  EXPECT_FALSE(::IsWindowEnabled(d.Item(IDOK)));
  int before = -1;
  d.OnDialogThread([&](CZentrelDlg&) { before = g_findResults.GetSize(); });
  EXPECT_EQ(before, 1);

  // The command itself, not a click: a disabled button is not the only guard.
  d.Command(IDOK);
  ::PostMessageW(d.Item(IDC_FOLDER), WM_KEYDOWN, VK_RETURN, 0x001C0001);
  ::Sleep(300);
  // Read after 300 ms so that a second execute, had it run, would have emptied the list by then.
  int during = -1;
  d.OnDialogThread([&](CZentrelDlg&) { during = g_findResults.GetSize(); });
  EXPECT_EQ(during, before) << "a second execute emptied the running run's results";

  d.seams.OpenOpenGate();
  ASSERT_TRUE(WaitRunOver(d));
  ::Sleep(300);
  // A second opening of the summary would mean a second run started.
  EXPECT_EQ(d.seams.OpensArrived(), 1) << "a second run was started";
  EXPECT_TRUE(d.seams.Boxes().empty());

  // Once the run is over, execute works again.
  d.Command(IDOK);
  // The third execute must reach the summary, as a new run does.
  ASSERT_TRUE(WaitUntil([&] { return d.seams.OpensArrived() == 2; }));
  ASSERT_TRUE(WaitRunOver(d));
}

TEST(MainDialog, ClosingDuringARunAsksAndNeverCutsTheRunOff) {
  ztest::ScratchDir dir;
  ztest::WriteBytes(dir / L"a.txt", "foo\r\n");
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  d.SetText(IDC_FOLDER, dir.Path());
  d.SetText(IDC_FIND, L"foo");
  d.SetText(IDC_REPLACE, L"bar");
  ::SendMessageW(d.Item(IDC_FIND_ONLY), BM_SETCHECK, 0, 0);
  // The run halts inside its last step, so closing has to deal with a run that is still going.
  d.seams.CloseOpenGate();
  d.Command(IDOK);
  // The run now stands still inside its last step, the opening of its summary.
  ASSERT_TRUE(WaitUntil([&] { return d.seams.OpensArrived() == 1; }));

  d.seams.AnswerQuestions(IDNO);
  // The question is asked while the command is being handled.
  d.Command(IDCANCEL);
  EXPECT_EQ(d.seams.Questions().size(), 1u);
  // No keeps the dialog open, and Exit stays usable.
  EXPECT_FALSE(d.WaitClosed(300).has_value()) << "No closed the dialog";
  EXPECT_TRUE(::IsWindowEnabled(d.Item(IDCANCEL)));

  // Yes: the run cannot stop inside a step, so the dialog waits for it, and asks no more.
  d.seams.AnswerQuestions(IDYES);
  ::PostMessageW(d.Hwnd(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(d.WaitClosed(500).has_value()) << "closed while the run was still going";
  // WM_CLOSE asks the question again; after Yes, Exit is disabled and a further cancel asks
  // nothing.
  EXPECT_EQ(d.seams.Questions().size(), 2u);
  EXPECT_FALSE(::IsWindowEnabled(d.Item(IDCANCEL)));
  d.Command(IDCANCEL);
  EXPECT_EQ(d.seams.Questions().size(), 2u);

  // Opening the gate lets the last step finish; the dialog then closes with IDCANCEL, and the
  // replacement has been written.
  d.seams.OpenOpenGate();
  std::optional<INT_PTR> result = d.WaitClosed();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, IDCANCEL);
  EXPECT_EQ(ztest::ReadBytes(dir / L"a.txt"), "bar\r\n");
}

TEST(MainDialog, ClosingWithNoRunEndsAtOnce) {
  // The same three closes as the stop tests, here with no run going.
  enum How { kExitButton, kEscape, kCloseBox };
  for (How how : {kExitButton, kEscape, kCloseBox}) {
    SCOPED_TRACE(int(how));
    DialogUnderTest d;
    ASSERT_TRUE(::IsWindow(d.Hwnd()));
    if (how == kExitButton) ::PostMessageW(d.Item(IDCANCEL), BM_CLICK, 0, 0);
    if (how == kEscape) ::PostMessageW(d.Item(IDC_FIND), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    if (how == kCloseBox) ::PostMessageW(d.Hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    // With no run, no question is asked and the dialog closes with IDCANCEL within 5 s.
    std::optional<INT_PTR> result = d.WaitClosed(5000);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, IDCANCEL);
    EXPECT_TRUE(d.seams.Boxes().empty());
  }
}

TEST(MainDialog, MinimizedIconIsCentredWithTruncatingDivision) {
  // The rows agree with (client − icon + 1) / 2 truncated toward zero: 100 wide with a 32 icon
  // gives 69 / 2 = 34, and 0 wide gives −31 / 2 = −15, not −16.
  const struct { int cw, ch, iw, ih, x, y; } rows[] = {
      {37, 37, 32, 32, 3, 3},
      {0, 0, 32, 32, -15, -15},
      {32, 32, 32, 32, 0, 0},
      {100, 50, 32, 32, 34, 9},
      {31, 30, 32, 32, 0, 0},  // -0 and -1 over 2 both truncate to 0
  };
  for (const auto& r : rows) {
    POINT p = MinimizedIconOrigin(r.cw, r.ch, r.iw, r.ih);
    EXPECT_EQ(p.x, r.x) << r.cw << "x" << r.ch;
    EXPECT_EQ(p.y, r.y) << r.cw << "x" << r.ch;
  }
}

// A user of Wine makes a link to a file with ln -s beside its target and replaces through the
// dialog. Wine lists the link as a plain file; the file is still treated once: its find is
// reported once, the link stays a link on the host and no temporary file is left. Before, the
// outcome changed from run to run (the target deleted in one run of four), so a few runs.
TEST(MainDialog, FileLinkMadeOnTheHostIsTreatedOnceAndStaysALink) {
  // One dialog serves all four rounds; each round gets a fresh folder and link.
  DialogUnderTest d;
  ASSERT_TRUE(::IsWindow(d.Hwnd()));
  for (int round = 0; round < 4; ++round) {
    ztest::ScratchDir dir;
    ztest::WriteBytes(dir / L"t1.txt", "a");
    std::string why;
    // Skips the test when the host cannot make the link, with the reason why.
    if (!ztest::MakeHostFileLink(dir / L"u1.txt", "t1.txt", why)) GTEST_SKIP() << why;
    d.SetText(IDC_FOLDER, dir.Path());
    d.SetText(IDC_FIND, L"a");
    d.SetText(IDC_REPLACE, L"ab");
    ::SendMessageW(d.Item(IDC_FIND_ONLY), BM_SETCHECK, 0, 0);
    d.Command(IDOK);
    ASSERT_TRUE(WaitRunOver(d));
    const std::vector<CString> boxes = d.seams.Boxes();
    EXPECT_TRUE(boxes.empty()) << Utf8(boxes.empty() ? CString() : boxes.back());
    // "ab" still holds "a", so a second treatment through the link would give "abb\r\n"; exactly
    // "ab\r\n" means the file was treated once.
    EXPECT_EQ(ztest::ReadBytes(dir / L"t1.txt"), "ab\r\n") << "round " << round;
    EXPECT_EQ(ztest::HostLinkText(dir / L"u1.txt", why), "t1.txt") << "round " << round << " " << why;
    // Exactly the target and the link remain: nothing deleted, no temporary file left.
    EXPECT_EQ(ztest::ListDir(dir.Path()), (std::vector<std::string>{"t1.txt", "u1.txt"})) << "round " << round;
    const std::string summary = ztest::ReadBytes(GetDataFilePath(L"findresult.txt"));
    size_t finds = 0;
    // Counts the "Line:" entries, resuming one character past each one found; exactly one is
    // expected.
    for (size_t at = summary.find("Line:"); at != std::string::npos; at = summary.find("Line:", at + 1)) ++finds;
    EXPECT_EQ(finds, 1u) << summary;
  }
}
