// One viewer slot: opens a discovered camera, chooses its capture format,
// reads its identity, owns its capture thread and renderer, and reports every
// change as a signal. Slow steps run in arrival order on the slot's serial queue.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

#include "camera/slot/camera_capture_thread.h"
#include "camera/media/camera_frame_renderer.h"
#include "camera/slot/camera_info.h"
#include "camera/profiles/profile_store.h"
#include "camera/slot/serial_task_queue.h"
#include "camera/slot/utils.h"
#include "kyvero_sdk.h"

class DownloadTool;

class PhotoPress;

// The entry to stream with: the first supported entry, unless a later one (or
// that first one itself) has the preferred pixel format. False when no entry
// has a supported pixel format.
bool choosePreferredFormat(const std::vector<KxFormat>& formats, int preferredFormat, KxFormat& chosen);

// The smallest format for a sensor update: the first MJPG entry or a later,
// strictly smaller one; before any MJPG entry, strictly smaller YUY2, UYVY or
// NV12 entries. -1 (chosen untouched) when nothing was taken or the product
// id says the bridge left its camera firmware.
int pickSmallestFormat(const std::vector<KxFormat>& formats, const QString& productId, KxFormat& chosen);

// A download ratio as the whole percent the pages show, halves away from zero.
QString percentText(double ratio);

// Pixel-format name -> "W x H" -> [{"formatIdx", "framerate"}], all texts.
QVariantMap formatListMap(const std::vector<KxFormat>& formats, const QStringList& formatNames);

class Camera : public QObject {
  Q_OBJECT

 public:
  static constexpr int kWaitWarningMs = 5000;
  // The downloader result of a download the user cancelled (nothing was written).
  static constexpr int kDownloadCancelled = -2;

  // The store is the program's one profile store, not owned; without one the
  // slot offers no stored profiles.
  explicit Camera(int cameraIdx, ProfileStore* profileStore = nullptr, QObject* parent = nullptr);
  ~Camera() override;

  void getDeviceList();
  QString getDeviceNameWithIndex(int index);
  QString getDeviceName();
  QString getDeviceLocation();
  // A pick with a location opens the camera at that location wherever the
  // list now has it (deviceIdx is then only the position it was shown at).
  void setDeviceWithProfile(int deviceIdx, int profileIdx, const QString& location = QString());
  void clickSetFormat(int deviceIdx, int formatIdx);
  void setCameraStop();
  void setCameraClose();

  // Image controls, on the GUI thread.
  void setUVCImageProcessingValue(int property, bool flag, long value);
  void setUVCDefault();
  int setISPImageProcessingValue(int property, double value);
  void setISPDefault();
  void setUVCMode(bool mode);
  void setFocusViewer();
  // The page is shown this slot's stored profile names (at a focus move
  // while the slot does not stream); nothing while no device is open.
  void reportProfileNames();
  int getCurrentExposureTime();
  int getCurrentExposureGain();
  void emitUvcValues();
  void emitIspValues();
  int emitIspValue(int property);

  // Profiles: stored ones of this device and the one the camera holds. The
  // store commands run on the serial queue in the order given, after the
  // slow commands given before them.
  void activateProfile(int index);
  void activateOSPProfile();
  void addProfile(QString profileName);
  void deleteProfile(int index);
  void editProfileName(int index, QString profileName);
  void exportProfile(int index, QString path);
  void setDefaultProfile(int index);
  bool isProfileAvailable(int index);
  void importProfile(QString path);
  void saveProfile(int index, QString controlMode);
  void saveOSPProfile(QString controlMode);
  void enableOSPProfile();
  void disableOSPProfile();
  void clearOSPProfile();
  // The first entry of the list with the profile's pixel format, rate and
  // size into format: 0; -1 and format unchanged when none matches.
  int matchProfileFormat(const QJsonObject& cameraProfile, const std::vector<KxFormat>& formats, KxFormat& format);
  QJsonObject currentProfile();

  // Capture commands: they steer the capture thread and the photo saver.
  void setFocusMode(bool mode);
  void setFocusAlgo(int algo);
  void setFocusROIRange(int size, int x, int y);
  void recordTimestamp();
  void stopRecordTimestamp();
  void resetTimestamp();
  // press: the button press shared by every slot's photo; none makes this photo a press of its own.
  void takePhoto(std::shared_ptr<PhotoPress> press = nullptr);
  void takeVideo();
  void stopTakeVideo();

