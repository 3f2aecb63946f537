#include "host/posix/posix_files.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/posix/gbk_convert.h"

namespace quarvel::posix {
namespace {

// The folder part of a native path, with its trailing slash ("" for a bare name).
std::string FolderOf(const std::string& native) {
  const std::size_t slash = native.rfind('/');
  return slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
}

bool WriteAll(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A temporary file beside the target, created exclusively under a name no other copy of the
// program (nor another thread of this one) uses: the process id and a counter are in it.
int CreateTemporary(const std::string& target, std::string& temp) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".quarvel-%ld-%u", static_cast<long>(::getpid()), counter++);
    temp = folder + "." + name + suffix;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Opens a regular file and nothing else: a FIFO or a device would hold the program up, and a
// link put there meanwhile is not followed. Gives -1 for anything but a regular file.
int OpenRegular(const std::string& native, int flags) {
  const int fd = ::open(native.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  // Reads and writes of a regular file never wait anyway; the flag only kept open() from it.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Writes the bytes into the file that is there, keeping its inode, mode and owner. The file is
// emptied only once it is known to be a regular file.
bool RewriteInPlace(const std::string& target, const Bytes& bytes) {
  const int fd = OpenRegular(target, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, 0) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// The user's entry in the user database, or false.
bool UserEntry(uid_t uid, passwd& entry, std::vector<char>& buffer) {
  buffer.assign(16384, '\0');
  passwd* found = nullptr;
  return ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found;
}

enum class Replaced { Done, Failed, NotPossible };

// Writes a temporary file and renames it over the target. existing: the target's status, when
// it exists; the temporary file then takes its mode and owner first.
Replaced ReplaceAtomically(const std::string& target, const Bytes& bytes, const struct stat* existing) {
  std::string temp;
  const int fd = CreateTemporary(target, temp);
  if (fd < 0)
    return errno == EACCES || errno == EROFS || errno == EPERM ? Replaced::NotPossible : Replaced::Failed;
  const auto fail = [&](Replaced why) {
    ::close(fd);
    ::unlink(temp.c_str());
    return why;
  };
  if (existing) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return fail(Replaced::Failed);
    if ((made.st_uid != existing->st_uid || made.st_gid != existing->st_gid) &&
        ::fchown(fd, existing->st_uid, existing->st_gid) != 0)
      return fail(Replaced::NotPossible);  // the replacement would change the file's owner
    if (::fchmod(fd, existing->st_mode & 07777) != 0) return fail(Replaced::NotPossible);
  }
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) return fail(Replaced::Failed);
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    return Replaced::Failed;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return error == EACCES || error == EPERM || error == EBUSY ? Replaced::NotPossible : Replaced::Failed;
  }
  return Replaced::Done;
}

}  // namespace

bool IsPrivateGroup(gid_t gid) {
  passwd user{};
  std::vector<char> userBuffer;
  if (!UserEntry(::geteuid(), user, userBuffer) || user.pw_gid != gid) return false;
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(16384, '\0');
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  if (std::strcmp(entry.gr_name, user.pw_name) != 0) return false;
  for (char** member = entry.gr_mem; member && *member; ++member)
    if (std::strcmp(*member, user.pw_name) != 0) return false;
  return true;
}

bool OnlyUserMayChange(const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return false;
  if (st.st_mode & S_IWOTH) return false;
  return !(st.st_mode & S_IWGRP) || IsPrivateGroup(st.st_gid);
}

bool OnlyUserMayChange(const std::string& native) {
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0 && OnlyUserMayChange(st);
}

std::optional<Bytes> ReadFileBytes(const Text& path) {
  return ReadNativeFile(ToNativePath(path));
}

std::optional<Bytes> ReadNativeFile(const std::string& native) {
  // Links are followed here (the system's own rules for links in shared folders apply), but
  // only a regular file is read.
  const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Bytes bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::optional<std::string> FollowLinks(const std::string& native) {
  std::string path = native;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // Another user's link may point at this user's files: it is not followed.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return std::nullopt;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    path = target.starts_with('/') ? target : FolderOf(path) + target;
  }
  return path;
}

bool WriteFileBytes(const Text& path, const Bytes& bytes) {
  const std::optional<std::string> followed = FollowLinks(ToNativePath(path));
  if (!followed) return false;
  const std::string& target = *followed;
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    // A new file: created with the usual mode for the user's umask.
    return ReplaceAtomically(target, bytes, nullptr) == Replaced::Done;
  }
  if (!S_ISREG(st.st_mode)) return false;
  // Read-only: no write permission bit at all, or none for this user.
  if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) return false;
  // A file with several names stays one file only when it is written in place.
  if (st.st_nlink <= 1) {
    switch (ReplaceAtomically(target, bytes, &st)) {
      case Replaced::Done:
        return true;
      case Replaced::Failed:
        return false;
      case Replaced::NotPossible:
        break;  // a folder the user may not write: the file itself can still be written
    }
  }
  return RewriteInPlace(target, bytes);
}

bool FileExists(const Text& path) {
  struct stat st {};
  return ::stat(ToNativePath(path).c_str(), &st) == 0;
}

bool RemoveFile(const Text& path) {
  return ::unlink(ToNativePath(path).c_str()) == 0;
}

bool MakeDirectory(const Text& path) {
  return ::mkdir(ToNativePath(path).c_str(), 0755) == 0;
}

}  // namespace quarvel::posix
