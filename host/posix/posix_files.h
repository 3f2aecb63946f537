#pragma once
// The file operations of HostServices on a POSIX file system, shared by the desktop host and
// the test host.
#include <optional>
#include <string>

#include "host/host_services.h"

namespace quarvel::posix {

std::optional<Bytes> ReadFileBytes(const Text& path);
// Writes the file the way the Windows profile functions do: into the file that is there. A
// symbolic link is written through to its target; a file that may not be written, or that has
// no write permission bit at all (read-only, even for root), is left alone and the write
// fails. The new bytes go to a temporary file beside the file, with the file's mode and owner,
// which is renamed over it, so a failed write never leaves a half-written file behind; where
// that cannot keep the file as it was (a folder the user may not write, a file with more than
// one name, an owner that cannot be given), the file is rewritten in place.
bool WriteFileBytes(const Text& path, const Bytes& bytes);
bool FileExists(const Text& path);
bool RemoveFile(const Text& path);
bool MakeDirectory(const Text& path);

// The native path with every symbolic link on its last part followed; the path itself when it
// names no link. A link that points nowhere gives the path it points to.
std::string FollowLinks(const std::string& native);

}  // namespace quarvel::posix