  // Firmware updates (GUI thread); results come back as the updater signals.
  void runISPUpdater(QString url);
  void manualRunISPUpdater(QString path);
  void runUVCUpdater(QString url);
  void manualRunUVCUpdater(QString path);
  void retryUVCDownloader();
  // Ends the slot's running firmware download (nothing is written yet): its
  // file goes, the update ends with kDownloadCancelled. False when none runs.
  bool cancelFirmwareDownload();
  int pickSmallestFormat(KxFormat& format);

  // Register tools (GUI thread): "" or false for an unparsable or too wide
  // argument and for a refused SDK call.
  QString getAP1302I2CRead(QString _addrReg);
  bool setAP1302I2CRead(QString _addrReg, QString _data);
  QString getSensorReg(QString _sid, QString _addr);
  bool setSensorReg(QString _sid, QString _addr, QString _data);
  QString getGenI2CRead(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen);
  bool setGenI2CWrite(QString _slvaddr, QString _reglen, QString _regaddr, QString _datalen, QString _data);
  QString getThroughPut();
  bool setThroughPut(QString _throughput);
  QString getMaxFPS();
  bool setMaxFPS(QString _max_fps);

  utils::KY_CAM_STATUS status() const { return status_.load(); }
  double fps() const { return fps_.load(); }
  double focus() const { return focus_.load(); }
  CameraFrameRenderer* renderer() { return &renderer_; }
  CameraCaptureThread* captureThread() { return captureThread_; }
  KxFormat currentFormat();
  std::vector<KxFormat> formatList();
  CameraInfo info();
  // Waits until the queued slow commands are done.
  void waitForTasks() { tasks_.waitIdle(); }
  // A firmware update of this slot runs: from its request (download included) until its end is handled.
  bool firmwareUpdating() const { return updating_.load(); }
  // Some slot of the program is writing the firmware of the camera at location.
  static bool locationUpdating(const QString& location);

 signals:
  void isKyveroCamChanged(int cameraIdx, bool isKyveroCam, bool controlISP, QString productName);
  void profilesNameChanged(int cameraIdx, QStringList profilesName, int defaultIndex);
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
  void cameraStatusChanged(int cameraIdx, utils::KY_CAM_STATUS status);
  void cameraTimestampChanged(bool status, float timestamp, uint8_t frameCount);
  void formatListChanged(int cameraIdx, QVariantMap QkyFormatListMap);
  void cameraFormatChanged(int cameraIdx, bool uvcMode, QString format, uint16_t width, uint16_t height, uint8_t fps);
  void ospProfileAvailableChanged(int cameraIdx, bool ospProfileAvailable);
  void ispImageProcessingValueChanged(utils::ISP_CAPTURE_PROPETIES property, bool enable, QVariant min, QVariant max,
                                      QVariant step, QVariant value, bool flag);
  void uvcImageProcessingValueChanged(utils::UVC_CAPTURE_PROPETIES property, bool enable, int min, int max, int step,
                                      int value, bool flag);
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

 public slots:
  void onApplicationClosed();

 protected slots:
  void onCameraStatusChanged(utils::KY_CAM_STATUS status);
  void onSenosrUpdaterReplyProgress(int progress);
  void onSensorUpdaterFinished(int err);
  void onUVCUpdaterReplyProgress(int progress);
  void onUVCUpdaterFinished(int err);
  void onRecordBroke();
  void onCameraInit();
  void onCameraClosed();

