/*
 * Tests the text layer's UTF-8 functions. IsUtf8 is a structural check, Utf8ToUtf16 decodes
 * strictly and turns each byte it cannot decode into the escape unit 0xDC00 plus that byte, and
 * Utf16ToUtf8 turns those escape units back into raw bytes. Table tests pin single cases. Two
 * randomized tests with fixed seeds compare IsUtf8 with a byte-by-byte reference and check that
 * every byte string survives a decode followed by an encode.
 */
#include "textfile/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/textfile/byte_literals.h"

namespace {

using ztest::B;
using ztest::U;
using ztest::Units;

struct IsUtf8Case {
  const char* name;
  std::string bytes;
  // 1 when IsUtf8 should accept the bytes, 0 otherwise.
  int expected;
};

TEST(IsUtf8, StructuralTestOnSamples) {
  // The check only counts continuation bytes after each lead, so overlong, surrogate and five- or
  // six-byte forms pass. Pure ASCII gives 0 because at least one byte of 0x80 or more is required.
  // In the GBK sample, 0xD6 asks for one continuation and 0xD0 is not 10xxxxxx, so the result is
  // 0.
  const IsUtf8Case cases[] = {
      {"plain ASCII is not UTF-8", "hello, world\r\n", 0},
      {"one CJK character", B({0xE4, 0xB8, 0xAD}), 1},
      {"cut short", B({0xE4, 0xB8}), 0},
      {"continuation without lead", B({0x80, 0x41}), 0},
      {"lead without continuation", B({0xC3, 0x28}), 0},
      {"four-byte form", B({0xF0, 0x9F, 0x98, 0x80}), 1},
      {"five-byte lead accepted", B({0xFE, 0x80, 0x80, 0x80, 0x80}), 1},
      {"six-byte lead accepted", B({0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}), 1},
      {"overlong not examined", B({0xC0, 0x80}), 1},
      {"encoded surrogate not examined", B({0xED, 0xA0, 0x80}), 1},
      {"GBK bytes", B({0xD6, 0xD0, 0xCE, 0xC4}), 0},
      {"ASCII then UTF-8", "abc" + B({0xC3, 0xA9}) + "def", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, IsUtf8(c.bytes.data(), c.bytes.size())) << c.name;
  }
}

// The rule byte by byte, as the header states it: each lead asks for its continuation bytes, a
// sequence cut short fails, and some byte must be 0x80 or more.
int ReferenceIsUtf8(const std::string& s) {
  // Set by the first byte of 0x80 or more, because all-ASCII input must answer 0.
  bool high = false;
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    high = true;
    // A byte from 0x80 to 0xBF in lead position is a stray continuation.
    if (b < 0xC0) return 0;
    // The continuation count is 1 for C0–DF, 2 for E0–EF, 3 for F0–F7, 5 for FC–FD, and 4 for
    // everything else from F8 up (F8–FB, FE, FF). So 0xFE followed by four continuations is
    // accepted, as in the sample table.
    const size_t follow = b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : (b == 0xFC || b == 0xFD) ? 5 : 4;
    for (size_t k = 1; k <= follow; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    i += follow + 1;
  }
  return high ? 1 : 0;
}

// Samples of every length across several 16-byte steps, made of whole and cut sequences of
// every lead, stray continuation bytes and ASCII, so that each sits on a step's edge somewhere.
TEST(IsUtf8, AgreesWithTheByteRuleOnEverySplit) {
  // Pieces 0 to 8 are ASCII or whole sequences that the reference accepts, the FF one included.
  // Pieces 9 to 12 are a cut sequence, two stray continuations and the GBK pair.
  const std::vector<std::string> pieces = {"a", "  ", "\r\n", B({0xC3, 0xA9}), B({0xE4, 0xB8, 0xAD}),
                                           B({0xF0, 0x9F, 0x98, 0x80}), B({0xF8, 0x80, 0x80, 0x80, 0x80}),
                                           B({0xFD, 0x80, 0x80, 0x80, 0x80, 0x80}), B({0xFF, 0x80, 0x80, 0x80, 0x80}),
                                           B({0xE4, 0xB8}), B({0x80}), B({0xBF}), B({0xD6, 0xD0})};
  // The seed is fixed so that a failing round can be repeated.
  std::mt19937 rng(20261212);
  int passed = 0, failed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const int n = int(rng() % 40);
    // Mostly valid text, so that the rare bad piece lands at every place.
    for (int k = 0; k < n; ++k) s += pieces[rng() % 100 < 90 ? rng() % 9 : 9 + rng() % 4];
    const size_t cut = rng() % (s.size() + 1);
    // Half the samples are cut at a random byte, which may split a sequence at the end.
    const std::string sample = s.substr(0, rng() % 2 ? cut : s.size());
    // An empty sample is skipped, since a zero length would mean zero-terminated input (see
    // below).
    if (sample.empty()) continue;
    const int want = ReferenceIsUtf8(sample);
    ASSERT_EQ(want, IsUtf8(sample.data(), sample.size())) << "round " << round << ", " << sample.size() << " bytes";
    (want ? passed : failed)++;
  }
  // Both answers were met often.
  EXPECT_GT(passed, 2000);
  EXPECT_GT(failed, 2000);
}

