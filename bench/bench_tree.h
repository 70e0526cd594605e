// The generated trees the benchmarks run on. A fixed seed gives the same bytes on every run and
// on every platform, so the native and the through-the-dialog figures are taken on one corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zbench {

// What the trees hold about once in 500 lines, and what a replace run puts there.
extern const char* const kNeedle;
extern const char* const kNew;

// The generators' random source: xorshift, the same sequence everywhere.
struct Rng {
  uint64_t s;
  uint64_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  size_t Below(size_t n) { return size_t(Next() % n); }
};

// One line of source-like text (some CJK words when `cjk`), holding kNeedle when `needle`.
std::string Line(Rng& r, bool cjk, bool needle);

// `files` files of about totalBytes / files bytes each, 50 to a folder d<N> with five
// sub-folders s<M>. Plain trees are ANSI with CR LF; mixed ones rotate UTF-8, UTF-8 with mark,
// UTF-16 with mark and GBK, with LF. An existing `root` is kept as it is when `reuse` is set,
// otherwise made anew. False when the tree could not be written.
bool MakeTree(const std::string& root, int files, size_t totalBytes, bool mixed, uint64_t seed, bool reuse);

// The 1x tree of the benchmarks: 2,000 files, 182.6 MB, CR LF, 0.2 % of the lines holding kNeedle.
bool MakePlainTree(const std::string& root, bool reuse);

}  // namespace zbench
