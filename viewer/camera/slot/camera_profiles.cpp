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
  const ProfileStore::List list = profileStore_ ? profileStore_->profileList(info.name) : ProfileStore::List();
  const QStringList& names = list.names;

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
    reportProfiles(names, info.pendingProfileIdx, list.revision);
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
    reportProfiles(names, -1, list.revision);
  } else {
    reportProfiles(names, -1, list.revision);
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
  if (!profileStore_ || refusedForUpdate("Profile activation")) return;
  tasks_.post([this, index, shown = shownRevision_] { activateProfileTask(index, shown); });
}

// shown: the list the page picked from; kHeldList for the slot's own pick.
void Camera::activateProfileTask(int index, uint64_t shown) {
  const CameraInfo current = info();
  if (!current.isKyveroCam) return;
  const ProfileStore::Given given = shown == ProfileStore::kHeldList ? ProfileStore::Given() : givenFor(shown);
  QJsonObject profile;
  const int result = profileStore_->getProfile(current.name, index, given, profile);
  if (result == ProfileStore::kListChanged) refuseChangedList(current.name, given.revision);
  if (result != 0) return;
  const ProfileStore::List list = profileStore_->profileList(current.name);
  reportProfiles(list.names, index, list.revision);
  applyProfile(profile, false);
}

