// The application controller: the one object through which the QML pages reach
// the eight camera slots, the settings and the program's own operations.
// Everything here runs on the GUI thread.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVariantMap>
#include <QVideoSink>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/viewer_settings.h"
#include "camera/media/image_paint_item.h"
#include "camera/slot/utils.h"

class Camera;
class ProfileStore;
struct LeftoverRepair;

class KyveroViewer : public QObject {
  Q_OBJECT
  Q_PROPERTY(int gridTool READ getGridTool WRITE setGridTool NOTIFY gridToolChanged)
  Q_PROPERTY(int focusAlgo READ getFocusAlgo WRITE setFocusAlgo NOTIFY focusAlgoChanged)
  Q_PROPERTY(int enableViewer READ getEnableViewer WRITE setEnableViewer NOTIFY enableViewerChanged)
  Q_PROPERTY(int imageFormat READ getImageFormat WRITE setImageFormat NOTIFY imageFormatChanged)
  Q_PROPERTY(int preferredFormat READ getPreferredFormat WRITE setPreferredFormat NOTIFY preferredFormatChanged)

 public:
  static constexpr int kCameraCount = 8;

  explicit KyveroViewer(QObject* parent = nullptr);
  ~KyveroViewer() override;

  // Fixed answers and platform facts.
  Q_INVOKABLE QString getSDKVersion() { return "25.06.0.1"; }
  Q_INVOKABLE bool getIsSupportEncode() { return true; }
  Q_INVOKABLE bool getIsArm() { return false; }
  Q_INVOKABLE bool isSoftwareScene();
  Q_INVOKABLE QString getSysName();
  Q_INVOKABLE QString getCurrentDateTime();
  Q_INVOKABLE QString getDownloadPath();

  // Rendering and measures of one slot.
  Q_INVOKABLE void setVideoSink(int viewer, QVideoSink* newVideoSink);
  Q_INVOKABLE void setImagePaintItem(int viewer, ImagePaintItem* newImagePaintItem);
  Q_INVOKABLE double getFocus(int viewer);
  Q_INVOKABLE double getFps(int viewer);
  Q_INVOKABLE double getPreviewFps(int viewer);

  // Devices, formats and image controls.
  Q_INVOKABLE int getCurrentExposureTime();
  Q_INVOKABLE int getCurrentExposureGain();
  Q_INVOKABLE void getDeviceList(int viewer);
  Q_INVOKABLE QString getDeviceName(int index);
  Q_INVOKABLE QString getDeviceLocation(int index);
  // The pickers pass the entry's location too: the camera is opened by it, not by its position.
  Q_INVOKABLE void setDeviceWithProfile(int viewer, int deviceIdx, int profileIdx, QString location = QString());
  Q_INVOKABLE void setCameraClose(int viewer);
  Q_INVOKABLE void setCameraStop();
  Q_INVOKABLE void clickSetFormat(int deviceIdx, int formatIdx);
  Q_INVOKABLE void setUVCMode(bool mode);
  Q_INVOKABLE int setISPImageProcessingValue(int _propeties, double _value);
  Q_INVOKABLE void setUVCImageProcessingValue(int _propeties, bool _flag, long _value);
  Q_INVOKABLE void setISPDefault(int viewer);
  Q_INVOKABLE void setUVCDefault(int viewer);

