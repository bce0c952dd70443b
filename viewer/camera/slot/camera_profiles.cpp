// The profile operations of a viewer slot: stored profiles of its device in
// the profile store, and the profile the maker's newer cameras hold.
#include <spdlog/spdlog.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <exception>

#include "camera/slot/camera.h"

namespace {

const char* const kOspVersionLimit = "23.12.01";

// Key of "UVCProfiles" <- control; controls 7 and 14 fill a mode key from their flags too.
struct UvcProfileKey {
  KX_UVC_IMAGE_PROPERTIES control;
  const char* valueKey;
  const char* flagKey;  // nullptr: the flags are not kept
};
const UvcProfileKey kUvcProfileKeys[] = {
    {static_cast<KX_UVC_IMAGE_PROPERTIES>(7), "WhiteBalanceTemperature", "WhiteBalanceMode"},
    {static_cast<KX_UVC_IMAGE_PROPERTIES>(14), "ExposureTime", "ExposureMode"},
    {static_cast<KX_UVC_IMAGE_PROPERTIES>(9), "ExposureGain", nullptr},
    {static_cast<KX_UVC_IMAGE_PROPERTIES>(0), "Brightness", nullptr},
    {static_cast<KX_UVC_IMAGE_PROPERTIES>(1), "Contrast", nullptr},
    {static_cast<KX_UVC_IMAGE_PROPERTIES>(3), "Saturation", nullptr},
    {static_cast<KX_UVC_IMAGE_PROPERTIES>(4), "Sharpness", nullptr},
    {static_cast<KX_UVC_IMAGE_PROPERTIES>(5), "Gamma", nullptr},
    {static_cast<KX_UVC_IMAGE_PROPERTIES>(13), "Zoom", nullptr},
    {static_cast<KX_UVC_IMAGE_PROPERTIES>(10), "Pan", nullptr},
    {static_cast<KX_UVC_IMAGE_PROPERTIES>(11), "Tilt", nullptr},
    {static_cast<KX_UVC_IMAGE_PROPERTIES>(8), "BacklightCompensation", nullptr},
};

struct IspProfileKey {
  const char* key;
  int control;
};
const IspProfileKey kIspProfileKeys[] = {
    {"WhiteBalanceMode", 3}, {"WhiteBalanceTemperature", 4}, {"ExposureMode", 5}, {"ExposureTime", 6},
    {"ExposureMinTime", 7},  {"ExposureMaxTime", 8},         {"ExposureGain", 9}, {"Gamma", 10},
    {"Saturation", 2},       {"Contrast", 1},                {"Sharpness", 11},   {"BacklightCompensation", 12},
    {"Brightness", 0},       {"JpegQual", 20},               {"Denoise", 14},     {"SpecialEffectMode", 13},
    {"Zoom", 18},            {"Pan", 16},                    {"Tilt", 17},        {"FlipMode", 15},
    {"FlickMode", 19},
};

bool supportsOspProfile(const CameraInfo& info) {
  if (!info.isMipi && compareVersion(info.uvcVersion.toStdString(), kOspVersionLimit) >= 0 &&
      compareVersion(info.ispVersion.toStdString(), kOspVersionLimit) >= 0)
    return true;
  return info.isPAXS && compareVersion(info.ispVersion.toStdString(), kOspVersionLimit) >= 0;
}

}  // namespace

QJsonObject Camera::currentProfile() {
  std::lock_guard lock(mutex_);
  return currentProfile_;
}

int Camera::profileIndexOf(const QStringList& names) {
  const QJsonObject profile = currentProfile();
  if (profile.isEmpty()) return -1;
  return static_cast<int>(names.indexOf(profile.value("ProfileName").toString()));
}

int Camera::matchProfileFormat(const QJsonObject& cameraProfile, const std::vector<KxFormat>& formats,
                               KxFormat& format) {
  const QString pixelFormat = cameraProfile.value("PixelFormat").toString();
  const int framerate = cameraProfile.value("Framerate").toInt(-1);
  const int width = cameraProfile.value("Width").toInt(-1);
  const int height = cameraProfile.value("Height").toInt(-1);
  for (const KxFormat& entry : formats) {
    if (formatNames_.value(entry.format) == pixelFormat && entry.framerate == framerate && entry.width == width &&
        entry.height == height) {
      format = entry;
      return 0;
    }
  }
  auto text = [&](const char* key) { return cameraProfile.value(key).toVariant().toString().toStdString(); };
  spdlog::error("[{}] Not found profile format in formatlist, width:{}, height:{}, framerate:{}, format:{}",
                cameraIdx_, text("Width"), text("Height"), text("Framerate"), text("PixelFormat"));
  return -1;
}

