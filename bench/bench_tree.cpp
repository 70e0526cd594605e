/*
 * Builds the seeded benchmark corpus on disk: MakeTree draws every indent, word, needle line and
 * file size from one Rng, so the seed alone fixes the bytes, and Encode turns each UTF-8 line into
 * the file's encoding before it is appended. Each file is written whole and in binary, so its line
 * ends and byte-order marks stay as generated.
 */
#include "bench/bench_tree.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "tests/support/test_support.h"

namespace zbench {

const char* const kNeedle = "ZentrelNeedle";
const char* const kNew = "ZentrelThread";

namespace {

const char* kWords[] = {"int", "return", "value", "count", "buffer", "index", "static", "const", "void",
                        "string", "result", "if", "else", "for", "while", "size_t", "nullptr", "auto",
                        "template", "struct", "class", "public", "private", "std::vector", "data", "length"};
const char* kCjk[] = {"中文", "文件", "替换", "编码", "目录", "查找", "结果", "名称", "字符", "批量"};

enum class Enc { Ansi, Utf8, Utf8Bom, Utf16, Gbk };

}  // namespace

std::string Line(Rng& r, bool cjk, bool needle) {
  // Indent of 0, 2, 4 or 6 spaces.
  std::string s(r.Below(4) * 2, ' ');
  int words = 3 + int(r.Below(10));
  for (int i = 0; i < words; ++i) {
    if (i) s += ' ';
    // With cjk, about one word in three comes from kCjk; every Below call advances the shared
    // sequence, so the order of the calls is part of the output.
    s += cjk && r.Below(3) == 0 ? kCjk[r.Below(10)] : kWords[r.Below(26)];
  }
  if (needle) s += std::string(" ") + kNeedle + "(x);";
  else s += ';';
  return s;
}

namespace {

// UTF-8 to the bytes of the file's encoding.
std::string Encode(const std::string& utf8, Enc e) {
  if (e == Enc::Ansi || e == Enc::Utf8 || e == Enc::Utf8Bom) return utf8;
  CString w = ztest::Wide(utf8);
  if (e == Enc::Utf16) return std::string(reinterpret_cast<const char*>(w.GetString()), size_t(w.GetLength()) * 2);
  // The first call only measures the length in the system code page; the second fills a buffer of
  // exactly that size.
  int n = WideCharToMultiByte(CP_ACP, 0, w, w.GetLength(), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w, w.GetLength(), &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace

bool MakeTree(const std::string& root, int files, size_t totalBytes, bool mixed, uint64_t seed, bool reuse) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (reuse && fs::is_directory(root, ec)) return true;
  fs::remove_all(root, ec);
  if (!fs::create_directories(root, ec) && ec) return false;
  Rng r{seed};
  size_t perFile = totalBytes / size_t(files);
  for (int f = 0; f < files; ++f) {
    // Ten files per s folder and fifty per d folder, so file 137 goes to d2/s3.
    std::string dir = root + "/d" + std::to_string(f / 50) + "/s" + std::to_string((f / 10) % 5);
    fs::create_directories(dir, ec);
    Enc e = Enc::Ansi;
    if (mixed) e = Enc(1 + f % 4);
    const char* eol = mixed ? "\n" : "\r\n";
    // Spread around perFile: for the plain tree, perFile is 90,000 bytes and the target runs from
    // 45,000 to 134,999.
    size_t target = perFile / 2 + r.Below(perFile);
    std::string text;
    if (e == Enc::Utf8Bom) text = "\xEF\xBB\xBF";
    if (e == Enc::Utf16) text = "\xFF\xFE";
    while (text.size() < target) {
      bool needle = r.Below(500) == 0;  // about 0.2 % of the lines
      text += Encode(Line(r, mixed && e != Enc::Ansi, needle) + eol, e);
    }
    // Two files in three end in .cpp.
    std::ofstream out(dir + "/f" + std::to_string(f) + (f % 3 ? ".cpp" : ".txt"), std::ios::binary);
    out << text;
    if (!out.flush()) return false;
  }
  return true;
}

bool MakePlainTree(const std::string& root, bool reuse) {
  return MakeTree(root, 2000, 180 * size_t(1000 * 1000), false, 0x5eed, reuse);
}

}  // namespace zbench
