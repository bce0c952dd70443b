#include "camera/firmware/download_tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkRequest>

#include <algorithm>

#include "camera/util/save_file.h"

DownloadTool::DownloadTool(QString url, QString folder, QString fileName, QObject* parent)
    : QObject(parent), urlText_(std::move(url)), folder_(std::move(folder)), fileName_(std::move(fileName)) {}

// Without a commit the save file drops what it wrote.
DownloadTool::~DownloadTool() = default;

bool DownloadTool::isSafeFileName(const QString& name) {
  if (name.isEmpty() || name == "." || name == "..") return false;
  for (const QChar c : name)
    if (c == '/' || c == '\\' || c == ':' || c == QChar(0)) return false;
  return true;
}

double DownloadTool::progressRatio(qlonglong bytesRead, qlonglong totalBytes) {
  if (totalBytes <= 0 || bytesRead <= 0) return 0.0;
  return std::clamp(static_cast<double>(bytesRead) / static_cast<double>(totalBytes), 0.0, 1.0);
}

void DownloadTool::startDownload() {
  const QUrl url = QUrl::fromUserInput(urlText_, QString());
  // Only network sources: a document must not turn a download into a local read.
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty()) {
    fail();
    return;
  }
  QString name = url.fileName(QUrl::FullyDecoded);
  if (!fileName_.isEmpty()) name = fileName_;
  if (!isSafeFileName(name)) {
    fail();
    return;
  }
  fileName_ = name;
  if (folder_.isEmpty()) folder_ = QCoreApplication::applicationDirPath() + "/tmp";
  if (!QFileInfo(folder_).isDir() && !QDir().mkpath(folder_)) {
    fail();
    return;
  }
  outputPath_ = folder_ + "/" + fileName_;
  if (!reopenOutput()) {
    fail();
    return;
  }
  startRequest(url);
}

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
  manager_.setTransferTimeout(kTransferTimeoutMs);
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  // The bytes written must be the bytes the server counted in its length.
  request.setRawHeader("Accept-Encoding", "identity");
  reply_ = manager_.get(request);
  connect(reply_, &QNetworkReply::finished, this, &DownloadTool::httpFinished);
  connect(reply_, &QIODevice::readyRead, this, &DownloadTool::httpReadyRead);
  connect(reply_, &QNetworkReply::downloadProgress, this, &DownloadTool::networkReplyProgress);
  connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl&) {
    if (written_ > 0 && !reopenOutput()) {
      writeFailed_ = true;
      if (reply_) reply_->abort();
    }
  });
}

void DownloadTool::httpReadyRead() {
  if (!reply_ || !file_ || writeFailed_) return;
  const QByteArray data = reply_->readAll();
  if (file_->write(data) != data.size()) {
    writeFailed_ = true;
    reply_->abort();
    return;
  }
  written_ += data.size();
}

void DownloadTool::networkReplyProgress(qlonglong bytesRead, qlonglong totalBytes) {
  emit sigProgress(bytesRead, totalBytes, progressRatio(bytesRead, totalBytes));
}

void DownloadTool::httpFinished() {
  QNetworkReply* reply = reply_;
  if (reply == nullptr || ended_) return;
  reply->deleteLater();
  if (reply->bytesAvailable() > 0) httpReadyRead();
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A redirection Qt did not follow (no target, or one it refused) is no file.
  const bool complete = reply->error() == QNetworkReply::NoError && !writeFailed_ && file_ &&
                        status >= 200 && status < 300 &&
                        reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isNull() &&
                        (!length.isValid() || length.toLongLong() == written_);
  if (!complete || !commitSaveFile(*file_)) {
    fail();
    return;
  }
  file_.reset();
  ended_ = true;
  const QFileInfo info(outputPath_);
  emit sigDownloadFinished(info.absolutePath() + "/" + info.fileName());
}

void DownloadTool::fail() {
  if (ended_) return;
  ended_ = true;
  if (file_) file_->cancelWriting();
  file_.reset();
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
  }
  emit sigDownloadFailed();
}