 private:
  // Task side: each runs on the serial queue. A task works on its own copies
  // of the camera record, list and format and publishes them under mutex_;
  // the GUI half of a command never writes them.
  void openCameraWithProfile(int deviceIdx, int profileIdx, const std::vector<std::string>& deviceNames,
                             const QString& location);
  // The camera listed now at location, with its position and list name; none when it left.
  std::shared_ptr<KxCamera> findDevice(const QString& location, int& deviceIdx, QString& listName);
  int openCamera(CameraInfo& info, const std::vector<std::string>& deviceNames, std::shared_ptr<KxCamera>& camera);
  void readCameraInfo(const std::shared_ptr<KxCamera>& camera, CameraInfo& info);
  // Opening's profile step for one of the maker's cameras: the profile to
  // open with (stored or camera-held), matched into format from formats.
  void chooseOpeningProfile(const std::shared_ptr<KxCamera>& camera, CameraInfo& info,
                            const std::vector<KxFormat>& formats, KxFormat& format);
  void publish(const std::shared_ptr<KxCamera>& camera, const CameraInfo& info, const std::vector<KxFormat>& formats,
               const KxFormat& format);
  void setFormatTask(int deviceIdx, const QString& location, int formatIdx);
  void showCurrentFormat();
  // The open device left the device list: the slot stops and says so.
  void stopLeftDevice(const QString& location);
  // A store command for the device open at the click, kept in the queue even
  // when the slot goes. namesPosition: the command names a profile by its
  // place in the list the page showed, and is refused when that list has
  // since been replaced by one another program changed.
  void postStoreCommand(bool namesPosition,
                        std::function<int(const QString& device, ProfileStore::Given& given)> command,
                        std::function<void()> done = {});
  // The revision a command given for the list shown as revision shown names
  // now: this slot's own changes since then are the page's too (task side).
  ProfileStore::Given givenFor(uint64_t shown);
  // After a store command of this slot (task side): a refusal or a change
  // not written is said, and own changes are kept as the page's. overtaken:
  // a list was reported between the click and the command.
  void storeCommandDone(const QString& device, uint64_t given, const ProfileStore::Given& asked, int result,
                        bool overtaken);
  // The device's list changed since the list the command was given for: say
  // so and show the fresh one.
  void refuseChangedList(const QString& device, uint64_t given);
  // Reports a list to the page; the revision counts as the page's once
  // the report has reached it.
  void reportProfiles(const QStringList& names, int index, uint64_t revision);
  // The stored list of device, if this slot shows it.
  void showStoredList(const QString& device);
  bool showsStoredList(const QString& device);
  void onStoredListChanged(const QString& device, const void* origin, bool own, bool lost);
  int saveProfileTask(const QString& device, int index, const QJsonObject& values, ProfileStore::Given& given);
  void activateProfileTask(int index, uint64_t shown);
  // Loads the chosen profile into the SDK once, after the format is set.
  void loadPendingProfile();
  // Task side of an activation: the profile's format, then a restarted run.
  void applyProfile(const QJsonObject& profile, bool osp);
  int profileIndexOf(const QStringList& names);
  void emitFormatList();
  int applyFormat(KxFormat format);
  void startCapture();
  // Raises the flag and waits for the loop to see it; never terminates it.
  void stopCapture(bool close);

  std::shared_ptr<KxCamera> handle();
  // A photo or recording the folder did not take: an alert naming the folder.
  void alertNotWritten(const QString& folder, bool video);
  void setStatus(utils::KY_CAM_STATUS status);
  void resetToStop();

  // Downloads into a file of its own in folder (stem-XXXXXX.suffix) of at most
  // maxBytes; the end goes to `downloaded` (the path) or `finished` (-1).
  void downloadFirmware(const QString& url, const QString& folder, const QString& stem, const QString& suffix,
                        qint64 maxBytes, void (Camera::*progress)(QString), void (Camera::*downloaded)(QString),
                        void (Camera::*finished)(int), const char* failText);
  // A copy of a chosen file in a file of the slot's own, so that what is
  // written is what was checked; "" (logged) when it cannot be read or passes maxBytes.
  QString ownCopy(const QString& path, const QString& folder, const QString& stem, const QString& suffix,
                  qint64 maxBytes);
  // The bridge image a retry writes; an own file it replaces is removed.
  void keepUVCImage(const QString& path, bool own);
  // Firmware steps after the file is there.
  void ispDownloaderFinished(QString path);
  void uvcDownloaderFinished(QString path);
  void startSensorUpdate(const QString& path);
  // chosen: the user's file that path is a copy of, named in the log.
  void startUVCUpdate(const QString& path, bool logStart, const QString& chosen = QString());
  template <typename Thread>
  Thread* connectUpdater(Thread* thread);
  // Stops the capture for a firmware write and reports the pause.
  void pauseForUpdate();
  // Waits without limit for running updater threads (a half-written flash
  // bricks the camera), deletes the ones never started.
  void finishUpdaters();
  // An updater of this slot is made and has not ended yet (GUI thread).
  bool updaterRunning() const;
  // While an update runs, nothing but the update may act on the slot's camera: the module or
  // the bridge is half written. beginUpdate marks the slot's camera as the one updated (false,
  // said, when an update already runs); endUpdate, once the update's end is handled, lifts it.
  bool beginUpdate();
  void endUpdate();
  // True, logged and said once per update, when command must wait for the update (GUI thread).
  bool refusedForUpdate(const char* command);
  // The start task of an update: false, with the update ended as failed, when the slot no
  // longer holds the camera the update was asked for (an open queued before it replaced it).
  bool updateCameraStillOpen(const std::shared_ptr<KxCamera>& camera, void (Camera::*finished)(int), int failure);
  void resetIspDefault();
  // Reports one standard control whose range has been read.
  void reportUvcValue(const std::shared_ptr<KxCamera>& camera, int property, long minimum, long maximum, long step);
  // The standard controls the open camera offers: those whose range it has answered.
  void noteUvcOffered(const std::shared_ptr<KxCamera>& camera, int property);
  bool uvcOffered(const std::shared_ptr<KxCamera>& camera, int property);
  // The controls' names in the slot's messages.
  static const char* uvcControlName(int property);
  static const char* ispControlName(int property);
  // A camera-held profile command the camera refused: the page is shown the
  // flag the camera holds now, and the alert says the change failed.
  void ospCommandRefused(const QString& title, const QString& text);

