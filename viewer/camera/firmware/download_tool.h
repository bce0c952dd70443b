// Fetches one file over HTTP(S) into a folder and reports progress and the
// end as signals. The file is written beside its target and replaces it only
// after a complete transfer, so a failed download never leaves a partial file
// nor destroys the one it would have replaced. One tool serves one download.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QString>
#include <QUrl>

#include <memory>

class DownloadTool : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTransferTimeoutMs = 5000;
  static constexpr int kMaxRedirects = 10;

  DownloadTool(QString url, QString folder, QString fileName, QObject* parent = nullptr);
  ~DownloadTool() override;

  void startDownload();

  // A name a document may choose for a file: no folder part, no drive, not
  // "." or "..".
  static bool isSafeFileName(const QString& name);
  // The ratio the receivers turn into a percentage: within [0, 1], 0 without a size.
  static double progressRatio(qlonglong bytesRead, qlonglong totalBytes);

 signals:
  void sigProgress(qlonglong bytesRead, qlonglong totalBytes, double progress);
  void sigDownloadFinished(QString absolutePath);
  void sigDownloadFailed();

 private slots:
  void httpFinished();
  void httpReadyRead();
  void networkReplyProgress(qlonglong bytesRead, qlonglong totalBytes);

 private:
  void startRequest(const QUrl& url);
  // Restarts the file after a redirection: the body of the new answer is the file.
  bool reopenOutput();
  void fail();

  const QString urlText_;
  QString folder_;
  QString fileName_;
  QString outputPath_;
  QUrl url_;
  QNetworkAccessManager manager_;
  QPointer<QNetworkReply> reply_;
  std::unique_ptr<QSaveFile> file_;
  qint64 written_ = 0;
  bool writeFailed_ = false;
  bool ended_ = false;
};
