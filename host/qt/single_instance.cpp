#include "host/qt/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

namespace quarvel {
namespace {

const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";

// A private folder of the user's: the runtime folder when there is one, else the temporary one
// (the names then carry the user's id).
QString MeetingFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime;
  return QDir::tempPath();
}

bool AskToShow(const QString& socketPath) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(500)) return false;
  socket.write(kShow);
  if (!socket.waitForBytesWritten(1000)) return false;
  // The answer comes once the window has been shown.
  QByteArray answer;
  const QDeadlineTimer deadline(3000);
  while (!answer.endsWith('\n') && !deadline.hasExpired() &&
         socket.waitForReadyRead(deadline.remainingTime()))
    answer += socket.readAll();
  return answer == kShown;
}

}  // namespace

SingleInstance::SingleInstance(const QString& programFolder) {
  const QString folder = QFileInfo(programFolder).canonicalFilePath().isEmpty()
                             ? programFolder
                             : QFileInfo(programFolder).canonicalFilePath();
  const QString key =
      QStringLiteral("quarvel-%1-%2")
          .arg(::getuid())
          .arg(QString::fromLatin1(
              QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16)));
  const QString base = MeetingFolder() + QLatin1Char('/') + key;
  const QString socketPath = base + QStringLiteral(".socket");

  // The lock decides who runs; a lock left by a copy that died is taken over.
  lock_ = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
  if (lock_->tryLock(0)) {
    role_ = Role::First;
    QLocalServer::removeServer(socketPath);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(socketPath);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
      while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
          if (!socket->canReadLine()) return;
          if (socket->readLine() == kShow) {
            if (onAnotherStart) onAnotherStart();
            socket->write(kShown);
            socket->flush();
          }
          socket->disconnectFromServer();
        });
      }
    });
    return;
  }
  // The running copy may be starting still: it listens a moment after it took the lock.
  const QDeadlineTimer deadline(5000);
  do {
    if (AskToShow(socketPath)) {
      role_ = Role::HandedOver;
      return;
    }
    QThread::msleep(100);
  } while (!deadline.hasExpired());
  role_ = Role::Unanswered;
}

SingleInstance::~SingleInstance() {
  server_.reset();
  if (lock_ && role_ == Role::First) lock_->unlock();
}

}  // namespace quarvel