void Camera::chooseOpeningProfile(const std::shared_ptr<KxCamera>& camera, CameraInfo& info,
                                  const std::vector<KxFormat>& formats, KxFormat& format) {
  const QStringList names = profileStore_ ? profileStore_->getProfileNames(info.name) : QStringList();

  if (supportsOspProfile(info)) {
    KX_OSP_PROFILE_FLAG flag = KX_OSP_PROFILE_DISABLE;
    info.ospFlagResult = KxGetOSPProfileFlag(camera, flag);
    info.ospFlag = flag;
  } else {
    info.ospFlagResult = -1;
  }
  if (info.ospFlagResult < 1) emit ospProfileAvailableChanged(cameraIdx_, false);

  QJsonObject profile;
  if (info.pendingProfileIdx != -1) {
    if (profileStore_ && profileStore_->isProfileAvailable(info.name, info.pendingProfileIdx)) {
      profile = profileStore_->getProfile(info.name, info.pendingProfileIdx);
      std::lock_guard lock(mutex_);
      profilePending_ = true;
      currentProfile_ = profile;
    }
    emit profilesNameChanged(cameraIdx_, names, info.pendingProfileIdx);
    info.pendingProfileIdx = -1;
  } else if (info.ospFlag == KX_OSP_PROFILE_ENABLE || info.ospFlag == KX_OSP_PROFILE_SAVE) {
    std::string json;
    if (KxGetOSPProfileConfig(camera, json) == 0) {
      QJsonParseError error;
      const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
      if (error.error != QJsonParseError::NoError)
        spdlog::error("[{}] Load json profiles failed: {}", cameraIdx_, error.errorString().toStdString());
      if (document.isObject()) {
        profile = document.object();
        {
          std::lock_guard lock(mutex_);
          ospProfile_ = profile;
          currentProfile_ = profile;
        }
        emit ospProfileAvailableChanged(cameraIdx_, true);
      }
    }
    emit profilesNameChanged(cameraIdx_, names, -1);
  } else {
    emit profilesNameChanged(cameraIdx_, names, -1);
  }

  if (!profile.isEmpty()) {
    matchProfileFormat(profile.value("CameraProfile").toObject(), formats, format);
    info.uvcMode = profile.value("ControlMode").toString() == "UVC";
  }
}

void Camera::loadPendingProfile() {
  std::lock_guard sdkLock(sdkMutex_);
  QJsonObject profile;
  bool isKyveroCam = false;
  bool pending = false;
  {
    std::lock_guard lock(mutex_);
    pending = profilePending_;
    profilePending_ = false;
    profile = currentProfile_;
    isKyveroCam = info_.isKyveroCam;
  }
  if (!isKyveroCam || !pending || profile.isEmpty()) return;
  const std::shared_ptr<KxCamera> camera = handle();
  const QByteArray json = QJsonDocument(profile).toJson(QJsonDocument::Compact);
  if (KxLoadProfileConfig(camera, json.toStdString()) < 0) {
    // The SDK still holds the document loaded before, another profile: applying it would be wrong.
    spdlog::error("[{}] Load profile failed", cameraIdx_);
    return;
  }
  spdlog::info("[{}] Load profile successful", cameraIdx_);
  if (profile.value("ControlMode").toString() == "UVC") setISPDefault();
  if (KxActivateProfileImageProcessing(camera) < 0)
    spdlog::error("[{}] Activate profile control failed", cameraIdx_);
  else
    spdlog::info("[{}] Activate profile control settings successful", cameraIdx_);
}

void Camera::applyProfile(const QJsonObject& profile, bool osp) {
  spdlog::info("[{}] Activate {} profile", cameraIdx_, profile.value("ProfileName").toString().toStdString());
  std::vector<KxFormat> formats;
  KxFormat format;
  {
    std::lock_guard lock(mutex_);
    profilePending_ = true;
    currentProfile_ = profile;
    if (osp) ospProfile_ = profile;
    formats = formatList_;
    format = currentFormat_;
    info_.uvcMode = profile.value("ControlMode").toString() == "UVC";
  }
  // Matched against the list of the device open now, not the one open when the command came.
  matchProfileFormat(profile.value("CameraProfile").toObject(), formats, format);
  if (applyFormat(format) < 0) return;
  captureThread_->start();
  if (osp)
    spdlog::info("[{}] Activate osp profile format settings successful", cameraIdx_);
  else
    spdlog::info("[{}] Activate profile format settings successful", cameraIdx_);
}

void Camera::activateProfile(int index) {
  if (!profileStore_) return;
  tasks_.post([this, index] { activateProfileTask(index); });
}

