#include "host/win32/win32_files.h"

#include <windows.h>

#include <algorithm>

#include "host/win32/gbk936.h"

namespace quarvel::win32 {
namespace {

// Closes a file handle when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (valid()) CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool Close() {
    const bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

}  // namespace

std::optional<Bytes> ReadFileBytes(const Text& path) {
  FileHandle file(CreateFileW(ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  Bytes bytes;
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  return bytes;
}

bool WriteFileBytes(const Text& path, const Bytes& bytes) {
  const std::wstring target = ToWide(path);
  if (target.empty()) return false;
  const DWORD attributes = GetFileAttributesW(target.c_str());
  // A folder, or a file the user made read-only, is not replaced (Windows' own move would refuse
  // a read-only target; Wine's would not).
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
    return false;
  const std::wstring temp = target + L".tmp-quarvel";
  FileHandle file(
      CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    ok = WriteFile(file.get(), bytes.data() + done, chunk, &n, nullptr) && n > 0;
    done += n;
  }
  ok = ok && FlushFileBuffers(file.get());
  ok = file.Close() && ok;
  ok = ok && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

bool FileExists(const Text& path) {
  return GetFileAttributesW(ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const Text& path) {
  return DeleteFileW(ToWide(path).c_str()) != 0;
}

bool MakeDirectory(const Text& path) {
  return CreateDirectoryW(ToWide(path).c_str(), nullptr) != 0;
}

Text FromNativePath(const std::string& utf8Path, bool* ok) {
  std::wstring wide = Utf8ToWide(utf8Path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return FromWide(wide, ok);
}

}  // namespace quarvel::win32

namespace quarvel::win32 {
namespace {

// Whether this user may make files in the folder: tried, as the system's rights (a folder
// under Program Files, a read-only share or medium) say more than any attribute.
bool CanWriteIn(const std::wstring& folder) {
  const std::wstring probe = folder + L"\\.quarvel-write-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(GetTickCount());
  HANDLE file =
      CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

Text ChooseRunDirectory(const std::wstring& programFolder, const std::function<std::wstring()>& userFolder) {
  bool ownOk = false, ok = false;
  const Text own = FromWide(programFolder, &ownOk);
  if (ownOk && !own.empty() && CanWriteIn(programFolder)) return own;
  // Installed where this user may not write: the settings live in the user's own folder instead
  // of being lost at every start, starting from those that stand beside the program.
  const std::wstring userWide = userFolder();
  const Text user = FromWide(userWide, &ok);
  if (!ok || user.empty()) return own;
  CreateDirectoryW(userWide.c_str(), nullptr);
  for (const char* name : {"config.ini", "PelloretBox.ini"}) {
    const Text copy = user + "\\" + name;
    if (!ownOk || FileExists(copy)) continue;  // a lossy name would name another file
    if (const auto preset = ReadFileBytes(own + "\\" + name)) WriteFileBytes(copy, *preset);
  }
  return user;
}

}  // namespace quarvel::win32
