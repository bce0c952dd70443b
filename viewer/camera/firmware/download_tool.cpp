/*
 * Fetches one HTTP or HTTPS address into a file in a folder through a QSaveFile, whose bytes take
 * the target's place only when committed. startDownload checks the address and the file name,
 * makes the folder and opens the file, then startRequest sends the request. Body bytes flow
 * through httpReadyRead, bounded by maxBytes_ and by any announced length. A timer judges the rate
 * once a second, and httpFinished commits the file or fails. The ended_ flag makes every path
 * after the first end return at once, so at most one of sigDownloadFinished and sigDownloadFailed
 * is emitted, and none after cancel.
 */
#include "camera/firmware/download_tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkRequest>

#include <algorithm>

#include "camera/util/save_file.h"
#include "camera/util/viewer_sleep.h"

DownloadTool::DownloadTool(QString url, QString folder, QString fileName, QObject* parent)
    : QObject(parent), urlText_(std::move(url)), folder_(std::move(folder)), fileName_(std::move(fileName)) {
  // The timer runs only between startRequest and the end; each tick lets checkRate judge a stalled
  // transfer that brings no readyRead.
  rateTimer_.setInterval(kRateCheckMs);
  connect(&rateTimer_, &QTimer::timeout, this, &DownloadTool::checkRate);
}

// Without a commit the save file drops what it wrote.
DownloadTool::~DownloadTool() = default;

// A name such as "fw.img" passes, while "../fw.img" fails on its '/' and "C:fw" fails on its ':'.
bool DownloadTool::isSafeFileName(const QString& name) {
  if (name.isEmpty() || name == "." || name == "..") return false;
  for (const QChar c : name)
    if (c == '/' || c == '\\' || c == ':' || c == QChar(0)) return false;
  return true;
}

// For example, 512 of 2048 bytes gives 0.25, and an unknown total of -1 gives 0. More bytes than
// the total clamps to 1.
double DownloadTool::progressRatio(qlonglong bytesRead, qlonglong totalBytes) {
  if (totalBytes <= 0 || bytesRead <= 0) return 0.0;
  return std::clamp(static_cast<double>(bytesRead) / static_cast<double>(totalBytes), 0.0, 1.0);
}

void DownloadTool::startDownload() {
  const QUrl url = QUrl::fromUserInput(urlText_, QString());
  // Only network sources: a document must not turn a download into a local read.
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty()) {
    fail(Failure::Refused);
    return;
  }
  // The name comes fully decoded, so an encoded slash in the address becomes a real '/' that
  // isSafeFileName then refuses. An address ending in '/' gives an empty name, which is refused
  // unless the caller gave fileName_.
  QString name = url.fileName(QUrl::FullyDecoded);
  if (!fileName_.isEmpty()) name = fileName_;
  if (!isSafeFileName(name)) {
    fail(Failure::Refused);
    return;
  }
  // Kept so that outputPath_ and any later reopenOutput use the checked name.
  fileName_ = name;
  if (folder_.isEmpty()) folder_ = QCoreApplication::applicationDirPath() + "/tmp";
  // mkpath also makes any missing parent folders.
  if (!QFileInfo(folder_).isDir() && !QDir().mkpath(folder_)) {
    fail(Failure::File);
    return;
  }
  outputPath_ = folder_ + "/" + fileName_;
  if (!reopenOutput()) {
    fail(Failure::File);
    return;
  }
  startRequest(url);
}

// Replacing file_ destroys the previous QSaveFile without a commit, so the bytes of an earlier
// answer are dropped. The counters restart so the bounds apply to the new body alone. On failure
// file_ is null, which stops httpReadyRead's loop and keeps httpFinished from calling the file
// complete.
bool DownloadTool::reopenOutput() {
  file_ = std::make_unique<QSaveFile>(outputPath_);
  written_ = 0;
  writeFailed_ = false;
  if (file_->open(QIODevice::WriteOnly)) return true;
  file_.reset();
  return false;
}

void DownloadTool::startRequest(const QUrl& url) {
  url_ = url;
  // Qt aborts the reply when no bytes move for 5000 ms.
  manager_.setTransferTimeout(kTransferTimeoutMs);
  QNetworkRequest request(url);
  // Redirects are followed, but never from https to http, and at most kMaxRedirects times.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  // The bytes written must be the bytes the server counted in its length.
  request.setRawHeader("Accept-Encoding", "identity");
  // reply_ is a QPointer, so it reads as null once the reply is deleted; every handler checks it.
  reply_ = manager_.get(request);
  connect(reply_, &QNetworkReply::finished, this, &DownloadTool::httpFinished);
  connect(reply_, &QIODevice::readyRead, this, &DownloadTool::httpReadyRead);
  connect(reply_, &QNetworkReply::downloadProgress, this, &DownloadTool::networkReplyProgress);
  // A length past the ceiling is refused before its body arrives.
  connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
    const QVariant length = reply_ ? reply_->header(QNetworkRequest::ContentLengthHeader) : QVariant();
    // For example, an announced 2 GiB against the default 1 GiB ceiling fails at once.
    if (length.isValid() && length.toLongLong() > maxBytes_) fail(Failure::TooLarge);
  });
  windowStart_ = ViewerClock();
  windowBytes_ = 0;
  rateTimer_.start();
  connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl&) {
    // With nothing written yet, the open file is still empty and can stay as it is. A failed
    // reopen aborts the reply, and httpFinished then reports Failure::File.
    if (written_ > 0 && !reopenOutput()) {
      writeFailed_ = true;
      if (reply_) reply_->abort();
    }
  });
}

