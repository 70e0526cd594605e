/*
 * Checks the line-end helpers against tables of rows. CopyByteLines copies bytes with every line
 * end rewritten as CR LF and returns a count. LineLayout finds line feeds and empty lines in 8-bit
 * text or in 16-bit units of either byte order. Each row names its case, and every check runs once
 * per row.
 */
#include "engine/line_ends.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// lines counts line feeds in the input, not lines copied: "a\nb" at the end gives 1, though "b" is
// also copied and closed with CR LF. atEnd says the bytes end the input; only then is an open last
// line closed.
struct CopyRow {
  const char* name;
  std::string bytes;
  bool atEnd;
  std::string copied;
  size_t lines;
};

class LineEnds : public ::testing::TestWithParam<CopyRow> {};

// The copy and the count agree, and long runs (past the 16-byte blocks) take the same rules as
// short ones.
TEST_P(LineEnds, CopiedWithCrLf) {
  const CopyRow& r = GetParam();
  const BYTE* d = reinterpret_cast<const BYTE*>(r.bytes.data());
  std::string out;
  EXPECT_EQ(CopyByteLines(d, 0, r.bytes.size(), r.atEnd, &out), r.lines);
  EXPECT_EQ(out, r.copied);
  // With no output string the bytes are only counted, and the count must still match.
  EXPECT_EQ(CopyByteLines(d, 0, r.bytes.size(), r.atEnd, nullptr), r.lines);
}

// Builds the 360- to 400-byte runs used for long rows.
std::string Times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LineEnds,
    ::testing::Values(CopyRow{"empty", "", true, "", 0},
                      CopyRow{"crlf_kept", "a\r\nb\r\n", true, "a\r\nb\r\n", 2},
                      CopyRow{"lf_gets_cr", "a\nb\n", true, "a\r\nb\r\n", 2},
                      CopyRow{"doubled_cr_made_one", "a\r\r\n", true, "a\r\n", 1},
                      CopyRow{"last_line_without_end", "a\nb", true, "a\r\nb\r\n", 1},
                      CopyRow{"last_line_ending_in_cr", "a\nb\r", true, "a\r\nb\r\n", 1},
                      CopyRow{"not_at_end_left_open", "a\nb", false, "a\r\nb", 1},
                      CopyRow{"empty_lines", "\n\r\n\n", true, "\r\n\r\n\r\n", 3},
                      CopyRow{"long_crlf", Times("abcdefgh\r\n", 40), true, Times("abcdefgh\r\n", 40), 40},
                      CopyRow{"long_lf", Times("abcdefgh\n", 40), true, Times("abcdefgh\r\n", 40), 40},
                      CopyRow{"long_mixed", Times("abcdefgh\n1234567\r\n", 20), true,
                              Times("abcdefgh\r\n1234567\r\n", 20), 40}),
    [](const ::testing::TestParamInfo<CopyRow>& i) { return std::string(i.param.name); });

// The row names read the layout as unit width and big-endian flag. Offsets are byte offsets.
struct LayoutRow {
  const char* name;
  LineLayout layout;
  std::string bytes;
  size_t firstLf, lines, firstEmpty;  // bytes.size() for none
};

class LineLayouts : public ::testing::TestWithParam<LayoutRow> {};

// A 16-bit line feed is found only on a unit boundary: a 0A byte inside another unit is text.
TEST_P(LineLayouts, LineFeedsOnUnitBoundaries) {
  const LayoutRow& r = GetParam();
  const BYTE* d = reinterpret_cast<const BYTE*>(r.bytes.data());
  EXPECT_EQ(r.layout.NextLf(d, 0, r.bytes.size()), r.firstLf);
  EXPECT_EQ(r.layout.CountLf(d, 0, r.bytes.size()), r.lines);
  EXPECT_EQ(r.layout.NextEmptyLine(d, 0, r.bytes.size()), r.firstEmpty);
}

// In "be", units are 4E0A (text), LF at 2, CR at 4, LF at 6. The CR LF at 4 is the first empty
// line, and two line feeds are counted.
INSTANTIATE_TEST_SUITE_P(
    Rows, LineLayouts,
    ::testing::Values(LayoutRow{"bytes", {1, false}, "ab\n\r\nc", 2, 2, 3},
                      LayoutRow{"le", {2, false}, std::string("\x0A\x4E\x0A\x00\x0A\x00", 6), 2, 2, 4},
                      LayoutRow{"be", {2, true}, std::string("\x4E\x0A\x00\x0A\x00\x0D\x00\x0A", 8), 2, 2, 4},
                      LayoutRow{"le_none", {2, false}, std::string("\x0A\x4E", 2), 2, 0, 2}),
    [](const ::testing::TestParamInfo<LayoutRow>& i) { return std::string(i.param.name); });

}  // namespace
