#pragma once
// The file operations of HostServices on a POSIX file system, shared by the desktop host and
// the test host.
#include <sys/stat.h>

#include <optional>
#include <string>

#include "host/host_services.h"

namespace quarvel::posix {

// Reads a regular file; anything else (a FIFO, a device, a folder) is not read.
std::optional<Bytes> ReadFileBytes(const Text& path);
std::optional<Bytes> ReadNativeFile(const std::string& native);
// Writes the file the way the Windows profile functions do: into the file that is there. A
// symbolic link of the user's (or root's) is written through to its target, another user's link
// is not, nor is anything but a regular file written; a file that may not be written, or that has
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
// names no link. A link that points nowhere gives the path it points to. Nothing when a link on
// the way belongs to another user than this one or root.
std::optional<std::string> FollowLinks(const std::string& native);

// Whether the group is the user's private one: the user's own group, of the user's name, with no
// other member (what Debian gives each user).
bool IsPrivateGroup(gid_t gid);
// Whether no other user may change the file or folder: it belongs to this user or root, others
// may not write it, and its group may only when that is the user's private group. stat() follows
// links: the check is of what is at the end.
bool OnlyUserMayChange(const struct stat& st);
bool OnlyUserMayChange(const std::string& native);

}  // namespace quarvel::posix