void DownloadTool::httpReadyRead() {
  constexpr qint64 kPiece = 1 << 20;
  const QVariant length = reply_ ? reply_->header(QNetworkRequest::ContentLengthHeader) : QVariant();
  // Reads go in pieces of at most 1 MiB until the reply is drained or the download has ended.
  while (!ended_ && reply_ && file_ && !writeFailed_ && reply_->bytesAvailable() > 0) {
    // Never more than the ceiling, nor than the length announced, in memory or on disk.
    const qint64 room = maxBytes_ - written_;
    // At most one byte past the room is read. With a ceiling of 100 and 95 written, room is 5 and
    // up to 6 bytes are read; if 6 arrive, the download fails. A negative room reads 1 byte.
    const QByteArray data = reply_->read(std::min(std::max<qint64>(room, 0) + 1, kPiece));
    if (data.size() > room) {
      fail(Failure::TooLarge);
      return;
    }
    // For example, with 1000 announced, 990 written and a 20-byte piece, the total of 1010 fails.
    if (length.isValid() && written_ + data.size() > length.toLongLong()) {
      fail(Failure::LongerThanAnnounced);
      return;
    }
    // A short write aborts the reply, and httpFinished reports Failure::File.
    if (file_->write(data) != data.size()) {
      writeFailed_ = true;
      reply_->abort();
      return;
    }
    written_ += data.size();
    windowBytes_ += data.size();
  }
  // Also checked after each batch, so a slow window ends without waiting for the next tick.
  checkRate();
}

void DownloadTool::checkRate() {
  if (ended_ || !reply_) return;
  const std::chrono::milliseconds now = ViewerClock();
  const qint64 elapsed = (now - windowStart_).count();
  if (elapsed < kSlowWindowMs) return;
  // The multiplication avoids a division. For example, 20000 bytes in 30000 ms gives 20,000,000,
  // which is less than 1024 × 30000 = 30,720,000, so the download fails.
  if (windowBytes_ * 1000 < kMinBytesPerSecond * elapsed) {
    fail(Failure::TooSlow);
    return;
  }
  // A window that passes starts a fresh one, so only a whole slow window fails.
  windowStart_ = now;
  windowBytes_ = 0;
}

void DownloadTool::networkReplyProgress(qlonglong bytesRead, qlonglong totalBytes) {
  emit sigProgress(bytesRead, totalBytes, progressRatio(bytesRead, totalBytes));
}

void DownloadTool::httpFinished() {
  // Held locally because deleteLater only defers deletion, so the reply stays usable through this
  // call.
  QNetworkReply* reply = reply_;
  if (reply == nullptr || ended_) return;
  reply->deleteLater();
  // Leftover bytes go through the same bounds, and these may end the download.
  if (reply->bytesAvailable() > 0) httpReadyRead();
  if (ended_) return;
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A redirection Qt did not follow (no target, or one it refused) is no file.
  const bool complete = reply->error() == QNetworkReply::NoError && !writeFailed_ && file_ &&
                        status >= 200 && status < 300 &&
                        reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isNull() &&
                        (!length.isValid() || length.toLongLong() == written_);
  if (!complete || !commitSaveFile(*file_)) {
    // A write failure, or a complete transfer whose commit failed, is a file failure; anything
    // else is a transfer failure.
    fail(writeFailed_ || (complete && file_) ? Failure::File : Failure::Transfer);
    return;
  }
  file_.reset();
  ended_ = true;
  rateTimer_.stop();
  const QFileInfo info(outputPath_);
  // Built from absolutePath, so a relative folder is reported as an absolute path.
  emit sigDownloadFinished(info.absolutePath() + "/" + info.fileName());
}

void DownloadTool::fail(Failure failure) {
  // Only the first failure is recorded and signalled.
  if (ended_) return;
  failure_ = failure;
  // Stopped before the signal, so receivers see a tool that has already ended.
  stop();
  emit sigDownloadFailed();
}

void DownloadTool::cancel() { stop(); }

void DownloadTool::stop() {
  if (ended_) return;
  ended_ = true;
  rateTimer_.stop();
  if (file_) file_->cancelWriting();
  file_.reset();
  if (reply_) {
    // Disconnected first, so the finished signal that abort raises never reaches httpFinished.
    reply_->disconnect(this);
    reply_->abort();
  }
}

QString DownloadTool::failureText() const {
  switch (failure_) {
    case Failure::None: return "";
    case Failure::Refused: return "the address or file name was refused";
    case Failure::File: return "the file could not be written";
    case Failure::Transfer: return "the transfer failed or was incomplete";
    case Failure::TooLarge: return QString("the file is larger than %1 bytes").arg(maxBytes_);
    case Failure::LongerThanAnnounced: return "the server sent more than the length it announced";
    case Failure::TooSlow:
      // With the constants as set, this reads "less than 1024 bytes a second arrived for 30 s".
      return QString("less than %1 bytes a second arrived for %2 s").arg(kMinBytesPerSecond).arg(kSlowWindowMs / 1000);
  }
  return "";
}