  // Profiles: the focused slot's, or a given slot's where one is named.
  Q_INVOKABLE void addProfile(QString profileName);
  Q_INVOKABLE void editProfileName(int index, QString profileName);
  Q_INVOKABLE void deleteProfile(int index);
  Q_INVOKABLE void saveProfile(int index, QString controlMode);
  Q_INVOKABLE void exportProfile(int index, QString path);
  Q_INVOKABLE void importProfile(QString path);
  Q_INVOKABLE void setDefaultProfile(int index);
  Q_INVOKABLE void activateProfile(int index);
  Q_INVOKABLE bool isProfileAvailable(int index);
  Q_INVOKABLE QStringList getProfileNames(int deviceIndex);
  Q_INVOKABLE bool isProfileAvailableWithDeviceName(int deviceIndex, int index);
  Q_INVOKABLE int getDefaultProfileWithDeviceName(QString deviceName);
  Q_INVOKABLE void activateProfileWithCameraIndex(int cameraIdx, int index);
  Q_INVOKABLE void activateOSPProfile(int cameraIdx);
  Q_INVOKABLE void saveOSPProfile(QString controlMode);
  Q_INVOKABLE void disableOSPProfile();
  Q_INVOKABLE void enableOSPProfile();
  Q_INVOKABLE void clearOSPProfile();

  // Capture commands.
  Q_INVOKABLE void takePhoto();
  Q_INVOKABLE void takeVideo();
  Q_INVOKABLE void stopTakeVideo();
  Q_INVOKABLE void recordTimestamp();
  Q_INVOKABLE void stopRecordTimestamp();
  Q_INVOKABLE void resetTimestamp();
  Q_INVOKABLE void setFocusMode(bool focus);
  Q_INVOKABLE void setFocusROIRange(int _viewer, int size, int x, int y);
  Q_INVOKABLE void setFocusViewer(int viewer);

  // Firmware updates of the focused slot, the rescue flashing of a bare USB
  // bridge, and the focused slot's register tools.
  Q_INVOKABLE void runUVCUpdater(QString url);
  Q_INVOKABLE void runISPUpdater(QString url);
  Q_INVOKABLE void retryUVCDownloader();
  Q_INVOKABLE void manualRunUVCUpdater(QString path);
  Q_INVOKABLE void manualRunISPUpdater(QString path);
  Q_INVOKABLE void rescueUVC(QString path);
  // Ends the slot's running firmware download, before anything is written;
  // false when none runs.
  Q_INVOKABLE bool cancelFirmwareDownload(int viewer);
  // Ends the running downloads of listed files to the PC (downloaderFinished(-2)).
  Q_INVOKABLE void cancelDownloadAsFile();
  Q_INVOKABLE QString getThroughPut();
  Q_INVOKABLE QString getMaxFPS();
  Q_INVOKABLE bool setThroughPut(QString _throughput);
  Q_INVOKABLE bool setMaxFPS(QString _max_fps);
  Q_INVOKABLE QString getGenI2CRead(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen);
  Q_INVOKABLE bool setGenI2CWrite(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen,
                                  QString _data);
  Q_INVOKABLE QString getSensorReg(QString _sid, QString _addr);
  Q_INVOKABLE bool setSensorReg(QString _sid, QString _addr, QString _data);
  Q_INVOKABLE QString getAP1302I2CRead(QString _addrReg);
  Q_INVOKABLE bool setAP1302I2CRead(QString _addrReg, QString _data);

  // Server documents of the firmware pages, and saving a listed file.
  Q_INVOKABLE void checkFirmwareList();
  Q_INVOKABLE void checkCameraModules();
  Q_INVOKABLE void downloadAsFile(QString url, QString path, QString defaultSuffix);

  // Reports and folders.
  Q_INVOKABLE void exportReport(QString path);
  Q_INVOKABLE void exportLogFile(QString path);
  Q_INVOKABLE void openPhotoFolder();
  Q_INVOKABLE void openVideoFolder();
  // Makes the photo / video folder when it is the platform's default and missing; true when it exists.
  Q_INVOKABLE bool prepareImageFolder();
  Q_INVOKABLE bool prepareVideoFolder();

