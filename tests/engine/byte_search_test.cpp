#include "engine/byte_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SearchRow {
  const char* name;
  std::string data;
  size_t from;
  std::string pattern;  // lowered, for the folded search
  size_t exact, folded;  // data.size() where there is none
};

class ByteSearch : public ::testing::TestWithParam<SearchRow> {};

// Both searches stop at the first occurrence from `from`, never at one that runs past the end,
// and the folded one differs only in the case of ASCII letters.
TEST_P(ByteSearch, FirstOccurrence) {
  const SearchRow& r = GetParam();
  const BYTE* d = reinterpret_cast<const BYTE*>(r.data.data());
  EXPECT_EQ(FindFrom(d, r.data.size(), r.from, r.pattern), r.exact);
  EXPECT_EQ(FindFoldedFrom(d, r.data.size(), r.from, r.pattern), r.folded);
}

const size_t kNone = size_t(-1);  // stands for data.size() in the rows

INSTANTIATE_TEST_SUITE_P(
    Rows, ByteSearch,
    ::testing::ValuesIn([] {
      std::vector<SearchRow> rows = {
          {"empty_data", "", 0, "a", kNone, kNone},
          {"empty_pattern", "abc", 0, "", kNone, kNone},
          {"at_start", "size_t n", 0, "size_t", 0, 0},
          {"at_end", "xx size_t", 0, "size_t", 3, 3},
          {"cut_off_at_end", "xx size_", 0, "size_t", kNone, kNone},
          {"after_from", "ab ab", 1, "ab", 3, 3},
          {"from_past_last_start", "ab", 1, "ab", kNone, kNone},
          {"overlapping", "aaab", 0, "aab", 1, 1},
          {"other_case_only", "xx SIZE_T", 0, "size_t", kNone, 3},
          {"mixed_case_first", "Size_t", 0, "size_t", kNone, 0},
          {"high_bytes_not_folded", "\xC3\x84q", 0, "\xC3\xA4q", kNone, kNone},
          {"zero_bytes", std::string("a\0b\0a\0", 6), 1, std::string("a\0", 2), 4, 4},
      };
      for (SearchRow& r : rows) {
        if (r.exact == kNone) r.exact = r.data.size();
        if (r.folded == kNone) r.folded = r.data.size();
      }
      return rows;
    }()),
    [](const ::testing::TestParamInfo<SearchRow>& i) { return std::string(i.param.name); });

TEST(ByteSearchHighByte, FirstAtOrAfterFrom) {
  const std::string s = "plain ascii text\x80 then \xE4\xB8\xAD";
  const BYTE* d = reinterpret_cast<const BYTE*>(s.data());
  EXPECT_EQ(NextHighByte(d, 0, s.size()), 16u);
  EXPECT_EQ(NextHighByte(d, 17, s.size()), 23u);
  EXPECT_EQ(NextHighByte(d, 0, 16), 16u);
  EXPECT_TRUE(IsAscii(d, 16));
  EXPECT_FALSE(IsAscii(d, 17));
}

}  // namespace
