// Files through handles: opening (CreateFileW), reading, writing, seeking, truncating, what a
// handle knows of its file, flushing and closing.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "platform/posix_text.h"

using namespace zplat::posix;

namespace {

// Every handle this file gives out points to one of these, made with new in CreateFileW and
// deleted by CloseHandle, which also closes `fd`.
struct FileHandle {
  int fd;
  // Set from FILE_FLAG_WRITE_THROUGH. WriteFile then tells the fault model each write is on disk,
  // whether or not O_DSYNC was used.
  bool writeThrough = false;
  // What the open learned of the file, for the first question about it: an open is nearly
  // always followed by one, and the file cannot have changed through this handle yet.
  bool statFresh = false;
  // Valid only while statFresh is set.
  struct stat st {};
};

// Hands out the stat taken at open once, then clears the flag so later questions go to fstat. For
// example, open then GetFileSizeEx uses the cached size, and a second GetFileSizeEx calls fstat.
// WriteFile and SetEndOfFile clear the flag too, because they change the size.
int StatOf(HANDLE file, struct stat* st) {
  auto* h = static_cast<FileHandle*>(file);
  if (h->statFresh) {
    h->statFresh = false;
    *st = h->st;
    return 0;
  }
  return fstat(h->fd, st);
}

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, void*, DWORD disposition, DWORD attributes, HANDLE) {
  // Only opens that may write or create count toward a test's crash counter. Opening an existing
  // file to read does not.
  if ((access & GENERIC_WRITE) || disposition != OPEN_EXISTING) CallPoint();
  if (disposition == OPEN_EXISTING && (access & (GENERIC_READ | GENERIC_WRITE))) {
    // A file that exists as spelled, opened to read or write: the open itself is the lookup.
    // Anything else (a name spelled in another case, a folder, a refusal) goes the long way,
    // which gives each its own answer.
    const std::string spelled = ToNativeSpelling(path);
    // An empty spelling, or one ending in a slash, skips the fast path.
    if (!spelled.empty() && spelled.back() != '/') {
      const bool through = (attributes & FILE_FLAG_WRITE_THROUGH) != 0;
      // Read and write together give O_RDWR, write alone gives O_WRONLY, and anything else gives
      // O_RDONLY. O_DSYNC is added only while real flushes matter.
      const int flags = O_CLOEXEC | ((access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY) |
                        (through && !DurabilityModelled() ? O_DSYNC : 0);
      const int fd = open(spelled.c_str(), flags);
      if (fd >= 0) {
        auto* h = new FileHandle{fd};
        h->writeThrough = through;
        // Only a regular file that the access allows stays open here. A folder, or a read-only
        // file opened for writing, is closed again and takes the slow path, which sets its
        // specific error.
        if (fstat(fd, &h->st) == 0 && S_ISREG(h->st.st_mode) &&
            !((access & GENERIC_WRITE) && IsReadOnlyMode(h->st.st_mode))) {
          h->statFresh = true;
          return h;
        }
        close(fd);
        delete h;
      }
    }
  }
  struct stat st;
  bool known = false;
  // Resolve matches letter case and hands back the entry's stat when it exists as spelled, which
  // saves the second stat.
  std::string p = Resolve(path, &st, &known);
  bool exists = known || stat(p.c_str(), &st) == 0;
  // Access 0 with OPEN_EXISTING asks only about the file, so an O_PATH descriptor is enough. A
  // folder is opened only with FILE_FLAG_BACKUP_SEMANTICS.
  if (exists && access == 0 && disposition == OPEN_EXISTING &&
      (!S_ISDIR(st.st_mode) || (attributes & FILE_FLAG_BACKUP_SEMANTICS))) {
    int fd = open(p.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
      FailErrno();
      return INVALID_HANDLE_VALUE;
    }
    return new FileHandle{fd};
  }
  if (exists && S_ISDIR(st.st_mode)) {
    Fail(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Windows refuses to write a read-only file to every user; root here would not be refused.
  if (exists && (access & GENERIC_WRITE) && IsReadOnlyMode(st.st_mode)) {
    Fail(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
    flags |= O_RDWR;
  else if (access & GENERIC_WRITE)
    flags |= O_WRONLY;
  else
    flags |= O_RDONLY;
  // OPEN_EXISTING adds no flag, so a missing file fails in open with ENOENT.
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: break;
  }
  const bool creates = !exists && (flags & O_CREAT);
  std::unique_lock<std::mutex> change(g_changeMutex, std::defer_lock);
  bool current = false;
  // The change lock is held from the listing check through ListingFollows, so another thread's
  // change cannot fall between them. The new name keeps its given spelling in a resolved folder.
  if (creates) {
    change.lock();
    p = ResolveNew(path);
    current = ListingCurrent(ParentOf(p));
  }
  // Where durability is modelled, a write-through handle's writes count as on disk instead.
  if ((attributes & FILE_FLAG_WRITE_THROUGH) && !DurabilityModelled()) flags |= O_DSYNC;
  // An existing file cut to nothing: what a power cut leaves of it is taken first.
  const bool cuts = exists && (flags & O_TRUNC) && DurabilityModelled();
  // When the file will be cut, O_TRUNC is left out so BeforeChange can read the old bytes first.
  // For example, a 10 KB file opened CREATE_ALWAYS with a power cut armed keeps 10 KB as its
  // durable content, then is cut to 0; a crash before a flush puts the 10 KB back.
  int fd = open(p.c_str(), cuts ? flags & ~O_TRUNC : flags, 0666);
  // Adds the new name to the cached listing only if that listing was current before the open.
  if (fd >= 0 && creates) ListingFollows(ParentOf(p), current, "", LastOf(p));
  if (fd < 0) {
    FailErrno();
    // CREATE_NEW on an existing name leaves ERROR_FILE_EXISTS as the last error.
    if (errno == EEXIST) t_lastError = ERROR_FILE_EXISTS;
    return INVALID_HANDLE_VALUE;
  }
  // A new file is recorded with empty durable content, so a power cut leaves it empty.
  if (creates || cuts) BeforeChange(fd, creates);
  if (cuts && ftruncate(fd, 0) != 0) {
    FailErrno();
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  auto* h = new FileHandle{fd};
  h->writeThrough = (attributes & FILE_FLAG_WRITE_THROUGH) != 0;
  // For a write-through handle, the new or emptied state already counts as on disk, so the record
  // is dropped.
  if (h->writeThrough) {
    if (creates || cuts) AfterFlush(fd);
  }
  return h;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void*) {
  if (read) *read = 0;
  if (!file || file == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  int fd = static_cast<FileHandle*>(file)->fd;
  // The result is less than toRead once a test's read budget runs out.
  const size_t allowed = ReadableBeforeFault(toRead);
  size_t done = 0;
  while (done < allowed) {
    ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, allowed - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Reading a folder reports access denied; any other failure reports a read fault.
      t_lastError = errno == EISDIR ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT;
      if (read) *read = DWORD(done);
      return FALSE;
    }
    // End of file stops the loop short without an error.
    if (n == 0) break;
    done += size_t(n);
  }
  if (read) *read = DWORD(done);
  // A fault is reported only when the budget cut the request and every allowed byte came. With a
  // budget of 100 and toRead 300, 100 bytes are read and the call fails with ERROR_READ_FAULT. If
  // the file held only 50 bytes, done is 50 and the call succeeds.
  if (allowed < toRead && done == allowed) return Fail(ERROR_READ_FAULT);
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void*) {
  if (written) *written = 0;
  if (!file || file == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  // The call point comes before any change, so a crash here leaves the file as it was.
  CallPoint();
  static_cast<FileHandle*>(file)->statFresh = false;  // what the open learned is past
  int fd = static_cast<FileHandle*>(file)->fd;
  BeforeChange(fd);
  // With 1000 bytes of budget left and toWrite 4096, 1000 bytes are written, *written is 1000, and
  // the call fails with ERROR_DISK_FULL. Every later write then writes 0 bytes.
  const size_t allowed = WritableBeforeFault(toWrite);
  size_t done = 0;
  while (done < allowed) {
    ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, allowed - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written) *written = DWORD(done);
      return FailErrno();
    }
    done += size_t(n);
  }
  if (written) *written = DWORD(done);
  // The bytes written, even a partial count, count as on disk for a write-through handle.
  if (static_cast<FileHandle*>(file)->writeThrough) AfterFlush(fd);
  if (done < toWrite) return Fail(ERROR_DISK_FULL);
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPos, DWORD method) {
  if (!file || file == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  // Any method other than FILE_BEGIN or FILE_CURRENT seeks from the end.
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  off_t r = lseek(static_cast<FileHandle*>(file)->fd, off_t(distance.QuadPart), whence);
  if (r < 0) return FailErrno();
  if (newPos) newPos->QuadPart = r;
  return TRUE;
}

BOOL SetEndOfFile(HANDLE file) {
  if (!file || file == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  CallPoint();
  static_cast<FileHandle*>(file)->statFresh = false;
  int fd = static_cast<FileHandle*>(file)->fd;
  BeforeChange(fd);
  off_t pos = lseek(fd, 0, SEEK_CUR);
  // ftruncate at the current position either cuts the file or extends it with zeros.
  if (pos < 0 || ftruncate(fd, pos) != 0) return FailErrno();
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  if (!file || file == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  struct stat st;
  if (StatOf(file, &st) != 0) return FailErrno();
  size->QuadPart = st.st_size;
  return TRUE;
}

BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS type, void* info, DWORD size) {
  if (!file || file == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  if (type == FileNameInfo) {
    if (size < sizeof(FILE_NAME_INFO)) return Fail(ERROR_INVALID_PARAMETER);
    // The kernel's own name of the open file, as Windows gives the name the handle reached.
    char fdPath[40], real[4096];
    snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", static_cast<FileHandle*>(file)->fd);
    // readlink adds no terminator. A result that fills the buffer may be cut short, so it is
    // refused.
    const ssize_t n = readlink(fdPath, real, sizeof real);
    if (n <= 0 || size_t(n) >= sizeof real) return FailErrno();
    std::u16string name = zplat::Utf8ToUtf16Path(std::string(real, size_t(n)));
    for (char16_t& c : name)
      if (c == u'/') c = u'\\';
    auto* out = static_cast<FILE_NAME_INFO*>(info);
    // The length is set before the size check, so a caller that gets ERROR_MORE_DATA learns the
    // size it needs. No terminator is copied.
    out->FileNameLength = DWORD(name.size() * sizeof(WCHAR));
    if (offsetof(FILE_NAME_INFO, FileName) + out->FileNameLength > size) return Fail(ERROR_MORE_DATA);
    memcpy(out->FileName, name.data(), out->FileNameLength);
    return TRUE;
  }
  struct stat st;
  if (type == FileIdInfo) {
    if (size < sizeof(PlatformFileIdInfo)) return Fail(ERROR_INVALID_PARAMETER);
    if (StatOf(file, &st) != 0) return FailErrno();
    auto* out = static_cast<PlatformFileIdInfo*>(info);
    memset(out, 0, sizeof *out);
    // The device number identifies the volume, and the inode fills the first eight bytes of the
    // zeroed fileId.
    out->volumeSerial = uint64_t(st.st_dev);
    const uint64_t ino = uint64_t(st.st_ino);
    memcpy(out->fileId, &ino, sizeof ino);
    return TRUE;
  }
  if (type != FileStandardInfo || size < sizeof(FILE_STANDARD_INFO)) return Fail(ERROR_INVALID_PARAMETER);
  if (StatOf(file, &st) != 0) return FailErrno();
  FILE_STANDARD_INFO* out = static_cast<FILE_STANDARD_INFO*>(info);
  memset(out, 0, sizeof *out);
  // st_blocks counts 512-byte units.
  out->AllocationSize.QuadPart = LONGLONG(st.st_blocks) * 512;
  out->EndOfFile.QuadPart = LONGLONG(st.st_size);
  out->NumberOfLinks = DWORD(st.st_nlink);
  out->Directory = S_ISDIR(st.st_mode) ? 1 : 0;
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  if (!file || file == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  struct stat st;
  if (StatOf(file, &st) != 0) return FailErrno();
  memset(info, 0, sizeof *info);
  info->dwFileAttributes = AttributesOf("", st);
  const uint64_t dev = uint64_t(st.st_dev);
  // The two halves of the 64-bit device number are folded into 32 bits by xor. For example,
  // 0x0000000100000803 becomes 0x00000802.
  info->dwVolumeSerialNumber = DWORD(dev ^ (dev >> 32));
  info->nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
  info->nFileSizeLow = DWORD(st.st_size);
  info->nNumberOfLinks = DWORD(st.st_nlink);
  info->nFileIndexHigh = DWORD(uint64_t(st.st_ino) >> 32);
  info->nFileIndexLow = DWORD(st.st_ino);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  if (!file || file == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  CallPoint();
  const int fd = static_cast<FileHandle*>(file)->fd;
  // The power-cut record is dropped before the real sync. While durability is modelled, no fsync
  // runs at all.
  AfterFlush(fd);
  // fsync fails with EINVAL on files that cannot be synced, and that counts as success.
  if (!DurabilityModelled() && fsync(fd) != 0 && errno != EINVAL) return FailErrno();
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return Fail(ERROR_INVALID_HANDLE);
  auto* h = static_cast<FileHandle*>(handle);
  // The handle is freed even when close fails. A power-cut record survives the close because it
  // holds a descriptor of its own.
  int r = close(h->fd);
  delete h;
  return r == 0 ? TRUE : FailErrno();
}
