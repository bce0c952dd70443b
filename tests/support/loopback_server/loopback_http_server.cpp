/*
 * Serves canned HTTP/1.1 responses, keyed by path, on a localhost port the system picks, either
 * plain or over TLS. It records the method, path, Host and Accept-Encoding of each request. accept
 * wires each socket to readRequest, which buffers bytes until the blank line. answer then writes
 * the head, and sendBody writes the body in pieces driven by single-shot timers. A route can drip,
 * stall, cut off, repeat endlessly, or hold its last piece until release is called for its path.
 */
#include "support/loopback_server/loopback_http_server.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace kytest {

namespace {

QByteArray reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Unknown codes get the phrase "Status"; the status line still carries the route's own number.
    default: return "Status";
  }
}

QByteArray chunk(const QByteArray& bytes) {
  // One chunk of chunked transfer coding: a hex length line, the bytes, then CRLF. 26 bytes give
  // "1a\r\n" and so on.
  return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() = default;

LoopbackHttpServer::~LoopbackHttpServer() {
  // Held (stalled) connections go with the server.
  if (server_) server_->close();
}

bool LoopbackHttpServer::listen() {
  server_ = std::make_unique<QTcpServer>();
  connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackHttpServer::accept);
  // Port 0 lets the system pick a free port, which port() and url() read back.
  return server_->listen(QHostAddress::LocalHost, 0);
}

bool LoopbackHttpServer::listenTls(const QSslCertificate& certificate, const QSslKey& key) {
  auto server = std::make_unique<QSslServer>();
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificate(certificate);
  config.setPrivateKey(key);
  // Clients are never asked for a certificate.
  config.setPeerVerifyMode(QSslSocket::VerifyNone);
  server->setSslConfiguration(config);
  server_ = std::move(server);
  tls_ = true;
  connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackHttpServer::accept);
  return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackHttpServer::port() const { return server_ ? server_->serverPort() : 0; }

QString LoopbackHttpServer::url(const QString& path, const QString& host) const {
  return QString("%1://%2:%3%4").arg(tls_ ? "https" : "http", host).arg(port()).arg(path);
}

void LoopbackHttpServer::setRoute(const QString& path, const HttpRoute& route) {
  routes_.insert(path, route);
  // Clearing an earlier release makes a holding route hold again for later requests.
  released_.remove(path);
}

void LoopbackHttpServer::setRedirect(const QString& path, const QByteArray& location, int status) {
  HttpRoute route;
  route.status = status;
  route.location = location;
  setRoute(path, route);
}

void LoopbackHttpServer::accept() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    // Parenting to the server means that destroying the server deletes the sockets still open.
    socket->setParent(server_.get());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->bytesAvailable() > 0) readRequest(socket);
  }
}

void LoopbackHttpServer::readRequest(QTcpSocket* socket) {
  // Bytes collect per socket until the blank line that ends the head; any request body is ignored.
  QByteArray& buffer = pending_[socket];
  buffer += socket->readAll();
  const qsizetype end = buffer.indexOf("\r\n\r\n");
  if (end < 0) return;
  const QList<QByteArray> lines = buffer.left(end).split('\n');
  pending_.remove(socket);
  // The request line "GET /a HTTP/1.1" gives method "GET" and path "/a"; missing parts come back
  // empty.
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  HttpRequestRecord record;
  record.method = requestLine.value(0);
  record.path = requestLine.value(1);
  for (const QByteArray& line : lines.mid(1)) {
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) continue;
    // Names are lowercased so matching ignores case; a repeated header keeps its last value.
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "host") record.host = value;
    if (name == "accept-encoding") record.acceptEncoding = value;
  }
  requests_.append(record);
  // Only the first request on a connection is answered.
  disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
  answer(socket, record.path);
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const QByteArray& path) {
  // Unknown paths fall back to a file route built from "not found" and status 404.
  const HttpRoute route = routes_.value(QString::fromUtf8(path), HttpRoute::file("not found", 404));
  QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " " + reason(route.status) + "\r\n";
  head += "Connection: close\r\nContent-Type: application/octet-stream\r\n";
  if (!route.location.isEmpty()) head += "Location: " + route.location + "\r\n";
  if (route.length == HttpRoute::Length::Declared)
    head += "Content-Length: " +
            QByteArray::number(route.announcedLength >= 0 ? route.announcedLength : route.body.size()) + "\r\n";
  // In other length modes no length header is sent, and only the close marks the end of the body.
  if (route.length == HttpRoute::Length::Chunked) head += "Transfer-Encoding: chunked\r\n";
  socket->write(head + "\r\n");
  sendBody(socket, QString::fromUtf8(path), route, 0);
}

void LoopbackHttpServer::release(const QString& path) {
  released_[path] = true;
  const HttpRoute route = routes_.value(path);
  for (const QPointer<QTcpSocket>& socket : held_.take(path)) {
    // Held sockets resume at the start of the last piece (body size minus lastPieceBytes);
    // QPointer skips sockets already deleted.
    if (socket) sendBody(socket, path, route, route.body.size() - route.lastPieceBytes);
  }
}

void LoopbackHttpServer::sendBody(QTcpSocket* socket, const QString& path, const HttpRoute& route, qint64 from) {
  qint64 limit = route.body.size();
  if (route.stallAfter >= 0) limit = std::min(limit, route.stallAfter);
  // The limit is the smallest of the body size, stallAfter and cutAfter, each counted only when
  // non-negative. A 100-byte body with stallAfter 40 stops at 40.
  if (route.cutAfter >= 0) limit = std::min(limit, route.cutAfter);
  qint64 to = limit;
  // With dripBytes 10, a call from 0 writes bytes 0 to 9 and schedules the next call from 10.
  if (route.dripBytes > 0) to = std::min(limit, from + route.dripBytes);
  const qint64 lastPiece = route.lastPieceBytes > 0 ? route.body.size() - route.lastPieceBytes : -1;
  // No piece crosses into the last piece. For a 100-byte body with lastPieceBytes 20 and no drip,
  // the first call writes 80 bytes, and the last 20 follow in a later call after lastPieceDelayMs.
  if (lastPiece > from && to > lastPiece) to = lastPiece;
  const QByteArray piece = route.body.mid(from, to - from);
  if (!piece.isEmpty())
    socket->write(route.length == HttpRoute::Length::Chunked ? chunk(piece) : piece);
  if (to < limit) {
    if (to == lastPiece && route.holdLastPiece && !released_.value(path)) {
      held_[path].append(QPointer<QTcpSocket>(socket));
      return;
    }
    const int interval = to == lastPiece ? route.lastPieceDelayMs : route.dripIntervalMs;
    // The socket is the timer's context, so the timer is dropped if the socket is deleted first.
    QTimer::singleShot(interval, socket, [this, socket, path, route, to] { sendBody(socket, path, route, to); });
    return;
  }
  if (route.endless && !route.body.isEmpty()) {
    // An endless route starts the body again from 0 after dripIntervalMs and never closes the
    // connection.
    QTimer::singleShot(route.dripIntervalMs, socket, [this, socket, path, route] { sendBody(socket, path, route, 0); });
    return;
  }
  if (route.stallAfter >= 0 && route.stallAfter < route.body.size()) return;  // held open, silent
  // A cut route closes without the final zero chunk, so the client receives an unterminated body.
  if (route.length == HttpRoute::Length::Chunked && route.cutAfter < 0) socket->write("0\r\n\r\n");
  socket->disconnectFromHost();
}

}  // namespace kytest