TEST(IsUtf8, ZeroLengthMeansZeroTerminated) {
  const char withZero[] = {char(0xC3), char(0xA9), 0, char(0x80), 0};
  // With length 0, scanning stops at the zero: C3 A9 alone is valid. At length 4, the zero counts
  // as ASCII and the 0x80 after it is a stray continuation.
  EXPECT_EQ(1, IsUtf8(withZero, 0));                        // stops at the zero, before the 0x80
  EXPECT_EQ(0, IsUtf8(withZero, 4));                        // the whole four bytes fail
  EXPECT_EQ(0, IsUtf8("", 0));
  // A null pointer answers 0 whatever length is given.
  EXPECT_EQ(0, IsUtf8(static_cast<const char*>(nullptr), 5));
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  Units units;
};

TEST(Utf8ToUtf16, StrictDecodingWithEscapes) {
  // Invalid sequences are escaped byte by byte, and a byte that broke a sequence is read again as
  // its own start: C3 41 gives DCC3 41. Four bytes give a surrogate pair: F0 9F 98 80 is U+1F600,
  // and 0x1F600 minus 0x10000 is 0xF600, which splits into D800+3D and DC00+200.
  const DecodeCase cases[] = {
      {"ASCII, two and three bytes", B({0x41, 0xC3, 0xA9, 0xE4, 0xB8, 0xAD}), U({0x41, 0xE9, 0x4E2D})},
      {"four bytes give a pair", B({0x41, 0xF0, 0x9F, 0x98, 0x80, 0x42}), U({0x41, 0xD83D, 0xDE00, 0x42})},
      {"highest code point", B({0xF4, 0x8F, 0xBF, 0xBF}), U({0xDBFF, 0xDFFF})},
      {"truncated at end", B({0x41, 0xC3}), U({0x41, 0xDCC3})},
      {"bad continuation keeps what follows", B({0x41, 0xC3, 0x41}), U({0x41, 0xDCC3, 0x41})},
      {"stray continuation", B({0x41, 0x80, 0x42}), U({0x41, 0xDC80, 0x42})},
      {"overlong zero", B({0xC0, 0x80}), U({0xDCC0, 0xDC80})},
      {"overlong two-byte A", B({0xC1, 0x81}), U({0xDCC1, 0xDC81})},
      {"overlong three-byte", B({0xE0, 0x80, 0xAF}), U({0xDCE0, 0xDC80, 0xDCAF})},
      {"overlong four-byte", B({0xF0, 0x8F, 0xBF, 0xBF}), U({0xDCF0, 0xDC8F, 0xDCBF, 0xDCBF})},
      {"encoded surrogate", B({0xED, 0xA0, 0x80}), U({0xDCED, 0xDCA0, 0xDC80})},
      {"encoded escape unit", B({0xED, 0xB2, 0x80}), U({0xDCED, 0xDCB2, 0xDC80})},
      {"above U+10FFFF", B({0xF4, 0x90, 0x80, 0x80}), U({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
      {"five-byte lead", B({0xF8, 0x88, 0x80, 0x80, 0x80}), U({0xDCF8, 0xDC88, 0xDC80, 0xDC80, 0xDC80})},
      {"CJK cut, then ASCII", B({0xE4, 0xB8, 0x41}), U({0xDCE4, 0xDCB8, 0x41})},
      {"highest BMP", B({0xEF, 0xBF, 0xBF}), U({0xFFFF})},
  };
  for (const auto& c : cases) {
    // The "stale" content checks that the output is replaced rather than appended to.
    CString out(_T("stale"));
    Utf8ToUtf16(c.bytes.data(), out, c.bytes.size());
    EXPECT_EQ(c.units, out.Str()) << c.name;
  }
}

TEST(Utf8ToUtf16, ZeroByteIsKeptWithExplicitLengthAndEndsZeroTerminatedInput) {
  const char bytes[] = {0x41, 0x00, 0x42};
  CString out;
  Utf8ToUtf16(bytes, out, 3);
  EXPECT_EQ(U({0x41, 0x00, 0x42}), out.Str());
  // With length 0, decoding stops at the zero byte, so only 0x41 remains.
  Utf8ToUtf16(bytes, out, 0);
  EXPECT_EQ(U({0x41}), out.Str());
}

struct EncodeCase {
  const char* name;
  Units units;
  std::string bytes;
};

TEST(Utf16ToUtf8, PairsAsFourBytesEscapesAsRawBytes) {
  // Lone surrogates are encoded in their three-byte form, while units from DC80 to DCFF standing
  // alone become their low byte. A high surrogate followed by DC80 still forms a pair: U+10080
  // gives F0 90 82 80.
  const EncodeCase cases[] = {
      {"e acute", U({0xE9}), B({0xC3, 0xA9})},
      {"CJK", U({0x4E2D}), B({0xE4, 0xB8, 0xAD})},
      {"pair", U({0xD83D, 0xDE00}), B({0xF0, 0x9F, 0x98, 0x80})},
      {"lone high surrogate", U({0xD800}), B({0xED, 0xA0, 0x80})},
      {"lone high surrogate before ASCII", U({0xD83D, 0x41}), B({0xED, 0xA0, 0xBD, 0x41})},
      {"lone low surrogate outside escapes", U({0xDE00}), B({0xED, 0xB8, 0x80})},
      {"low below the escape range", U({0xDC7F}), B({0xED, 0xB1, 0xBF})},
      {"escape units", U({0xDC80, 0x41, 0xDCFF}), B({0x80, 0x41, 0xFF})},
      {"pair whose low half is in the escape range", U({0xD800, 0xDC80}), B({0xF0, 0x90, 0x82, 0x80})},
      {"zero unit", U({0x41, 0x00, 0x42}), B({0x41, 0x00, 0x42})},
  };
  for (const auto& c : cases) {
    CStringA out = "stale";
    Utf16ToUtf8(CString(c.units), out);
    EXPECT_EQ(c.bytes, out) << c.name;
  }
}

TEST(Utf16ToUtf8, PointerFormStopsAtZero) {
  const WCHAR text[] = {0x41, 0x4E2D, 0, 0x42, 0};
  CStringA out;
  // The pointer form reads up to the first zero unit, so the 0x42 after it is dropped.
  Utf16ToUtf8(text, out);
  EXPECT_EQ(B({0x41, 0xE4, 0xB8, 0xAD}), out);
}

// Every byte string must come back byte for byte: the property the whole text layer rests on.
TEST(Utf8RoundTrip, AnyBytesSurviveDecodeThenEncode) {
  // The pool mixes ASCII, the zero byte, continuations, leads of every length and bytes that are
  // never valid, in lengths 0 to 11. The round trip holds because each byte outside a valid
  // sequence becomes an escape that encodes back to that same byte.
  std::mt19937 rng(12345);
  // Bytes drawn mostly from the interesting range so that near-valid sequences are common.
  const int pool[] = {0x00, 0x0A, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                      0xDF, 0xE0, 0xE4, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFC, 0xFE, 0xFF};
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    int len = int(rng() % 12);
    for (int i = 0; i < len; ++i) bytes += char(pool[rng() % (sizeof pool / sizeof pool[0])]);
    CString text;
    Utf8ToUtf16(bytes.data(), text, bytes.size());
    CStringA back;
    Utf16ToUtf8(text, back);
    ASSERT_EQ(bytes, back) << "round " << round;
  }
}

TEST(Utf8RoundTrip, ValidTextDecodesToItsCodePoints) {
  // Every scalar value class: encode then decode gives the same units, pairs included.
  const Units text = U({0x41, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xD800, 0xDC00, 0xDBFF, 0xDFFF, 0xD83D, 0xDE00});
  CStringA bytes;
  Utf16ToUtf8(CString(text), bytes);
  CString back;
  Utf8ToUtf16(bytes.data(), back, bytes.size());
  EXPECT_EQ(text, back.Str());
}

}  // namespace
