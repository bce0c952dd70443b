// An HTTP/1.1 server on 127.0.0.1 (plain or TLS) whose answers a test sets per
// path: files with or without a length, error statuses, redirections, and the
// faults a download must survive (a stall, a slow drip, a body cut short).
// It runs on the thread that made it, through that thread's event loop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <memory>

class QTcpServer;
class QTcpSocket;

namespace kytest {

struct HttpRoute {
  enum class Length { Declared, Chunked, UntilClose };
  int status = 200;
  QByteArray body;
  QByteArray location;  // Location header, for redirections
  Length length = Length::Declared;
  qint64 stallAfter = -1;  // sends this many body bytes, then nothing, connection held
  qint64 cutAfter = -1;    // sends this many body bytes of the declared length, then closes
  int dripBytes = 0;       // sends the body in pieces of this size, one per drip interval
  int dripIntervalMs = 5;
  int lastPieceBytes = 0;  // sends the body's last this many bytes on their own, after lastPieceDelayMs
  int lastPieceDelayMs = 100;
  bool endless = false;          // sends the body again and again until the client leaves
  qint64 announcedLength = -1;   // a Content-Length other than the body's (Declared only)
  bool holdLastPiece = false;    // the last lastPieceBytes wait for release(path)

  static HttpRoute file(const QByteArray& body, int status = 200) {
    HttpRoute route;
    route.status = status;
    route.body = body;
    return route;
  }
};

struct HttpRequestRecord {
  QByteArray method;
  QByteArray path;
  QByteArray host;
  QByteArray acceptEncoding;
};

class LoopbackHttpServer : public QObject {
  Q_OBJECT

 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer() override;

  bool listen();
  bool listenTls(const QSslCertificate& certificate, const QSslKey& key);
  quint16 port() const;
  // "http(s)://127.0.0.1:<port>" + path; host replaces the address (e.g. "localhost").
  QString url(const QString& path, const QString& host = "127.0.0.1") const;

  void setRoute(const QString& path, const HttpRoute& route);
  void setFile(const QString& path, const QByteArray& body) { setRoute(path, HttpRoute::file(body)); }
  void setRedirect(const QString& path, const QByteArray& location, int status = 302);
  // Sends the held last piece of every answer of that path, now and from now on.
  void release(const QString& path);
  QList<HttpRequestRecord> requests() const { return requests_; }
  void clearRequests() { requests_.clear(); }

 private:
  struct Connection;
  void accept();
  void readRequest(QTcpSocket* socket);
  void answer(QTcpSocket* socket, const QByteArray& path);
  void sendBody(QTcpSocket* socket, const QString& path, const HttpRoute& route, qint64 from);

  std::unique_ptr<QTcpServer> server_;
  bool tls_ = false;
  QHash<QString, HttpRoute> routes_;
  QList<HttpRequestRecord> requests_;
  QHash<QTcpSocket*, QByteArray> pending_;
  QHash<QString, QList<QPointer<QTcpSocket>>> held_;
  QHash<QString, bool> released_;
};

}  // namespace kytest
