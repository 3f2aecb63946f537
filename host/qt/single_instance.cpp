#include "host/qt/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

namespace quarvel {
namespace {

const std::string kShow = "show\n";
const std::string kSummon = "summon\n";
const std::string kToggle = "toggle\n";
const std::string kShown = "shown\n";
// A request is one short line; anything longer is no request of ours.
constexpr std::size_t kMaxRequest = 64;

// Whether the folder is the user's alone: the user's, and nobody else may enter it.
bool IsPrivateFolder(const QString& folder) {
  struct stat st {};
  return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// A private folder of the user's: the runtime folder when there is one, else one of the user's
// own in the temporary folder, made for it. Empty when neither can be had: a folder of that name
// that is not the user's alone (another user may have put it there) is not used.
QString MeetingFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && IsPrivateFolder(runtime)) return runtime;
  const QString own = QDir::tempPath() + QStringLiteral("/quarvel-%1").arg(::geteuid());
  ::mkdir(QFile::encodeName(own).constData(), 0700);
  return IsPrivateFolder(own) ? own : QString();
}

// Whether the other end of a local connection runs as this user.
bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == ::geteuid();
}

std::optional<sockaddr_un> SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

const std::string& RequestLine(SingleInstance::Request request) {
  switch (request) {
    case SingleInstance::Request::Summon:
      return kSummon;
    case SingleInstance::Request::Toggle:
      return kToggle;
    case SingleInstance::Request::Show:
      break;
  }
  return kShow;
}

// Asks the copy that listens on the socket to show its window (the request line); true once
// it says it has.
bool AskToShow(const std::string& socketPath, const std::string& line) {
  const auto address = SocketAddress(socketPath);
  if (!address) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool shown = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
      PeerIsThisUser(fd) &&
      ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
    // The answer comes once the window has been shown.
    std::string answer;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    pollfd wait{fd, POLLIN, 0};
    while (answer.find('\n') == std::string::npos && answer.size() < kMaxRequest &&
           ::poll(&wait, 1, RemainingMs(deadline)) > 0) {
      char buffer[64];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    shown = answer == kShown;
  }
  ::close(fd);
  return shown;
}

}  // namespace

SingleInstance::SingleInstance(const QString& programFolder, Request request) {
  const QString canonical = QFileInfo(programFolder).canonicalFilePath();
  const QString folder = canonical.isEmpty() ? programFolder : canonical;
  const QString key =
      QStringLiteral("quarvel-%1-%2")
          .arg(::getuid())
          .arg(QString::fromLatin1(
              QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16)));
  const QString meeting = MeetingFolder();
  if (meeting.isEmpty()) {
    // Without a private folder this copy runs unguarded, as without a lock file.
    role_ = Role::First;
    return;
  }
  const std::string base = QFile::encodeName(meeting + QLatin1Char('/') + key).toStdString();
  socketPath_ = base + ".socket";

  // The lock decides who runs. The system lets go of it when its holder ends, however it ends.
  lock_ = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat st {};
  if (lock_ >= 0 && (::fstat(lock_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
    // Not a lock of this user's: nobody else decides whether this copy runs.
    ::close(lock_);
    lock_ = -1;
  }
  if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
    // Without a lock file (a folder that cannot be written) this copy runs unguarded.
    role_ = Role::First;
    Listen();
    return;
  }
  // The running copy may be starting still: it listens a moment after it took the lock.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  do {
    if (AskToShow(socketPath_, RequestLine(request))) {
      role_ = Role::HandedOver;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < deadline);
  role_ = Role::Unanswered;
}

SingleInstance::~SingleInstance() {
  if (server_ >= 0) {
    ::close(server_);
    ::unlink(socketPath_.c_str());
  }
  if (lock_ >= 0) ::close(lock_);
}

void SingleInstance::Listen() {
  const auto address = SocketAddress(socketPath_);
  if (!address) return;
  server_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server_ < 0) return;
  // A socket left by a copy that ended goes: this copy holds the lock now.
  ::unlink(socketPath_.c_str());
  // Only this user may ask: the socket is made private before anybody can connect to it.
  if (::bind(server_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(server_, 4) != 0) {
    ::close(server_);
    server_ = -1;
    return;
  }
  auto* notifier = new QSocketNotifier(server_, QSocketNotifier::Read, &notifiers_);
  QObject::connect(notifier, &QSocketNotifier::activated, &notifiers_, [this] { Accept(); });
}

void SingleInstance::Accept() {
  for (;;) {
    const int connection = ::accept4(server_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) return;
    // Only this user's programs may ask anything of this one.
    if (!PeerIsThisUser(connection)) {
      ::close(connection);
      continue;
    }
    // The request is read as it comes; a caller that says nothing holds up nothing.
    auto request = std::make_shared<std::string>();
    auto* notifier = new QSocketNotifier(connection, QSocketNotifier::Read, &notifiers_);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, connection, request, notifier] {
      char buffer[64];
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
      if (n > 0) request->append(buffer, static_cast<std::size_t>(n));
      if (n > 0 && request->find('\n') == std::string::npos && request->size() < kMaxRequest) return;
      notifier->setEnabled(false);
      notifier->deleteLater();
      Answer(connection, *request);
      ::close(connection);
    });
  }
}

void SingleInstance::Answer(int connection, const std::string& request) {
  if (request == kSummon || request == kToggle) {
    if (onSummon) onSummon(request == kToggle);
  } else if (request == kShow) {
    if (onAnotherStart) onAnotherStart();
  } else {
    return;
  }
  ::send(connection, kShown.data(), kShown.size(), MSG_NOSIGNAL);
}

}  // namespace quarvel
