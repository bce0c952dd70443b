#include "camera/profiles/profile_store.h"

#include <spdlog/spdlog.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <cmath>
#include <limits>
#include <memory>

#include <rapidjson/document.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>

#include "camera/util/save_file.h"

// Generated at configure time from the SDK's schema source.
extern const char* const kViewerProfileSchema;

namespace {

const QString kProfiles = "profiles";
const QString kDefaultProfile = "DefaultProfile";
const QString kProfileName = "ProfileName";

void logInfo(const QString& line) { spdlog::info("{}", line.toStdString()); }
void logError(const QString& line) { spdlog::error("{}", line.toStdString()); }

// Replaces the file through a temporary beside it, so that a failed or cut
// write leaves the previous file as it was.
// opened tells an open failure from a failed write or commit.
bool writeWhole(const QString& path, const QByteArray& bytes, bool& opened, QString& error) {
  QSaveFile file(path);
  opened = file.open(QIODevice::WriteOnly | QIODevice::Text);
  if (!opened) {
    error = file.errorString();
    return false;
  }
  if (!writeAndCommitSaveFile(file, bytes, &error)) return false;
  return true;
}

QString uriFragment(const rapidjson::Pointer& pointer) {
  rapidjson::StringBuffer buffer;
  pointer.StringifyUriFragment(buffer);
  return QString::fromUtf8(buffer.GetString()).trimmed();
}

const rapidjson::SchemaDocument* schemaDocument() {
  // Built once; read-only afterwards, so validators on any thread may share it.
  static const std::unique_ptr<rapidjson::SchemaDocument> schema = [] {
    rapidjson::Document json;
    json.Parse(kViewerProfileSchema);
    return json.HasParseError() ? nullptr : std::make_unique<rapidjson::SchemaDocument>(json);
  }();
  return schema.get();
}

// The older layout's value types: numbers, or booleans for the modes.
// A number that is not finite or does not fit an int after scaling has no
// meaning for the camera: the key keeps its default, and the log says why.
int oldNumber(const char* key, const QJsonValue& value, double scale, int fallback) {
  const double scaled = std::trunc(value.toDouble() * scale);
  if (!std::isfinite(scaled) || scaled < static_cast<double>(std::numeric_limits<int>::min()) ||
      scaled > static_cast<double>(std::numeric_limits<int>::max())) {
    logError(QString("Profile value of %1 is out of range: %2, the default %3 is used")
                 .arg(key)
                 .arg(value.toDouble())
                 .arg(fallback));
    return fallback;
  }
  return static_cast<int>(scaled);
}
int oldBool(const QJsonValue& value) {
  return (value.isBool() ? value.toBool() : value.toDouble() != 0) ? 1 : 0;
}

}  // namespace

const char* ProfileStore::schemaText() { return kViewerProfileSchema; }

void ProfileStore::load(const QString& filePath) {
  std::lock_guard lock(mutex_);
  filePath_ = filePath;
  root_ = QJsonObject();
  QFile file(filePath);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    logError(QString("Load json profiles failed: %1").arg(file.errorString()));
    return;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) {
    keepDamagedFile(error.errorString());
    return;
  }
  if (!document.isObject()) {
    keepDamagedFile("the top level is not an object");
    return;
  }
  root_ = document.object();
}

void ProfileStore::keepDamagedFile(const QString& reason) {
  logError(QString("Load json profiles failed: %1").arg(reason));
  // The first change would rewrite the file: keep what cannot be read first.
  QString kept = filePath_ + ".damaged";
  for (int n = 1; QFileInfo::exists(kept); ++n) kept = QString("%1.damaged.%2").arg(filePath_).arg(n);
  if (QFile::rename(filePath_, kept) || QFile::copy(filePath_, kept))
    logError(QString("Kept the unreadable profile file as %1").arg(kept));
  else
    logError(QString("Could not keep the unreadable profile file %1 as %2").arg(filePath_, kept));
}

int ProfileStore::write() {
  std::lock_guard lock(mutex_);
  return writeLocked();
}

