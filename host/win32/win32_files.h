#pragma once
// The file operations of HostServices on Windows, with GBK paths, shared by the Win32 host and
// the test host built for Windows.
#include <functional>
#include <optional>
#include <string>

#include "host/text.h"

namespace quarvel::win32 {

std::optional<Bytes> ReadFileBytes(const Text& path);
// Writes a temporary file beside the target and moves it over the target, so a failed write
// never leaves a half-written file behind.
bool WriteFileBytes(const Text& path, const Bytes& bytes);
bool FileExists(const Text& path);
bool RemoveFile(const Text& path);
bool MakeDirectory(const Text& path);

// The folder the program keeps its files in: its own folder when this user may write there and
// GBK can name it; otherwise userFolder (made when missing), where config.ini and
// PelloretBox.ini start as byte copies of those beside the program. userFolder is asked only
// then. Folders without a trailing backslash.
Text ChooseRunDirectory(const std::wstring& programFolder, const std::function<std::wstring()>& userFolder);

// A path the C++ library gave (UTF-8, either slash) as a program path (GBK, backslashes).
Text FromNativePath(const std::string& utf8Path, bool* ok = nullptr);

}  // namespace quarvel::win32
