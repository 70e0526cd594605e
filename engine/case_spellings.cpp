/*
 * Replaces a find in a line under its written, lowered and uppered spellings, one pass each; each
 * pass splits the line's own text around its hits and searches no replacement text inserted
 * earlier.
 */
#include "engine/case_spellings.h"

#include <utility>
#include <vector>

namespace {

CString Lowered(const CString& s) {
  CString out(s);
  out.MakeLower();
  return out;
}

CString Uppered(const CString& s) {
  CString out(s);
  out.MakeUpper();
  return out;
}

}  // namespace

void ReplaceVariants(CString& s, const CString& find, const CString& with, bool caseSensitive) {
  // With an empty find the piece search would match at every position without moving on, so it
  // goes to the string's own Replace.
  if (caseSensitive || find.IsEmpty()) {
    s.Replace(find, with);
    return;
  }
  const CString::Buffer forms[3] = {find.Str(), Lowered(find).Str(), Uppered(find).Str()};
  const CString::Buffer& w = with.Str();
  // The line as pieces: the line's own text, and the replacement text put in so far.
  struct Piece {
    CString::Buffer text;
    bool inserted;
  };
  std::vector<Piece> pieces{{s.Str(), false}};
  bool any = false;
  for (int k = 0; k < 3; ++k) {
    const CString::Buffer& f = forms[k];
    // A form equal to an earlier one is skipped: find "old" lowers to itself, so only "old" and
    // "OLD" are searched.
    if ((k > 0 && f == forms[0]) || (k > 1 && f == forms[1])) continue;  // already replaced
    std::vector<Piece> next;
    for (Piece& piece : pieces) {
      // Inserted pieces are never searched: find "Ab" replaced by "ab" leaves that "ab" alone in
      // the lowered pass.
      size_t at = piece.inserted ? CString::Buffer::npos : piece.text.find(f);
      if (at == CString::Buffer::npos) {
        next.push_back(std::move(piece));
        continue;
      }
      any = true;
      size_t from = 0;
      for (; at != CString::Buffer::npos; at = piece.text.find(f, from)) {
        if (at > from) next.push_back({piece.text.substr(from, at - from), false});
        next.push_back({w, true});
        from = at + f.size();
      }
      if (from < piece.text.size()) next.push_back({piece.text.substr(from), false});
    }
    pieces.swap(next);
  }
  // With no hit the line is left as it was, without being rebuilt.
  if (!any) return;
  CString::Buffer out;
  for (const Piece& piece : pieces) out += piece.text;
  s = CString(std::move(out));
}