int ProfileStore::writeLocked() {
  bool opened = false;
  QString error;
  if (!writeWhole(filePath_, QJsonDocument(root_).toJson(QJsonDocument::Indented), opened, error)) {
    logError(QString("Write json profiles failed: %1").arg(filePath_));
    logError(QString("The profile file stays as it was: %1").arg(error));
    return -1;
  }
  return 0;
}

QJsonArray ProfileStore::profilesLocked(const QString& device) const {
  // A null member (earlier versions wrote some) is a device without profiles.
  return root_.value(device).toObject().value(kProfiles).toArray();
}

void ProfileStore::putProfilesLocked(const QString& device, const QJsonArray& profiles) {
  QJsonObject deviceObject = root_.value(device).toObject();
  deviceObject.insert(kProfiles, profiles);
  root_.insert(device, deviceObject);
}

bool ProfileStore::inRangeLocked(const QString& device, int index) const {
  if (index >= 0 && index < profilesLocked(device).size()) return true;
  logError(QString("Profile index %1 is out of range for %2").arg(index).arg(device));
  return false;
}

void ProfileStore::addProfile(const QString& device, const QString& profileName) {
  std::lock_guard lock(mutex_);
  logInfo(QString("Add new profile %1").arg(profileName));
  QJsonArray profiles = profilesLocked(device);
  profiles.append(QJsonObject{{kProfileName, profileName}});
  putProfilesLocked(device, profiles);
  if (writeLocked() == 0)
    logInfo("Add profile successful");
  else
    logError("Add profile failed");
}

void ProfileStore::saveProfile(const QString& device, int index, const QJsonObject& profile) {
  std::lock_guard lock(mutex_);
  if (!inRangeLocked(device, index)) return;
  QJsonArray profiles = profilesLocked(device);
  profiles.replace(index, profile);
  putProfilesLocked(device, profiles);
  if (writeLocked() == 0)
    logInfo("Save profile successful");
  else
    logError("Save profile failed");
}

void ProfileStore::editProfileName(const QString& device, int index, const QString& profileName) {
  std::lock_guard lock(mutex_);
  if (!inRangeLocked(device, index)) return;
  QJsonArray profiles = profilesLocked(device);
  QJsonObject profile = profiles.at(index).toObject();
  // The old name twice, as the line has always read.
  logInfo(QString("Rename profile from %1 to %2: %1").arg(profile.value(kProfileName).toString(), profileName));
  profile.insert(kProfileName, profileName);
  profiles.replace(index, profile);
  putProfilesLocked(device, profiles);
  if (writeLocked() == 0)
    logInfo("Rename profile successful");
  else
    logError("Rename profile failed");
}

void ProfileStore::deleteProfile(const QString& device, int index) {
  std::lock_guard lock(mutex_);
  if (!inRangeLocked(device, index)) return;
  QJsonArray profiles = profilesLocked(device);
  logInfo(QString("Delete profile %1").arg(profiles.at(index).toObject().value(kProfileName).toString()));
  profiles.removeAt(index);
  putProfilesLocked(device, profiles);
  if (writeLocked() != 0) logError("Remove profile failed");
}

void ProfileStore::setDefaultProfile(const QString& device, int index) {
  std::lock_guard lock(mutex_);
  if (!inRangeLocked(device, index)) return;
  QJsonObject deviceObject = root_.value(device).toObject();
  deviceObject.insert(kDefaultProfile, index);
  root_.insert(device, deviceObject);
  writeLocked();
}

int ProfileStore::getDefaultProfile(const QString& device) {
  std::lock_guard lock(mutex_);
  return root_.value(device).toObject().value(kDefaultProfile).toInt(0);
}

QStringList ProfileStore::getProfileNames(const QString& device) {
  std::lock_guard lock(mutex_);
  QStringList names;
  for (const QJsonValue& profile : profilesLocked(device)) names.append(profile.toObject().value(kProfileName).toString());
  return names;
}

bool ProfileStore::isProfileAvailable(const QString& device, int index) {
  std::lock_guard lock(mutex_);
  return isProfileAvailableLocked(device, index);
}

