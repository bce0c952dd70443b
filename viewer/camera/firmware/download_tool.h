// Fetches one file over HTTP(S) into a folder and reports progress and the
// end as signals. The file is written beside its target and replaces it only
// after a complete transfer, so a failed download never leaves a partial file
// nor destroys the one it would have replaced. One tool serves one download.
// A download is bounded: it fails once it passes its largest size or the
// length the server announced, or when it stays below a small rate for long;
// its owner may cancel it.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

class DownloadTool : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTransferTimeoutMs = 5000;
  static constexpr int kMaxRedirects = 10;
  // Larger than any file the viewer fetches (its setup program included).
  static constexpr qint64 kDefaultMaxBytes = qint64{1} << 30;
  // Slower than this over a whole window fails: a trickle ends like a stall.
  static constexpr qint64 kMinBytesPerSecond = 1024;
  static constexpr int kSlowWindowMs = 30000;
  static constexpr int kRateCheckMs = 1000;

  enum class Failure { None, Refused, File, Transfer, TooLarge, LongerThanAnnounced, TooSlow };

  DownloadTool(QString url, QString folder, QString fileName, QObject* parent = nullptr);
  ~DownloadTool() override;

  void startDownload();
  // Called before startDownload: the most bytes the file may have.
  void setMaxBytes(qint64 maxBytes) { maxBytes_ = maxBytes; }
  // Ends a running download without a signal; nothing is left of its file.
  void cancel();
  // Why the download failed, for the owner's log.
  Failure failure() const { return failure_; }
  QString failureText() const;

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
  void fail(Failure failure);
  void stop();
  // Fails the download when it stayed below the rate for a whole window.
  void checkRate();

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
  qint64 maxBytes_ = kDefaultMaxBytes;
  Failure failure_ = Failure::None;
  QTimer rateTimer_;
  std::chrono::milliseconds windowStart_{0};
  qint64 windowBytes_ = 0;
};
