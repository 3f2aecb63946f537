#pragma once
// The file operations of HostServices on Windows, with GBK paths, shared by the Win32 host and
// the test host built for Windows.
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

// A path the C++ library gave (UTF-8, either slash) as a program path (GBK, backslashes).
Text FromNativePath(const std::string& utf8Path, bool* ok = nullptr);

}  // namespace quarvel::win32