bool ProfileStore::isProfileAvailableLocked(const QString& device, int index) const {
  const QJsonArray profiles = profilesLocked(device);
  if (index < 0 || index >= profiles.size()) return false;
  const QJsonValue cameraProfile = profiles.at(index).toObject().value("CameraProfile");
  return !cameraProfile.isNull() && !cameraProfile.isUndefined();
}

QJsonObject ProfileStore::getProfile(const QString& device, int index) {
  std::lock_guard lock(mutex_);
  const QJsonArray profiles = profilesLocked(device);
  if (index < 0 || index >= profiles.size()) return QJsonObject();
  QJsonObject profile = profiles.at(index).toObject();
  if (!profile.contains("ProfileVersion")) profile = convertOldProfile(profile);
  profile.insert("ISPProfiles", profile.value("ISPProfiles").toObject());
  profile.insert("UVCProfiles", profile.value("UVCProfiles").toObject());
  return profile;
}

QJsonObject ProfileStore::convertOldProfile(QJsonObject profile) {
  profile.insert("ProfileVersion", "2");

  enum class Kind { Int, Bool, TimesTen };
  QJsonObject uvc = profile.value("UVCProfiles").toObject();
  struct Rename {
    const char* from;
    const char* to;
    Kind kind;
  };
  static const Rename kUvcRenames[] = {{"WB_Auto", "WhiteBalanceMode", Kind::Bool},
                                       {"Temperature", "WhiteBalanceTemperature", Kind::Int},
                                       {"Exp_Auto", "ExposureMode", Kind::Bool},
                                       {"Exposure", "ExposureTime", Kind::Int},
                                       {"Gain", "ExposureGain", Kind::Int},
                                       {"Backlight_Compensation", "BacklightCompensation", Kind::Int}};
  if (!uvc.contains("Backlight_Compensation") && !uvc.contains("BacklightCompensation"))
    uvc.insert("BacklightCompensation", 240);
  for (const Rename& rename : kUvcRenames) {
    if (!uvc.contains(rename.from)) continue;
    const QJsonValue old = uvc.value(rename.from);
    if (!uvc.contains(rename.to)) uvc.insert(rename.to, rename.kind == Kind::Bool ? oldBool(old) : old.toInt());
    uvc.remove(rename.from);
  }
  profile.insert("UVCProfiles", uvc);

  struct IspKey {
    const char* key;
    const char* from;  // nullptr: the older layout had no such value
    Kind kind;
    int missing;
  };
  static const IspKey kIspKeys[] = {
      {"ExposureGain", "AE_EXP_GAIN", Kind::Int, 1},
      {"ExposureMode", "AE_EXP_MODE", Kind::Int, 2},
      {"ExposureTime", "AE_EXP_TIME", Kind::Int, 33333},
      {"ExposureMinTime", nullptr, Kind::Int, 16666},
      {"ExposureMaxTime", nullptr, Kind::Int, 66666},
      {"WhiteBalanceMode", "AWB_MODE", Kind::Bool, 1},
      {"WhiteBalanceTemperature", "AWB_TEMP", Kind::Int, 5000},
      {"BacklightCompensation", "Backlight_Compensation", Kind::TimesTen, 10},
      {"Brightness", "Brightness", Kind::TimesTen, 0},
      {"JpegQual", "Jpeg_Qual", Kind::Int, 100},
      {"Contrast", "Contrast", Kind::TimesTen, 0},
      {"Denoise", "Denoise", Kind::TimesTen, 0},
      {"SpecialEffectMode", "Effect_Mode", Kind::Int, 0},
      {"FlipMode", "Flip_Mode", Kind::Int, 0},
      {"FlickMode", "Flick_Mode", Kind::Int, 0},
      {"Gamma", "Gamma", Kind::TimesTen, 22},
      {"Saturation", "Saturation", Kind::TimesTen, 10},
      {"Sharpness", "Sharpness", Kind::TimesTen, 0},
      {"Zoom", "ZoomTarget", Kind::TimesTen, 10},
      {"Pan", "Zoom_CTX", Kind::TimesTen, 5},
      {"Tilt", "Zoom_CTY", Kind::TimesTen, 5},
  };
  const QJsonObject oldIsp = profile.value("ISPProfiles").toObject();
  QJsonObject isp;
  for (const IspKey& key : kIspKeys) {
    int value = key.missing;
    if (key.from != nullptr && oldIsp.contains(key.from)) {
      const QJsonValue old = oldIsp.value(key.from);
      value = key.kind == Kind::Bool ? oldBool(old)
                                     : oldNumber(key.from, old, key.kind == Kind::TimesTen ? 10.0 : 1.0, key.missing);
    }
    isp.insert(key.key, value);
  }
  profile.insert("ISPProfiles", isp);
  profile.remove("files");
  logInfo("Converted old schema profile to new schema format");
  return profile;
}

