// Registry, processes, the shell, shortcut files and autostart of Win32Host.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "host/win32/gbk936.h"
#include "host/win32/win32_host.h"
#include "host/win32/win32_ole.h"

namespace quarvel::win32 {
namespace {

// Name of the machine-wide Run key that CancelAutorun opens under HKEY_LOCAL_MACHINE, once per
// registry view, to delete a value named for the entry.
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Size in characters, terminator included, of the buffer that ShortcutTarget hands to
// GetArguments.
constexpr int kMaxArguments = 1024;

// Releases a COM interface when it goes out of scope.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_) p_->Release();
  }
  // Copying is deleted so that each held reference is released exactly once, by one destructor.
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  // Gives the address of the held pointer to a call that fills it. Any pointer already held is not
  // released first, so use this only on an empty ComRef.
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The name part of a path: after its last backslash or slash.
std::wstring FileName(const std::wstring& path) {
  // Both separators count. For example, "C:\\a/b.lnk" gives "b.lnk", and a path with no separator
  // comes back whole.
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The last backslash splits the path into a key under HKEY_LOCAL_MACHINE and a value name. For
// example, "Software\\X\\Dir" opens "Software\\X" and reads "Dir". Any failure, or a value that is
// not a string, gives defaultValue.
Text Win32Host::ReadRegistryText(const Text& path, const Text& defaultValue) {
  const std::wstring wide = ToWide(path);
  const std::size_t split = wide.find_last_of(L'\\');
  const std::wstring keyPath = split == std::wstring::npos ? L"" : wide.substr(0, split);
  const std::wstring valueName = split == std::wstring::npos ? wide : wide.substr(split + 1);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return defaultValue;
  DWORD type = 0, size = 0;
  // An empty value name is passed as null, which reads the key's default value.
  const wchar_t* name = valueName.empty() ? nullptr : valueName.c_str();
  // The first query has no buffer and only learns the type and the size in bytes.
  LONG status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  std::wstring value;
  if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // One character more than the stored bytes hold, so a value stored without a terminator still
    // gets one. For example, 10 bytes make room for 6 characters.
    value.resize(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    value.resize(wcsnlen(value.c_str(), size / sizeof(wchar_t)));  // stored with or without its end mark
  }
  RegCloseKey(key);
  // Covers a failed second read as well as a type that is not a string.
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return defaultValue;
  if (type == REG_EXPAND_SZ) {
    // The first call returns the needed length, terminator included.
    const DWORD n = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
    std::wstring expanded(n, L'\0');
    // The expansion is kept only when the second call reports that same length. Otherwise the
    // unexpanded text is returned.
    if (n > 0 && ExpandEnvironmentStringsW(value.c_str(), expanded.data(), n) == n) {
      // Drops the terminator that n counts.
      expanded.resize(n - 1);
      value = expanded;
    }
  }
  return FromWide(value);
}

// Returns true once the process is created, whether or not it runs well after that. With wait, the
// call blocks until the program exits; without it, the call waits at most 1000 ms for the program
// to become idle for input.
bool Win32Host::RunProgram(const Text& commandLine, bool wait, ShowMode mode) {
  // The line goes to process creation as it stands: an unquoted program path with blanks is
  // found by the system's own rule. No shell stands in between.
  std::wstring line = ToWide(commandLine);
  if (line.empty()) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  switch (mode) {
    case ShowMode::Hidden:
      startup.wShowWindow = SW_HIDE;
      break;
    case ShowMode::Normal:
      startup.wShowWindow = SW_SHOWNORMAL;
      break;
    case ShowMode::Minimised:
      startup.wShowWindow = SW_SHOWMINIMIZED;
      break;
    case ShowMode::Maximised:
      startup.wShowWindow = SW_SHOWMAXIMIZED;
      break;
    case ShowMode::NormalNoActivate:
      startup.wShowWindow = SW_SHOWNOACTIVATE;
      break;
    case ShowMode::MinimisedNoActivate:
      startup.wShowWindow = SW_SHOWMINNOACTIVE;
      break;
  }
  PROCESS_INFORMATION process{};
  // The command-line buffer must be writable for CreateProcessW, which is why line is a non-const
  // copy.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  if (wait)
    WaitForSingleObject(process.hProcess, INFINITE);
  else
    WaitForInputIdle(process.hProcess, 1000);
  // Closing the handles does not end the started process.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

void Win32Host::ShellOpen(const Text& path) {
  UseOle();  // the shell may hand the path to a COM handler
  ShellExecuteW(nullptr, L"open", ToWide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

Text Win32Host::SpecialFolder(SpecialFolderKind kind) {
  wchar_t path[MAX_PATH] = {};
  // Any kind other than Desktop gives the Startup folder. CSIDL_FLAG_CREATE creates the folder
  // when it is missing.
  const int csidl = kind == SpecialFolderKind::Desktop ? CSIDL_DESKTOPDIRECTORY : CSIDL_STARTUP;
  if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)) ||
      !path[0])
    return "";
  bool ok = false;
  Text folder = FromWide(path, &ok);
  if (!ok) return "";  // a path GBK cannot hold would name another folder
  // The trailing backslash lets callers append a file name directly, as in startup + name +
  // ".lnk".
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

bool Win32Host::CreateShortcut(const Text& linkPath, const Text& target, const Text& description) {
  std::wstring link = ToWide(linkPath);
  if (link.empty()) return false;
  // ".lnk" is added only when the file name has no dot at all. For example, "C:\\x\\Tool" becomes
  // "Tool.lnk", but "Tool.v2" is saved as it stands.
  if (FileName(link).find(L'.') == std::wstring::npos) link += L".lnk";
  ComRef<IShellLinkW> shortcut;
  if (!UseOle() || FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(shortcut.out()))))
    return false;
  // The results of these three setters are not checked; only the result of Save decides the return
  // value.
  shortcut->SetPath(ToWide(target).c_str());
  shortcut->SetDescription(ToWide(description).c_str());
  shortcut->SetShowCmd(SW_SHOWNORMAL);
  ComRef<IPersistFile> file;
  if (FAILED(shortcut->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out())))) return false;
  return SUCCEEDED(file->Save(link.c_str(), TRUE));
}