void Camera::activateProfileTask(int index) {
  const CameraInfo current = info();
  if (!current.isKyveroCam || !profileStore_->isProfileAvailable(current.name, index)) return;
  const QJsonObject profile = profileStore_->getProfile(current.name, index);
  emit profilesNameChanged(cameraIdx_, profileStore_->getProfileNames(current.name), index);
  applyProfile(profile, false);
}

void Camera::activateOSPProfile() {
  tasks_.post([this] {
    std::string json;
    if (KxGetOSPProfileConfig(handle(), json) != 0) {
      spdlog::error("[{}] Can't get osp profile", cameraIdx_);
      return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError)
      spdlog::error("[{}] Load json profiles failed: {}", cameraIdx_, error.errorString().toStdString());
    if (!document.isObject()) return;
    applyProfile(document.object(), true);
  });
}

// A store command given now must not overtake a save still queued, nor be
// overtaken by one given later.
void Camera::postStoreCommand(bool namesPosition, std::function<int(const QString& device)> command,
                              std::function<void()> done) {
  if (!profileStore_) return;
  const QString device = info().name;
  const uint64_t shown = listRefusalsShown_;
  tasks_.post(
      [this, namesPosition, device, shown, command = std::move(command), done = std::move(done)] {
        if (namesPosition && shown != listRefusals_.load())
          spdlog::error("[{}] Profile command refused: the list it was given for has changed", cameraIdx_);
        else if (command(device) == ProfileStore::kListChanged)
          refuseChangedList(device);
        if (done) done();
      },
      true);
}

void Camera::refuseChangedList(const QString& device) {
  const uint64_t refusals = ++listRefusals_;
  emit alert("Profiles changed by another KyveroViewer",
             QString("The profiles of %1 were changed in another window. The list now shows them as stored; "
                     "please choose the profile again.")
                 .arg(device));
  if (info().name == device) {
    const QStringList names = profileStore_->getProfileNames(device);
    emit profilesNameChanged(cameraIdx_, names, profileIndexOf(names));
  }
  // Delivered after the list above: from then on the page names places in it.
  QMetaObject::invokeMethod(
      this, [this, refusals] { listRefusalsShown_ = std::max(listRefusalsShown_, refusals); }, Qt::QueuedConnection);
}

void Camera::addProfile(QString profileName) {
  postStoreCommand(true, [this, profileName](const QString& device) {
    return profileStore_->addProfile(device, profileName);
  });
}

// The page asks whether its selection is available as soon as it has
// removed the entry, before this runs: it is told again afterwards.
void Camera::deleteProfile(int index) {
  postStoreCommand(true, [this, index](const QString& device) {
    const int result = profileStore_->deleteProfile(device, index);
    if (result == ProfileStore::kListChanged || info().name != device) return result;
    const QStringList names = profileStore_->getProfileNames(device);
    emit profilesNameChanged(cameraIdx_, names, std::min(index, static_cast<int>(names.size()) - 1));
    return result;
  });
}

void Camera::editProfileName(int index, QString profileName) {
  postStoreCommand(true, [this, index, profileName](const QString& device) {
    return profileStore_->editProfileName(device, index, profileName);
  });
}

// A failure the log alone would keep from the user: the alert names the file.
void Camera::exportProfile(int index, QString path) {
  postStoreCommand(true, [this, index, path](const QString& device) {
    const int result = profileStore_->exportProfile(device, index, path);
    if (result != 0 && result != ProfileStore::kListChanged)
      emit alert("Export profile failed", "The profile could not be saved to " +
                                              (path.endsWith(".json") ? path : path + ".json") +
                                              ".\nPlease choose another folder or file name.");
    return result;
  });
}

void Camera::setDefaultProfile(int index) {
  postStoreCommand(true, [this, index](const QString& device) {
    return profileStore_->setDefaultProfile(device, index);
  });
}

// A save still queued counts: it writes a camera profile.
bool Camera::isProfileAvailable(int index) {
  const CameraInfo current = info();
  if (!current.isKyveroCam || !profileStore_) return false;
  {
    std::lock_guard lock(mutex_);
    if (pendingSaves_.count({current.name, index}) > 0) return true;
  }
  return profileStore_->isProfileAvailable(current.name, index);
}

// Names no place in the list: it lands on the latest one.
void Camera::importProfile(QString path) {
  postStoreCommand(false, [this, path](const QString& device) {
    QJsonObject profile;
    const int result = profileStore_->importProfile(path, profile);
    if (result < 0 && result != ProfileStore::kListChanged)
      emit alert("Import profile failed", "No profile could be imported from " + path +
                                              ".\nPlease choose a profile file exported by KyveroViewer.");
    if (result < 0 || profile.value("ProductName").toString() != device || info().name != device) return result;
    const QStringList names = profileStore_->getProfileNames(device);
    const int last = static_cast<int>(names.size()) - 1;
    emit profilesNameChanged(cameraIdx_, names, last);
    activateProfileTask(last);
    return result;
  });
}

