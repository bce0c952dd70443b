// The download server's documents: where they are and how their text reaches QML.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// The largest server document taken: a fetch is aborted once the length the
// server announces or the bytes received pass it.
inline constexpr qint64 kServerDocumentMaxBytes = 4 * 1024 * 1024;

// Settings key of the download server's address; empty (the default) means none.
inline constexpr const char* kDownloadServerKey = "downloadServer";

// The server's address + path; invalid unless the address is an http(s) URL with a host.
QUrl serverDocumentUrl(const QString& server, const QString& path);

// The body as compact JSON text; empty for a body that is not one JSON object or array.
QByteArray compactServerDocument(const QByteArray& body);