int ProfileStore::exportProfile(const QString& device, int index, const QString& filePath) {
  std::lock_guard lock(mutex_);
  if (!isProfileAvailableLocked(device, index)) {
    logError("Profile is not available");
    return -1;
  }
  const QString path = filePath.endsWith(".json") ? filePath : filePath + ".json";
  const QJsonObject profile = profilesLocked(device).at(index).toObject();
  bool opened = false;
  QString error;
  if (!writeWhole(path, QJsonDocument(profile).toJson(QJsonDocument::Indented), opened, error)) {
    if (!opened)
      logError(QString("Open json profiles failed: %1").arg(path));
    else
      logError(QString("Export profile %1 to %2 failed: %3").arg(profile.value(kProfileName).toString(), path, error));
    return -1;
  }
  logInfo(QString("Export profile %1 to %2 successful").arg(profile.value(kProfileName).toString(), path));
  return 0;
}

int ProfileStore::importProfile(const QString& filePath, QJsonObject& profile) {
  std::lock_guard lock(mutex_);
  profile = QJsonObject();
  QFile file(filePath);
  if (!file.exists()) {
    logError(QString("Not found import Json file: %1").arg(filePath));
    return -1;
  }
  // Only read: a file on a read-only medium imports as well.
  if (!file.open(QIODevice::ReadOnly)) {
    logError(QString("Load json profiles failed: %1").arg(file.errorString()));
    return -1;
  }
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError) {
    logError(QString("Load json profiles failed: %1").arg(error.errorString()));
    return -1;
  }
  if (document.isObject()) profile = document.object();
  if (!validateLocked(profile)) return -1;
  const QString device = profile.value("ProductName").toString();
  QJsonArray profiles = profilesLocked(device);
  profiles.append(profile);
  putProfilesLocked(device, profiles);
  logInfo(QString("Load profile %1 from %2").arg(device, filePath));
  return writeLocked();
}

bool ProfileStore::validateProfile(const QJsonObject& profile) {
  std::lock_guard lock(mutex_);
  return validateLocked(profile);
}

bool ProfileStore::validateLocked(const QJsonObject& profile) const {
  const rapidjson::SchemaDocument* schema = schemaDocument();
  if (schema == nullptr) {
    logError("Validation of schema failed, here is why: ");
    logError("Invalid schema: the profile schema does not parse");
    return false;
  }
  const QByteArray text = QJsonDocument(profile).toJson(QJsonDocument::Compact);
  rapidjson::Document document;
  document.Parse(text.constData(), static_cast<size_t>(text.size()));
  rapidjson::SchemaValidator validator(*schema);
  if (!document.HasParseError() && document.Accept(validator) && validator.IsValid()) return true;
  logError("Validation of schema failed, here is why: ");
  logError(QString("Invalid schema: %1").arg(uriFragment(validator.GetInvalidSchemaPointer())));
  logError(QString("Invalid keyword: %1").arg(QString::fromUtf8(validator.GetInvalidSchemaKeyword())));
  logError(QString("Invalid document: %1").arg(uriFragment(validator.GetInvalidDocumentPointer())));
  return false;
}
