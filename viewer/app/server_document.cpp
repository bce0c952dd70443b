/*
 * Builds document URLs from the configured server and turns fetched JSON bodies into compact JSON.
 */
#include "app/server_document.h"

#include <QJsonDocument>
#include <QJsonParseError>

QUrl serverDocumentUrl(const QString& server, const QString& path) {
  const QUrl base(server.trimmed());
  if (!base.isValid() || (base.scheme() != "http" && base.scheme() != "https") || base.host().isEmpty()) return QUrl();
  QString text = base.toString();
  while (text.endsWith('/')) text.chop(1);
  return QUrl(text + path);
}

QByteArray compactServerDocument(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || document.isNull()) return QByteArray();
  return document.toJson(QJsonDocument::Compact);
}