// The control values are the ones the user sees at the click (the control
// pages write them on this thread); the stored profile and the format are
// taken by the queued task, after the commands before it, so they are the
// ones those commands left.
void Camera::saveProfile(int index, QString controlMode) {
  if (!profileStore_) return;
  const CameraInfo current = info();
  const std::shared_ptr<KxCamera> camera = handle();
  QJsonObject profile;
  profile.insert("GenerateDate", QDateTime::currentDateTime().toString("yyyy-MM-dd'T'hh:mm:ss"));
  profile.insert("ProductName", current.name);
  profile.insert("UID", current.uid);
  profile.insert("ControlMode", controlMode);
  profile.insert("ProfileVersion", "2");

  QJsonObject uvc;
  for (const UvcProfileKey& key : kUvcProfileKeys) {
    long value = 0;
    int flag = 0;
    // A MIPI camera has no UVC controls; a failed read keeps 0.
    if (!current.isMipi && KxGetUVCImageProcessing(camera, key.control, value, flag) != 0) value = flag = 0;
    uvc.insert(key.valueKey, static_cast<int>(value));
    if (key.flagKey != nullptr) uvc.insert(key.flagKey, flag);
  }
  profile.insert("UVCProfiles", uvc);

  QJsonObject isp;
  for (const IspProfileKey& key : kIspProfileKeys) isp.insert(key.key, 0);
  try {
    for (const IspProfileKey& key : kIspProfileKeys) {
      int value = 0;
      int flag = 0;
      if (KxGetISPImageProcessing(camera, static_cast<KX_ISP_IMAGE_PROPERTIES>(key.control), value, flag) == 0)
        isp.insert(key.key, value);
    }
  } catch (const std::exception& error) {
    spdlog::error("Get ISP profile failed: {}", error.what());
  }
  profile.insert("ISPProfiles", isp);
  {
    std::lock_guard lock(mutex_);
    pendingSaves_.insert({current.name, index});
  }
  postStoreCommand(
      true, [this, index, profile](const QString& device) { return saveProfileTask(device, index, profile); },
      [this, name = current.name, index] {
        std::lock_guard lock(mutex_);
        pendingSaves_.erase(pendingSaves_.find({name, index}));
      });
}

int Camera::saveProfileTask(const QString& device, int index, const QJsonObject& values) {
  QJsonObject profile = profileStore_->getProfile(device, index);
  for (auto value = values.begin(); value != values.end(); ++value) profile.insert(value.key(), value.value());
  profile.remove("SerialNumber");
  const KxFormat format = currentFormat();
  profile.insert("CameraProfile", QJsonObject{{"Width", format.width},
                                              {"Height", format.height},
                                              {"Framerate", format.framerate},
                                              {"PixelFormat", formatNames_.value(format.format)}});
  const int result = profileStore_->saveProfile(device, index, profile);
  if (result != ProfileStore::kListChanged) {
    std::lock_guard lock(mutex_);
    currentProfile_ = profile;
  }
  return result;
}

void Camera::enableOSPProfile() {
  if (KxSetOSPProfileFlag(handle(), KX_OSP_PROFILE_ENABLE) < 0) {
    spdlog::error("[{}] Enable osp profile failed", cameraIdx_);
    return;
  }
  spdlog::info("[{}] Enable osp profile", cameraIdx_);
  emit ospProfileAvailableChanged(cameraIdx_, true);
}

void Camera::disableOSPProfile() {
  if (KxSetOSPProfileFlag(handle(), KX_OSP_PROFILE_DISABLE) < 0) {
    spdlog::error("[{}] Disable osp profile failed", cameraIdx_);
    return;
  }
  spdlog::info("[{}] Disable osp profile", cameraIdx_);
  emit ospProfileAvailableChanged(cameraIdx_, false);
}

// The control mode is not kept: the camera saves its present settings as they are.
void Camera::saveOSPProfile(QString) {
  if (KxSetOSPProfileFlag(handle(), KX_OSP_PROFILE_SAVE) < 0) {
    spdlog::error("[{}] Save osp profile failed", cameraIdx_);
    return;
  }
  spdlog::info("[{}] Save osp profile", cameraIdx_);
  emit ospProfileAvailableChanged(cameraIdx_, true);
}

void Camera::clearOSPProfile() {
  setUVCDefault();
  setISPDefault();
  if (KxSetOSPProfileFlag(handle(), KX_OSP_PROFILE_SAVE) < 0)
    spdlog::error("[{}] Save osp profile to default failed", cameraIdx_);
  else
    spdlog::info("[{}] Save osp profile to default", cameraIdx_);
}
