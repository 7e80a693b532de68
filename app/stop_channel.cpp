/*
 * Carries a stop request from a second process to the running one. Both sides work out the socket
 * path with StopChannelPath, so they meet only when they see the same environment and user. Listen
 * first probes for a living server, then takes over the path; OnConnection answers each line with
 * the result of the stop callback. SendStopRequest is the other end and blocks until an answer or
 * a timeout.
 */
#include "app/stop_channel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace quillo {
namespace {

// A folder that is ours alone: made 0700 when missing, refused when it is
// someone else's or others may write into it.
bool PrivateFolder(const QString& path) {
  const QByteArray p = QFile::encodeName(path);
  // An existing folder is not a failure here; it still has to pass the checks below.
  if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
  // lstat looks at the path itself, so a symbolic link is refused even when it points to a proper
  // folder.
  struct stat st {};
  if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  // Any permission for group or others refuses the folder: 0750 & 0077 leaves 0050.
  return (st.st_mode & 0077) == 0;
}

// Limits each single wait, not the whole exchange.
constexpr int kAnswerWaitMs = 5000;

}  // namespace

QString StopChannelPath() {
  // For user 1000 this gives "quillo/stop" under the runtime folder, or "quillo-1000/stop" under
  // the temporary one.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  QString base = !runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir()
                     ? QString::fromLocal8Bit(runtime) + QStringLiteral("/quillo")
                     : QDir::tempPath() + QStringLiteral("/quillo-%1").arg(::getuid());
  if (!PrivateFolder(base)) return {};
  return base + QStringLiteral("/stop");
}

StopChannel::StopChannel(std::function<bool()> stop, QObject* parent)
    : QObject(parent), stop_(std::move(stop)) {}

StopChannel::~StopChannel() {
  if (server_) server_->close();  // removes the socket file
}

bool StopChannel::Listen(QString* error) {
  const QString path = StopChannelPath();
  if (path.isEmpty()) {
    if (error) *error = QStringLiteral("no private folder for the stop channel");
    return false;
  }
  {
    // A program that answers keeps the channel; a socket nobody answers on
    // is left from a program that was killed and is replaced.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(300)) {
      if (error) *error = QStringLiteral("another running program listens on %1").arg(path);
      return false;
    }
  }
  // Must follow the probe, since it deletes the socket file even if a living server uses it; a
  // leftover file would make listen fail.
  QLocalServer::removeServer(path);
  server_ = new QLocalServer(this);
  // Takes effect only when set before listen.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    if (error) *error = server_->errorString();
    return false;
  }
  ::chmod(QFile::encodeName(path).constData(), 0600);
  connect(server_, &QLocalServer::newConnection, this, &StopChannel::OnConnection);
  return true;
}

void StopChannel::OnConnection() {
  // One signal can stand for several waiting clients, so the queue is emptied.
  while (QLocalSocket* client = server_->nextPendingConnection()) {
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QLocalSocket::readyRead, this, [this, client] {
      // An incomplete line stays in the buffer until more data raises readyRead again.
      while (client->canReadLine()) {
        const QByteArray line = client->readLine(64).trimmed();
        if (line != "stop") {
          client->write("unknown\n");
          continue;
        }
        const bool stopped = stop_ && stop_();
        client->write(stopped ? "stopped\n" : "idle\n");
        client->flush();
      }
      // A client that sends a long line without an end is not served.
      if (client->bytesAvailable() > 64) client->abort();
    });
  }
}

int SendStopRequest() {
  const QString path = StopChannelPath();
  QLocalSocket socket;
  if (!path.isEmpty()) socket.connectToServer(path);
  if (path.isEmpty() || !socket.waitForConnected(kAnswerWaitMs)) {
    std::fputs("quillo: 没有正在运行的 Quillo 程序。\n", stderr);
    return 2;
  }
  socket.write("stop\n");
  socket.flush();
  QByteArray answer;
  // The answer may arrive in pieces; the loop ends at the newline, on a timeout or when the
  // connection drops.
  while (!answer.contains('\n') && socket.waitForReadyRead(kAnswerWaitMs))
    answer += socket.readAll();
  answer = answer.trimmed();
  if (answer == "stopped") {
    std::fputs("quillo: 录像已停止。\n", stdout);
    return 0;
  }
  if (answer == "idle") {
    std::fputs("quillo: 现在没有正在进行的录像。\n", stdout);
    return 1;
  }
  std::fputs("quillo: 正在运行的 Quillo 程序没有应答。\n", stderr);
  return 2;
}

}  // namespace quillo