  const int cameraIdx_;
  ProfileStore* const profileStore_;
  const QStringList formatNames_{"NONE", "YUY2", "UYVY", "NV12", "MJPG"};
  const std::vector<int> preferredFormatOrder_{4, 2, 1, 3};

  std::atomic<double> fps_{0};
  std::atomic<double> focus_{0};
  std::atomic<utils::KY_CAM_STATUS> status_{utils::KY_CAM_STOP};

  // Written by the tasks, read by the GUI thread.
  std::mutex mutex_;
  std::shared_ptr<KxCamera> cameraHandle_;
  uint32_t uvcOffered_ = 0;  // bit per standard control, of cameraHandle_
  KxFormat currentFormat_{};
  std::vector<std::string> deviceNames_;
  std::vector<QString> deviceLocations_;  // by discovery index, from the last device list
  std::vector<QString> deviceModels_;     // the same entries' device names, which key the stored profiles
  // Opens asked for and not yet done, and the location of the last one asked.
  int pendingOpens_ = 0;
  QString pendingLocation_;
  // Profile saves (device name, index) asked for and not yet written.
  std::multiset<std::pair<QString, int>> pendingSaves_;
  // The revision of the stored list the page last got from this slot (GUI
  // thread); each command carries it.
  uint64_t shownRevision_ = 0;
  // A report and the note of its revision are posted together, in order.
  std::recursive_mutex reportMutex_;
  std::atomic<uint64_t> reports_{0};
  std::atomic<uint64_t> lastReported_{0};
  // Task side: own changes, revision given -> revision made; the last
  // revision refused (said once).
  std::map<uint64_t, uint64_t> successors_;
  uint64_t refusedFor_ = ProfileStore::kHeldList;
  int storeListener_ = -1;
  std::vector<KxFormat> formatList_;
  CameraInfo info_;
  QJsonObject ospProfile_;
  QJsonObject currentProfile_;
  bool profilePending_ = false;
  // Opening the device and loading a profile into the SDK never overlap.
  std::mutex sdkMutex_;

  CameraFrameRenderer renderer_;
  // Photo threads use the renderer and the capture thread: the slot outlives them.
  std::vector<QPointer<QThread>> photoSavers_;
  // Firmware updater threads of this slot (GUI thread only); each deletes
  // itself when it ends. The destructor waits for the running ones.
  std::vector<QPointer<QThread>> updaters_;
  // The image of the last USB-controller update, written again by a retry.
  QString lastUVCImage_;
  // It is the slot's own file (a download or a copy), removed once no retry needs it.
  bool lastUVCImageOwn_ = false;
  // The running firmware download, its file and the signal its end is reported with.
  QPointer<DownloadTool> download_;
  QString downloadFile_;
  void (Camera::*downloadFinished_)(int) = nullptr;
  // The slot's own file of the running sensor update, removed at its end.
  QString sensorFile_;
  // The list name of the camera that image was for (a twin's differs).
  QString lastUVCName_;
  std::atomic<bool> updating_{false};
  std::atomic<bool> refusalSaid_{false};
  // The camera the running update writes (GUI thread); its end stops and closes this one only.
  std::shared_ptr<KxCamera> updateCamera_;
  // Its location, as the program-wide list of cameras being updated holds it (under that list's lock).
  QString updateLocation_;
  CameraCaptureThread* captureThread_;
  SerialTaskQueue tasks_;  // last member: destroyed first, while the rest still exists
};
