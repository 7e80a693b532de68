// A one-file HTTP server for tests: serves fixed answers by path on
// 127.0.0.1 and records the request lines it got. Runs on the UI thread's
// event loop (the test waits with QTest::qWait).
#pragma once

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace webtest {

struct Answer {
  QByteArray contentType;  // empty: no Content-Type header
  QByteArray body;
  int status = 200;  // 0: never answer
};

class PageServer : public QObject {
 public:
  PageServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        s->setParent(this);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { Serve(s); });
      }
    });
  }
  bool IsListening() const { return server_.isListening(); }
  QString Address(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  void Set(const QString& path, Answer a) { answers_[path] = std::move(a); }
  QStringList requests;  // the request targets, path and query

 private:
  void Serve(QTcpSocket* s) {
    QByteArray& buf = pending_[s];
    buf += s->readAll();
    if (!buf.contains("\r\n\r\n")) return;
    const QByteArray target = buf.split(' ').value(1);
    requests << QString::fromLatin1(target);
    const QString path = QUrl(QString::fromLatin1(target)).path();
    const Answer a = answers_.value(path, Answer{"text/html", "<html><body>nothing</body></html>", 404});
    if (a.status == 0) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\n";
    if (!a.contentType.isEmpty()) head += "Content-Type: " + a.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n";
    s->write(head + a.body);
    s->disconnectFromHost();
    pending_.remove(s);
  }
  QTcpServer server_;
  QMap<QString, Answer> answers_;
  QMap<QTcpSocket*, QByteArray> pending_;
};

}  // namespace webtest