  // Settings.
  Q_INVOKABLE QString getImagePath();
  Q_INVOKABLE QString getVideoPath();
  Q_INVOKABLE QString getSettingValue(QString setting);
  Q_INVOKABLE int getGridTool();
  Q_INVOKABLE void setGridTool(int gridTool);
  Q_INVOKABLE int getFocusAlgo();
  Q_INVOKABLE void setFocusAlgo(int focusAlgo);
  Q_INVOKABLE int getEnableViewer();
  Q_INVOKABLE void setEnableViewer(int viewer);
  Q_INVOKABLE int getImageFormat();
  Q_INVOKABLE void setImageFormat(int imageFormat);
  Q_INVOKABLE int getPreferredFormat();
  Q_INVOKABLE void setPreferredFormat(int preferredFormat);
  Q_INVOKABLE bool getAutoRefresh();
  Q_INVOKABLE void setAutoRefresh(bool autoRefresh);
  Q_INVOKABLE bool getAutoCheckUpdate();
  Q_INVOKABLE void setAutoCheckUpdate(bool autoCheckUpdate);
  Q_INVOKABLE bool getPopUpUpdate();
  Q_INVOKABLE void setPopUpUpdate(bool popUpUpdate);
  Q_INVOKABLE bool getBetaUpdate();
  Q_INVOKABLE void setBetaUpdate(bool betaUpdate);
  Q_INVOKABLE void setImagePath(QString path);
  Q_INVOKABLE void setVideoPath(QString path);
  Q_INVOKABLE bool allowConnectNetwork();

  // The viewer-version document and the application update.
  Q_INVOKABLE void checkUpdate();
  Q_INVOKABLE void setSkipVersion();
  Q_INVOKABLE void runAppUpdater();
  QJsonObject updateInfo() const { return updateInfo_; }
  // Removes an update archive that the updater has installed or refused: the
  // updater runs elevated and leaves it, as a file of this user's. Called at
  // start; a failure is logged and nothing else.
  static void removeUpdateArchive();
  // The same at start; when an update cut off is left that this viewer may
  // not settle, it hands over to the updater started with administrator's
  // rights (true: the viewer quits), or, when that was refused or did not
  // settle it before, keeps the text that tells the user.
  static bool settleUpdateAtStart();
  // Empty unless the last update did not finish and the viewer could not have it settled.
  Q_INVOKABLE QString unfinishedUpdateText() const;
  // Quitting for the hand-over; tests replace it.
  void setQuitFunction(std::function<void()> quit) { quitApplication_ = std::move(quit); }

  // The slot at index viewer; null (with an error line naming method) outside 0 to 7.
  Camera* camera(int viewer, const char* method) const;
  Camera* focusedCamera() const { return focusedCamera_; }
  // The slot a running recording was started on; null when none runs.
  Camera* recordingCamera() const { return recordingCamera_; }
  int focusedIndex() const { return focusedIndex_; }