void Camera::activateOSPProfile() {
  if (refusedForUpdate("Profile activation")) return;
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
void Camera::postStoreCommand(bool namesPosition,
                              std::function<int(const QString& device, ProfileStore::Given& given)> command,
                              std::function<void()> done) {
  if (!profileStore_) return;
  const QString device = info().name;
  const uint64_t shown = namesPosition ? shownRevision_ : ProfileStore::kHeldList;
  const uint64_t reportsAtGiven = reports_;
  tasks_.post(
      [this, device, shown, reportsAtGiven, command = std::move(command), done = std::move(done)] {
        ProfileStore::Given given = shown == ProfileStore::kHeldList ? ProfileStore::Given() : givenFor(shown);
        given.origin = this;
        const uint64_t asked = given.revision;
        const bool overtaken = reports_ != reportsAtGiven;
        const int result = command(device, given);
        storeCommandDone(device, asked, given, result, overtaken);
        if (done) done();
      },
      true);
}

ProfileStore::Given Camera::givenFor(uint64_t shown) {
  ProfileStore::Given given;
  given.revision = shown;
  for (auto next = successors_.find(given.revision); next != successors_.end();
       next = successors_.find(given.revision))
    given.revision = next->second;
  return given;
}

void Camera::storeCommandDone(const QString& device, uint64_t given, const ProfileStore::Given& asked, int result,
                              bool overtaken) {
  if (result == ProfileStore::kListChanged) {
    refuseChangedList(device, given);
    return;
  }
  if (result == 0 || result == ProfileStore::kNotWritten) {
    // The page made the same change to the list it shows: commands given for
    // that list name places in the changed one.
    if (given != ProfileStore::kHeldList && asked.after != given) {
      successors_[given] = asked.after;
      // Only a few clicks can still be on their way for an old list.
      while (successors_.size() > 64) successors_.erase(successors_.begin());
    }
    // A list reported since the command was given replaced the page's own
    // change: it is shown the list with it.
    if (asked.after != given && overtaken) showStoredList(device);
  }
  // Said once for the changes the file has not taken; again for the first
  // one after those were written or set aside.
  if (result != ProfileStore::kNotWritten || asked.keptUnwritten) return;
  emit alert("Profiles not saved",
             QString("The profile change could not be written to %1. It is kept in this window but is not saved "
                     "yet: it is saved with the next profile change that can be written, unless the same profiles are "
                     "changed in another window or another KyveroViewer first.")
                 .arg(profileStore_->filePath()));
}

void Camera::refuseChangedList(const QString& device, uint64_t given) {
  if (refusedFor_ != given) {
    refusedFor_ = given;
    emit alert("Profiles changed",
               QString("The profiles of %1 were changed in another window or another KyveroViewer. The list now "
                       "shows them as stored; please choose the profile again.")
                   .arg(device));
  } else {
    spdlog::error("[{}] Profile command refused: the list it was given for has changed", cameraIdx_);
  }
  const ProfileStore::List list = profileStore_->profileList(device);
  if (list.revision != lastReported_) showStoredList(device);
}

// The page takes the list in a queued call; the revision is noted by the
// event queued just before it, so that what the page does on taking it (a
// default it stores) already counts for it. No click comes between the two.
void Camera::reportProfiles(const QStringList& names, int index, uint64_t revision) {
  std::lock_guard lock(reportMutex_);
  ++reports_;
  lastReported_ = revision;
  QMetaObject::invokeMethod(this, [this, revision] { shownRevision_ = revision; }, Qt::QueuedConnection);
  emit profilesNameChanged(cameraIdx_, names, index);
}

bool Camera::showsStoredList(const QString& device) {
  const CameraInfo current = info();
  return current.isKyveroCam && current.name == device && profileStore_;
}

void Camera::showStoredList(const QString& device) {
  if (!showsStoredList(device)) return;
  const ProfileStore::List list = profileStore_->profileList(device);
  reportProfiles(list.names, profileIndexOf(list.names), list.revision);
}

// Any thread. This slot's own change is already on its page. A change kept
// unsaved that another program's replaced is said by each page showing the
// device, and by the slot whose command found it, whatever it shows.
void Camera::onStoredListChanged(const QString& device, const void* origin, bool own, bool lost) {
  if (lost && (origin == this || showsStoredList(device)))
    emit alert("Profile change not saved",
               QString("The profile change of %1 that was kept in this window was not saved and is gone: the "
                       "profiles of %1 were changed in another window or another KyveroViewer. The list shows "
                       "them as stored.")
                   .arg(device));
  if (origin == this && own) return;
  showStoredList(device);
}

void Camera::reportProfileNames() {
  const CameraInfo current = info();
  if (current.name.isEmpty()) return;
  if (current.isKyveroCam && profileStore_ != nullptr)
    showStoredList(current.name);
  else
    reportProfiles(QStringList(), -1, 0);
}

void Camera::addProfile(QString profileName) {
  postStoreCommand(true, [this, profileName](const QString& device, ProfileStore::Given& given) {
    return profileStore_->addProfile(device, profileName, &given);
  });
}

// The page asks whether its selection is available as soon as it has
// removed the entry, before this runs: it is told again afterwards.
void Camera::deleteProfile(int index) {
  postStoreCommand(true, [this, index](const QString& device, ProfileStore::Given& given) {
    const int result = profileStore_->deleteProfile(device, index, &given);
    if (result == ProfileStore::kListChanged || info().name != device) return result;
    const ProfileStore::List list = profileStore_->profileList(device);
    reportProfiles(list.names, std::min(index, static_cast<int>(list.names.size()) - 1), list.revision);
    return result;
  });
}

void Camera::editProfileName(int index, QString profileName) {
  postStoreCommand(true, [this, index, profileName](const QString& device, ProfileStore::Given& given) {
    return profileStore_->editProfileName(device, index, profileName, &given);
  });
}

// A failure the log alone would keep from the user: the alert names the file.
void Camera::exportProfile(int index, QString path) {
  postStoreCommand(true, [this, index, path](const QString& device, ProfileStore::Given& given) {
    const int result = profileStore_->exportProfile(device, index, path, &given);
    if (result != 0 && result != ProfileStore::kListChanged)
      emit alert("Export profile failed", "The profile could not be saved to " +
                                              (path.endsWith(".json") ? path : path + ".json") +
                                              ".\nPlease choose another folder or file name.");
    return result;
  });
}

void Camera::setDefaultProfile(int index) {
  postStoreCommand(true, [this, index](const QString& device, ProfileStore::Given& given) {
    return profileStore_->setDefaultProfile(device, index, &given);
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
// A profile stored in memory only (kNotWritten) is shown and applied too.
void Camera::importProfile(QString path) {
  postStoreCommand(false, [this, path](const QString& device, ProfileStore::Given& given) {
    QJsonObject profile;
    const int result = profileStore_->importProfile(path, profile, &given);
    if (result == -1)
      emit alert("Import profile failed", "No profile could be imported from " + path +
                                              ".\nPlease choose a profile file exported by KyveroViewer.");
    if ((result != 0 && result != ProfileStore::kNotWritten) || profile.value("ProductName").toString() != device ||
        info().name != device)
      return result;
    const ProfileStore::List list = profileStore_->profileList(device);
    const int last = static_cast<int>(list.names.size()) - 1;
    reportProfiles(list.names, last, list.revision);
    activateProfileTask(last, ProfileStore::kHeldList);
    return result;
  });
}

// The control values are the ones the user sees at the click (the control
// pages write them on this thread); the stored profile and the format are
// taken by the queued task, after the commands before it, so they are the
// ones those commands left.
void Camera::saveProfile(int index, QString controlMode) {
  // Its reads would go to the camera between the update's.
  if (!profileStore_ || refusedForUpdate("Profile save")) return;
  const CameraInfo current = info();
  const std::shared_ptr<KxCamera> camera = handle();
  QJsonObject profile;
  profile.insert("GenerateDate", QDateTime::currentDateTime().toString("yyyy-MM-dd'T'hh:mm:ss"));
  profile.insert("ProductName", current.name);
  profile.insert("UID", current.uid);
  profile.insert("ControlMode", controlMode);
  profile.insert("ProfileVersion", "2");

  // A profile holds what the camera reported: a control it offers whose value
  // does not read (refused, or the camera has left) makes the save store nothing.
  QStringList unread;
  QJsonObject uvc;
  for (const UvcProfileKey& key : kUvcProfileKeys) {
    long value = 0;
    int flag = 0;
    // A MIPI camera has no UVC controls; one the camera does not offer keeps 0.
    if (!current.isMipi && KxGetUVCImageProcessing(camera, key.control, value, flag) != 0) {
      value = flag = 0;
      if (uvcOffered(camera, key.control)) unread.append(QString("UVC ") + uvcControlName(key.control));
    }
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
      else
        unread.append(QString("ISP ") + ispControlName(key.control));
    }
  } catch (const std::exception& error) {
    spdlog::error("Get ISP profile failed: {}", error.what());
    unread.append("ISP controls");
  }
  profile.insert("ISPProfiles", isp);
  // Reads fail on a camera that has left: the device list is taken again now, so that the
  // slot's stop for a camera gone from it is queued before this save.
  if (!unread.isEmpty()) getDeviceList();
  {
    std::lock_guard lock(mutex_);
    pendingSaves_.insert({current.name, index});
  }
  postStoreCommand(
      true,
      [this, index, profile, unread, location = current.location](const QString& device,
                                                                   ProfileStore::Given& given) {
        // Its zeros are no settings: the stored profile stays as it was.
        if (!unread.isEmpty() && info().location != location) {
          spdlog::error("[{}] Save profile failed: the camera was disconnected", cameraIdx_);
          emit alert("Save profile failed",
                     "The camera was disconnected while its settings were read.\nThe stored profile is kept as it was.");
          return -1;
        }
        if (!unread.isEmpty()) {
          spdlog::error("[{}] Save profile failed: the camera did not report {}", cameraIdx_,
                        unread.join(", ").toStdString());
          emit alert("Save profile failed",
                     QString("The camera did not report every setting (%1) while they were read.\nThe stored "
                             "profile is kept as it was; please save again.")
                         .arg(unread.join(", ")));
          return -1;
        }
        return saveProfileTask(device, index, profile, given);
      },
      [this, name = current.name, index] {
        std::lock_guard lock(mutex_);
        pendingSaves_.erase(pendingSaves_.find({name, index}));
      });
}

int Camera::saveProfileTask(const QString& device, int index, const QJsonObject& values, ProfileStore::Given& given) {
  QJsonObject profile = profileStore_->getProfile(device, index);
  for (auto value = values.begin(); value != values.end(); ++value) profile.insert(value.key(), value.value());
  profile.remove("SerialNumber");
  const KxFormat format = currentFormat();
  profile.insert("CameraProfile", QJsonObject{{"Width", format.width},
                                              {"Height", format.height},
                                              {"Framerate", format.framerate},
                                              {"PixelFormat", formatNames_.value(format.format)}});
  const int result = profileStore_->saveProfile(device, index, profile, &given);
  if (result == 0 || result == ProfileStore::kNotWritten) {
    std::lock_guard lock(mutex_);
    currentProfile_ = profile;
  }
  return result;
}

void Camera::enableOSPProfile() {
  if (refusedForUpdate("Camera profile change")) return;
  if (KxSetOSPProfileFlag(handle(), KX_OSP_PROFILE_ENABLE) < 0) {
    spdlog::error("[{}] Enable osp profile failed", cameraIdx_);
    ospCommandRefused("Enable OSP profile failed", "The camera did not enable its own profile.");
    return;
  }
  spdlog::info("[{}] Enable osp profile", cameraIdx_);
  emit ospProfileAvailableChanged(cameraIdx_, true);
}

void Camera::disableOSPProfile() {
  if (refusedForUpdate("Camera profile change")) return;
  if (KxSetOSPProfileFlag(handle(), KX_OSP_PROFILE_DISABLE) < 0) {
    spdlog::error("[{}] Disable osp profile failed", cameraIdx_);
    ospCommandRefused("Disable OSP profile failed", "The camera did not disable its own profile.");
    return;
  }
  spdlog::info("[{}] Disable osp profile", cameraIdx_);
  emit ospProfileAvailableChanged(cameraIdx_, false);
}

// The control mode is not kept: the camera saves its present settings as they are.
void Camera::saveOSPProfile(QString) {
  if (refusedForUpdate("Camera profile change")) return;
  if (KxSetOSPProfileFlag(handle(), KX_OSP_PROFILE_SAVE) < 0) {
    spdlog::error("[{}] Save osp profile failed", cameraIdx_);
    ospCommandRefused("Save OSP profile failed", "The camera did not save its present settings into its own profile.");
    return;
  }
  spdlog::info("[{}] Save osp profile", cameraIdx_);
  emit ospProfileAvailableChanged(cameraIdx_, true);
}

void Camera::clearOSPProfile() {
  if (refusedForUpdate("Camera profile change")) return;
  setUVCDefault();
  setISPDefault();
  if (KxSetOSPProfileFlag(handle(), KX_OSP_PROFILE_SAVE) < 0) {
    spdlog::error("[{}] Save osp profile to default failed", cameraIdx_);
    ospCommandRefused("Clear OSP profile failed", "The camera did not save the default settings into its own profile.");
  } else {
    spdlog::info("[{}] Save osp profile to default", cameraIdx_);
  }
}

// The refused command may still have reached the camera: its flag says what holds.
// A flag that cannot be read leaves the page with the state last reported.
void Camera::ospCommandRefused(const QString& title, const QString& text) {
  KX_OSP_PROFILE_FLAG flag = KX_OSP_PROFILE_DISABLE;
  const bool read = KxGetOSPProfileFlag(handle(), flag) == 0;
  if (read) emit ospProfileAvailableChanged(cameraIdx_, flag == KX_OSP_PROFILE_ENABLE || flag == KX_OSP_PROFILE_SAVE);
  emit alert(title, text + (read ? "\nThe page shows the camera's present setting."
                                 : "\nIts present setting could not be read."));
}