// Returns the raw target path, then a blank and the arguments when there are any. Any failure to
// create, load or read the path gives an empty text.
Text Win32Host::ShortcutTarget(const Text& linkPath) {
  ComRef<IShellLinkW> shortcut;
  if (!UseOle() || FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(shortcut.out()))))
    return "";
  ComRef<IPersistFile> file;
  if (FAILED(shortcut->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out()))) ||
      FAILED(file->Load(ToWide(linkPath).c_str(), STGM_READ)))
    return "";
  wchar_t target[MAX_PATH] = {};
  wchar_t arguments[kMaxArguments] = {};
  // SLGP_RAWPATH returns the path as stored, without expanding environment strings.
  if (FAILED(shortcut->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH))) return "";
  shortcut->GetArguments(arguments, kMaxArguments);
  std::wstring result = target;
  if (arguments[0]) result += L" " + std::wstring(arguments);
  return FromWide(result);
}

// The target must exist and must not be a directory. The shortcut is named name plus ".lnk", goes
// into the user's Startup folder, and uses name as its description.
bool Win32Host::SetAutorun(const Text& name, const Text& target) {
  const DWORD attributes = GetFileAttributesW(ToWide(target).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  const Text startup = SpecialFolder(SpecialFolderKind::Startup);
  if (startup.empty()) return false;
  return CreateShortcut(startup + name + ".lnk", target, name);
}

// True when anything was removed, that is, the Run value in either view or the Startup shortcut. A
// name that is found nowhere gives false.
bool Win32Host::CancelAutorun(const Text& name) {
  bool removed = false;
  // The machine-wide Run value, in the registry's own view and in the 32-bit one, where a
  // 32-bit installer on 64-bit Windows wrote it.
  for (const REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_32KEY}}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE | view, &key) == ERROR_SUCCESS) {
      if (RegDeleteValueW(key, ToWide(name).c_str()) == ERROR_SUCCESS) removed = true;
      RegCloseKey(key);
    }
  }
  const Text startup = SpecialFolder(SpecialFolderKind::Startup);
  if (!startup.empty() && RemoveFile(startup + name + ".lnk")) removed = true;
  return removed;
}

}  // namespace quarvel::win32