 signals:
  void isKyveroCamChanged(int cameraIdx, bool isKyveroCam, bool controlISP, QString productName);
  void profilesNameChanged(int cameraIdx, QStringList profilesName, int defaultIndex);
  void applicationClosed();
  void profileChanged();
  void alert(QString title, QString content);
  void deviceListChanged(QJsonObject deviceList);
  void recordBroke();
  void speedChanged(int cameraIdx, QString speed);
  void vendorIdChanged(int cameraIdx, QString id);
  void productIdChanged(int cameraIdx, QString id);
  void uIdChanged(int cameraIdx, QString id);
  void colorSpaceChanged(int cameraIdx, QString color);
  void iSPVersionChanged(int cameraIdx, QString version);
  void uVCVersionChanged(int cameraIdx, QString version);
  void headerChanged(int cameraIdx, QStringList header);
  void ospProfileAvailableChanged(int cameraIdx, bool ospProfileAvailable);
  void cameraTimestampChanged(bool status, float timestamp, uint8_t frameCount);
  void cameraStatusChanged(int index, utils::KY_CAM_STATUS status);
  void formatListChanged(int cameraIdx, QVariantMap QkyFormatListMap);
  void cameraFormatChanged(int cameraIdx, bool uvcMode, QString format, uint16_t width, uint16_t height, uint8_t fps);
  void uvcImageProcessingValueChanged(utils::UVC_CAPTURE_PROPETIES property, bool enable, int min, int max, int step,
                                      int value, bool flag);
  void ispImageProcessingValueChanged(utils::ISP_CAPTURE_PROPETIES property, bool enable, QVariant min, QVariant max,
                                      QVariant step, QVariant value, bool flag);
  void gridToolChanged(int gridTool);
  void focusAlgoChanged(int focusAlgo);
  void enableViewerChanged(int viewer);
  void imageFormatChanged(int imageFormat);
  void preferredFormatChanged(int preferredFormat);
  void isMipiChanged(int cameraIdx, bool isMipi);
  void isPAXSChanged(int cameraIdx, bool isPAXS);
  void iSPDownloaderReplyProgress(QString progress);
  void iSPDownloaderFinished(int err);
  void iSPUpdaterReplyProgress(int progress);
  void iSPUpdaterFinished(int err);
  void uVCDownloaderReplyProgress(QString progress);
  void uVCDownloaderFinished(int err);
  void uVCUpdaterReplyProgress(int progress);
  void uVCUpdaterFinished(int err);
  void updatesChanged(QJsonObject updates);
  void updateInfoChanged(QByteArray updateInfo);
  void firmwareListChanged(QByteArray firmwareList);
  void downloaderReplyProgress(QString progress);
  void downloaderFinished(int err);
  void updaterReplyProgress(QString progress);
  void updaterFailed();
  void cameraModulesChanged(QByteArray cameraModules);
  // The rescue flashing reports on signals of its own: the focused slot's
  // bridge page must not take its progress or result for its own update.
  void rescueUVCReplyProgress(int progress);
  void rescueUVCFinished(int err);

 public slots:
  void onUpdateDownloadProgress(qlonglong bytesRead, qlonglong totalBytes, double progress);
  void onUpdateDownloadFinished(QString path);
  void onUpdateDownloadFailed();
  void launchDownloadedUpdate(QString path);

 protected slots:
  // The rescue thread's result: logged, then rescueUVCFinished.
  void onUVCUpdaterFinished(int err);
  void onCameraStatusChanged(int cameraIdx, utils::KY_CAM_STATUS status);

 private:
  static LeftoverRepair removeUpdateArchiveAfterRepair();
  // The eleven signals that follow the focused slot only.
  void connectFocused(Camera* camera);
  void disconnectFocused(Camera* camera);
  // Waits without limit for running rescue writes; deletes the threads.
  void finishRescueThreads();
  // True, said, when a bridge write must wait: a rescue runs, or for a rescue (rescue) any slot's update.
  bool bridgeWriteRefused(bool rescue);
  void closeOtherViews();
  // Fetches one server document (a path on the download server) and emits it as compact JSON text.
  // received sees the text of a successful fetch before the signal goes out.
  void fetchDocument(const QString& path, const char* startMessage, const char* doneMessage,
                     void (KyveroViewer::*signal)(QByteArray),
                     std::function<void(const QByteArray&)> received = nullptr);

  // The chosen channel's entry and whether it needs the full setup program.
  QJsonObject chosenUpdateEntry() const;
  bool needsFullSetup(const QJsonObject& entry) const;

  QJsonObject updateInfo_;
  // Shared by the slots: made before them, gone after them.
  std::unique_ptr<ProfileStore> profileStore_;
  std::function<void()> quitApplication_;
  std::vector<Camera*> cameras_;
  Camera* focusedCamera_ = nullptr;
  Camera* recordingCamera_ = nullptr;
  std::vector<QPointer<QThread>> rescueThreads_;
  // Downloads of listed files to the PC that have not ended.
  std::vector<QPointer<QObject>> fileDownloads_;
  int focusedIndex_ = -1;
  ViewerSettings settings_;
};
