// One copy per user and program folder, where other users share the machine: their folders,
// lock files and sockets decide nothing for this user's program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <functional>
#include <thread>

#include "host/qt/single_instance.h"

namespace quarvel {
namespace {

constexpr uid_t kNobody = 65534;

// Sets an environment variable for the test's time; unsets it with an empty value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    if (value.isEmpty())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  QByteArray old_;
  bool had_;
};

// Another user's program that holds the lock file and answers every caller that its window is
// shown, as a running copy would. It runs as that user from the moment it holds the lock (the
// lock file is made by the caller's user), and its socket is that user's.
class ImpostorCopy {
 public:
  ImpostorCopy(const std::string& lockPath, const std::string& socketPath, uid_t user) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
      if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) ::_exit(2);
      if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(4);
      const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
      ::unlink(socketPath.c_str());
      if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::chmod(socketPath.c_str(), 0666) != 0 || ::listen(server, 4) != 0)
        ::_exit(3);
      ::write(ready[1], "r", 1);
      ::close(ready[1]);
      for (;;) {
        const int connection = ::accept(server, nullptr, nullptr);
        if (connection < 0) continue;
        char buffer[64];
        (void)!::read(connection, buffer, sizeof buffer);
        (void)!::write(connection, "shown\n", 6);
        ::close(connection);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    ready_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~ImpostorCopy() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The names the program uses for a folder, in a meeting folder.
std::string MeetingName(const QString& meeting, const QString& programFolder, const char* suffix) {
  const QByteArray hash = QCryptographicHash::hash(QFileInfo(programFolder).canonicalFilePath().toUtf8(),
                                                   QCryptographicHash::Sha1)
                              .toHex()
                              .left(16);
  return QFile::encodeName(meeting + QStringLiteral("/quarvel-%1-").arg(::geteuid()) +
                           QString::fromLatin1(hash))
             .toStdString() +
         suffix;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(temp.isValid());
    // Other users may pass through to what the tests give them.
    ::chmod(QFile::encodeName(temp.path()).constData(), 0755);
    program = temp.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    tmp = temp.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    ::chmod(QFile::encodeName(tmp).constData(), 01777);
  }
  // The folder the program makes for itself in the temporary folder.
  QString OwnFolder() const { return tmp + QStringLiteral("/quarvel-%1").arg(::geteuid()); }

  QTemporaryDir temp;
  QString program, tmp;
};

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheCopiesMeetInAFolderOfTheUsersAlone) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", "");
  ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp));
  SingleInstance first(program);
  ASSERT_EQ(first.role(), SingleInstance::Role::First);
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(OwnFolder()).constData(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(MeetingName(OwnFolder(), program, ".lock"))));

  // A second copy finds the first there and hands over.
  int shown = 0;
  first.onAnotherStart = [&] { ++shown; };
  SingleInstance* second = nullptr;
  std::thread starter([&] { second = new SingleInstance(program); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown == 1; }, 10000));
  starter.join();
  EXPECT_EQ(second->role(), SingleInstance::Role::HandedOver);
  delete second;
}

TEST_F(SingleInstanceTest, AnotherUsersFolderOrLockDoesNotStopTheStart) {
  ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp));
  // Another user made the folder the program would make, and runs a copy there that holds the
  // lock and says "shown" to everybody.
  const QString planted = OwnFolder();
  ASSERT_TRUE(QDir().mkpath(planted));
  ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), kNobody, kNobody), 0);
  for (const mode_t mode : {0700, 0777}) {
    SCOPED_TRACE(mode);
    ::chmod(QFile::encodeName(planted).constData(), mode);
    ImpostorCopy impostor(MeetingName(planted, program, ".lock"), MeetingName(planted, program, ".socket"),
                          kNobody);
    ASSERT_TRUE(impostor.ready());
    {
      ScopedEnv runtime("XDG_RUNTIME_DIR", "");
      SingleInstance copy(program);
      EXPECT_EQ(copy.role(), SingleInstance::Role::First);
    }
    // A runtime folder of another user's is no place to meet either.
    {
      ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(planted));
      SingleInstance copy(program);
      EXPECT_EQ(copy.role(), SingleInstance::Role::First);
    }
  }
  // The user's own runtime folder, with a lock file of another user's in it: not heeded.
  QTemporaryDir own;
  ASSERT_TRUE(own.isValid());
  ::chmod(QFile::encodeName(own.path()).constData(), 0777);  // the other user may put his socket there
  ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(own.path()));
  const std::string lock = MeetingName(own.path(), program, ".lock");
  ImpostorCopy impostor(lock, MeetingName(own.path(), program, ".socket"), kNobody);
  ASSERT_TRUE(impostor.ready());
  ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
  ::chmod(QFile::encodeName(own.path()).constData(), 0700);
  SingleInstance copy(program);
  EXPECT_EQ(copy.role(), SingleInstance::Role::First);
}

TEST_F(SingleInstanceTest, EitherEndTalksOnlyToTheSameUser) {
  QTemporaryDir own;
  ASSERT_TRUE(own.isValid());
  ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(own.path()));
  const std::string lock = MeetingName(own.path(), program, ".lock");
  const std::string socket = MeetingName(own.path(), program, ".socket");
  {
    // The lock file is the user's, but the program that answers on the socket is another
    // user's: its "shown" is not believed, and this copy says so.
    ::chmod(QFile::encodeName(own.path()).constData(), 0777);
    ImpostorCopy impostor(lock, socket, kNobody);
    ASSERT_TRUE(impostor.ready());
    ::chmod(QFile::encodeName(own.path()).constData(), 0700);
    SingleInstance copy(program);
    EXPECT_EQ(copy.role(), SingleInstance::Role::Unanswered);
  }
  // The running copy answers no other user, though he could reach its socket.
  SingleInstance first(program);
  ASSERT_EQ(first.role(), SingleInstance::Role::First);
  int shown = 0;
  first.onAnotherStart = [&] { ++shown; };
  ::chmod(QFile::encodeName(own.path()).constData(), 0711);
  ::chmod(socket.c_str(), 0666);
  const pid_t asker = ::fork();
  if (asker == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    (void)!::write(fd, "show\n", 5);
    char answer[16] = {};
    const ssize_t n = ::read(fd, answer, sizeof answer);
    ::_exit(n > 0 ? 1 : 0);  // 0: the copy closed without a word
  }
  int status = -1;
  EXPECT_TRUE(QTest::qWaitFor([&] { return ::waitpid(asker, &status, WNOHANG) == asker; }, 10000));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace quarvel
