#include "engine/file_claims.h"

#include <algorithm>

#include "engine/batch_job.h"
#include "engine/collect.h"

CString PathKey(const CString& path) {
  CString key;
  key.Str().reserve(path.Str().size());
  for (WCHAR c : path.Str()) {
    if (c == WCHAR('/')) c = WCHAR('\\');
    if (c == WCHAR('\\') && !key.Str().empty() && key.Str().back() == WCHAR('\\')) continue;
    key.Str().push_back(c >= WCHAR('A') && c <= WCHAR('Z') ? WCHAR(c + 32) : c);
  }
  if (!key.Str().empty() && key.Str().back() == WCHAR('\\')) key.Str().pop_back();
  return key;
}

uint64_t KeyHash(const CString& key) {
  uint64_t h = 1469598103934665603ull;
  for (WCHAR c : key.Str()) h = (h ^ uint64_t(c)) * 1099511628211ull;
  return h | 1;  // never 0, which stands for "not known"
}

namespace {

// `key` is `prefix` or lies below it.
bool Below(const CString& key, const CString& prefix) {
  const size_t n = prefix.Str().size();
  return key.Str().size() >= n && key.Str().compare(0, n, prefix.Str()) == 0 &&
         (key.Str().size() == n || key.Str()[n] == WCHAR('\\'));
}

// Equal identities alone prove nothing (cloned disks repeat them, ReFS and network drives too):
// two entries are one file when both are among its several names, or one is a link that the
// platform resolves to the other's own name.
bool ProvablyOne(const Names& a, const Names& b) {
  if (a.several && b.several) return true;
  if (a.link || b.link) return !a.resolved || !b.resolved || a.resolved == b.resolved;
  return false;
}

}  // namespace

bool HandleName(HANDLE handle, CString& name) {
  union {
    FILE_NAME_INFO info;
    BYTE bytes[sizeof(FILE_NAME_INFO) + 1024];
  } small;
  if (GetFileInformationByHandleEx(handle, FileNameInfo, &small, sizeof small)) {
    name = CString(small.info.FileName, int(small.info.FileNameLength / sizeof(WCHAR)));
    return true;
  }
  if (GetLastError() != ERROR_MORE_DATA) return false;
  std::vector<DWORD> big((sizeof(FILE_NAME_INFO) + small.info.FileNameLength) / sizeof(DWORD) + 1);
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(big.data());
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, DWORD(big.size() * sizeof(DWORD)))) return false;
  name = CString(info->FileName, int(info->FileNameLength / sizeof(WCHAR)));
  return true;
}

CFileClaims::CFileClaims(int count, const std::vector<CListedFile>* files)
    : m_state(size_t(count), 0), m_ids(size_t(count)), m_names(size_t(count)), m_files(files) {}

void CFileClaims::SetRoot(const CString& root) {
  CString folder = root;
  if (!IsDirectory(folder)) {
    int cut = std::max(folder.ReverseFind(WCHAR('\\')), folder.ReverseFind(WCHAR('/')));
    if (cut < 0) return;
    folder = folder.Left(cut + 1);
  }
  HANDLE h = CreateFileW(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  CString name;
  m_rootKnown = HandleName(h, name);
  CloseHandle(h);
  m_rootKey = PathKey(folder);
  m_rootNameKey = PathKey(name);
}

bool CFileClaims::NamedAsListed(const CString& opened, const CString& handleName, bool& same) const {
  if (!m_rootKnown) return false;
  const CString key = PathKey(opened);
  if (!Below(key, m_rootKey)) return false;
  const CString expected = m_rootNameKey + key.Mid(m_rootKey.GetLength());
  same = expected == PathKey(handleName);
  return true;
}

int CFileClaims::ListedAt(const CString& handleName) {
  if (!m_rootKnown || !m_files) return -1;
  const CString key = PathKey(handleName);
  if (!Below(key, m_rootNameKey)) return -1;
  // Built once a link is met: a tree without links never pays for it.
  std::call_once(m_byNameOnce, [&] {
    for (size_t i = 0; i < m_files->size(); ++i) m_byName.emplace(PathKey((*m_files)[i].m_strPath), int(i));
  });
  auto it = m_byName.find(m_rootKey + key.Mid(m_rootNameKey.GetLength()));
  return it == m_byName.end() ? -1 : it->second;
}

bool CFileClaims::Claim(int index, const FileIdentity* id, Names names) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (index < 0 || size_t(index) >= m_state.size()) return true;
  if (m_state[size_t(index)] == 0) {
    m_state[size_t(index)] = id ? 2 : 1;
    if (id) {
      m_ids[size_t(index)] = *id;
      m_names[size_t(index)] = names;
    }
    const int before = m_prefix;
    while (size_t(m_prefix) < m_state.size() && m_state[size_t(m_prefix)] != 0) {
      if (m_state[size_t(m_prefix)] == 2)
        m_first.emplace(m_ids[size_t(m_prefix)], Entry{m_prefix, m_names[size_t(m_prefix)]});
      ++m_prefix;
    }
    // A wake-up nobody waits for still costs a round trip to the server under Wine.
    if (m_prefix != before && m_waiting > 0) m_ready.notify_all();
  }
  if (!id) return true;
  // A run asked to stop may leave earlier files unclaimed: this one is then not started.
  ++m_waiting;
  while (!m_ready.wait_for(lock, std::chrono::milliseconds(50), [&] { return m_prefix > index; })) {
    if (BatchStopRequested()) {
      --m_waiting;
      return false;
    }
  }
  --m_waiting;
  lock.unlock();
  // A file swapped just now has a new identity; it is known once the swap is done.
  std::lock_guard<std::mutex> swap(m_swap);
  std::lock_guard<std::mutex> again(m_mutex);
  auto range = m_first.equal_range(*id);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.index < index && ProvablyOne(it->second.names, names)) return false;
  return true;
}

void CFileClaims::Also(int index, const FileIdentity& id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_first.emplace(id, Entry{index, m_names[size_t(index)]});
}
