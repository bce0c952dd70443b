/*
 * Keeps every device's camera profiles as one JSON object in memory and in one profile file that
 * other programs may also change. Each public command runs through locked(), which holds the store
 * mutex while the work runs and afterwards tells listeners which devices' profile lists changed.
 * Every change goes through syncLocked: it takes a lock file, rereads the file, lays this store's
 * unwritten changes over it, applies the command's change and writes the whole object back. root_
 * is the working copy and base_ what the file last held. Per-device revisions let a command given
 * for an outdated list be refused, older-layout profiles are converted on read, and imports are
 * checked against a JSON schema.
 */
#include "camera/profiles/profile_store.h"

#include <spdlog/spdlog.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include <rapidjson/document.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>

#include "camera/util/save_file.h"
#include "camera/util/viewer_sleep.h"

// Generated at configure time from the SDK's schema source.
extern const char* const kViewerProfileSchema;

namespace {

// Member names of the file's layout: each device maps to an object holding a profiles array and a
// DefaultProfile index, and each profile carries its ProfileName.
const QString kProfiles = "profiles";
const QString kDefaultProfile = "DefaultProfile";
const QString kProfileName = "ProfileName";

void logInfo(const QString& line) { spdlog::info("{}", line.toStdString()); }
void logError(const QString& line) { spdlog::error("{}", line.toStdString()); }

// A device missing from root, or a profiles member that is absent or not an array, also yields an
// empty array, so callers need no checks.
QJsonArray profilesIn(const QJsonObject& root, const QString& device) {
  // A null member (earlier versions wrote some) is a device without profiles.
  return root.value(device).toObject().value(kProfiles).toArray();
}

// Read-modify-write of the device's object, so members beside profiles, such as DefaultProfile,
// survive the replacement.
void putProfiles(QJsonObject& root, const QString& device, const QJsonArray& profiles) {
  QJsonObject deviceObject = root.value(device).toObject();
  deviceObject.insert(kProfiles, profiles);
  root.insert(device, deviceObject);
}

// Replaces the file through a temporary beside it, so that a failed or cut
// write leaves the previous file as it was.
// opened tells an open failure from a failed write or commit.
bool writeWhole(const QString& path, const QByteArray& bytes, bool& opened, QString& error) {
  // QSaveFile writes to a temporary and only its commit replaces the target, so on any false
  // return the old file stands; error carries the open's or the commit helper's message.
  QSaveFile file(path);
  opened = file.open(QIODevice::WriteOnly | QIODevice::Text);
  if (!opened) {
    error = file.errorString();
    return false;
  }
  if (!writeAndCommitSaveFile(file, bytes, &error)) return false;
  return true;
}

// A path as the file it names, also one not yet written.
QString canonicalFile(const QString& path) {
  // An existing path resolves through canonicalFilePath; a new file is its parent folder's
  // canonical path plus its name; if that folder does not exist either, the cleaned absolute path
  // is all it can give.
  const QFileInfo info(path);
  if (info.exists()) return info.canonicalFilePath();
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + "/" + info.fileName();
}

// Whether two paths name one file, by the file system's rule for case.
bool sameFile(const QString& first, const QString& second) {
#ifdef _WIN32
  constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
  constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif
  // Example: on Windows C:/Data/Profiles.json and c:/data/profiles.json compare equal; elsewhere
  // they are two different files.
  return canonicalFile(first).compare(canonicalFile(second), kCase) == 0;
}

// Renders a JSON pointer from the validator in URI fragment form for the error log.
QString uriFragment(const rapidjson::Pointer& pointer) {
  rapidjson::StringBuffer buffer;
  pointer.StringifyUriFragment(buffer);
  return QString::fromUtf8(buffer.GetString()).trimmed();
}

const rapidjson::SchemaDocument* schemaDocument() {
  // Built once; read-only afterwards, so validators on any thread may share it.
  static const std::unique_ptr<rapidjson::SchemaDocument> schema = [] {
    rapidjson::Document json;
    // A schema text that fails to parse leaves the pointer null, and validateLocked then refuses
    // every profile rather than validating against nothing.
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
  // Comparing the double against the int limits before the cast keeps the conversion defined; a
  // value of 3e9 with scale 1 fails here and the key keeps its fallback.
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
void logRefusal(const QString& device) {
  logError(QString("The profiles of %1 were changed since the list the command was given for: the command is refused")
               .arg(device));
}

int oldBool(const QJsonValue& value) {
  // true or any nonzero number gives 1; false, 0 and non-numeric values such as strings give 0.
  return (value.isBool() ? value.toBool() : value.toDouble() != 0) ? 1 : 0;
}

}  // namespace

const char* ProfileStore::schemaText() { return kViewerProfileSchema; }

template <typename Op>
auto ProfileStore::locked(Op op) {
  std::vector<Note> notes;
  auto result = [&] {
    std::lock_guard lock(mutex_);
    auto done = op();
    // Notes are swapped out while mutex_ is still held, so the notes delivered are those pushed
    // during this op; listeners are called only after mutex_ is released, with listenersMutex_
    // held.
    notes.swap(notes_);
    return done;
  }();
  if (notes.empty()) return result;
  // One call per device: taken up from the file counts over the command's own.
  std::vector<Note> merged;
  // Example: a sync that takes up another program's change of device A (own false) and then writes
  // its own change of A (own true) yields one call for A with own false; lost is set if any note
  // for A had it.
  for (const Note& note : notes) {
    auto same = std::find_if(merged.begin(), merged.end(), [&](const Note& m) { return m.device == note.device; });
    if (same == merged.end()) {
      merged.push_back(note);
    } else {
      same->own = same->own && note.own;
      same->lost = same->lost || note.lost;
    }
  }
  std::lock_guard lock(listenersMutex_);
  for (const Note& note : merged)
    for (const auto& [id, listener] : listeners_) listener(note.device, note.origin, note.own, note.lost);
  return result;
}

int ProfileStore::addListener(Listener listener) {
  std::lock_guard lock(listenersMutex_);
  // Ids count up from nextListener_ and are never handed out twice; the returned id is the handle
  // removeListener takes.
  listeners_.emplace_back(nextListener_, std::move(listener));
  return nextListener_++;
}

void ProfileStore::removeListener(int id) {
  std::lock_guard lock(listenersMutex_);
  // An unknown id erases nothing.
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void ProfileStore::adoptLocked(const QJsonObject& root, const void* origin, bool own) {
  // Only a device whose profiles array differs between the held and the new object gets a fresh
  // revision and a note; a change of DefaultProfile alone bumps nothing. Devices present on one
  // side only are compared too, so a device added or dropped with profiles is noted.
  QStringList devices = root_.keys() + root.keys();
  devices.removeDuplicates();
  for (const QString& device : devices) {
    if (profilesIn(root_, device) == profilesIn(root, device)) continue;
    // generation_ is shared by all devices, so each bump gives a larger number than any revision
    // handed out before, and an older revision never matches again.
    revisions_.insert(device, ++generation_);
    notes_.push_back({device, origin, own});
  }
  root_ = root;
}

uint64_t ProfileStore::revisionLocked(const QString& device) const {
  const auto held = revisions_.constFind(device);
  if (held != revisions_.constEnd()) return *held;
  // A device never asked about gets a fresh number on first ask, so a list taken before any change
  // still holds a revision that a later change will differ from.
  return *revisions_.insert(device, ++generation_);
}

void ProfileStore::load(const QString& filePath) {
  locked([&] {
    filePath_ = filePath;
    // Adopting an empty object first notes every device that had profiles, so listeners hear of
    // the reload even when the file is missing or unreadable.
    adoptLocked(QJsonObject(), nullptr, false);
    base_ = QJsonObject();
    QFile file(filePath);
    // No file means an empty store, not an error: root_ and base_ both stay empty.
    if (!file.exists()) return 0;
    if (!file.open(QIODevice::ReadOnly)) {
      logError(QString("Load json profiles failed: %1").arg(file.errorString()));
      return 0;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
      keepDamagedFile(error.errorString());
      return 0;
    }
    if (!document.isObject()) {
      keepDamagedFile("the top level is not an object");
      return 0;
    }
    adoptLocked(document.object(), nullptr, false);
    // Right after a successful load nothing is unwritten.
    base_ = root_;
    return 0;
  });
}

void ProfileStore::keepDamagedFile(const QString& reason) {
  logError(QString("Load json profiles failed: %1").arg(reason));
  // The first change would rewrite the file: keep what cannot be read first.
  QString kept = filePath_ + ".damaged";
  // Appended, not substituted: a "%1" in the folder's path would take the number.
  for (int n = 1; QFileInfo::exists(kept); ++n) kept = filePath_ + ".damaged." + QString::number(n);
  // Rename moves the file aside; if that fails, a copy still keeps its bytes.
  if (QFile::rename(filePath_, kept) || QFile::copy(filePath_, kept))
    logError(QString("Kept the unreadable profile file as %1").arg(kept));
  else
    logError(QString("Could not keep the unreadable profile file %1 as %2").arg(filePath_, kept));
}

int ProfileStore::write() {
  return locked([&] {
    // A no-op change sends the held memory through the full sync, merging it with the file and
    // writing, so changes left unwritten by an earlier failure reach the file; with no list check
    // it can never be refused.
    const Change nothing = [](QJsonObject&) {};
    return syncLocked(QString(), false, &nothing, nullptr) == 0 ? 0 : -1;
  });
}

bool ProfileStore::holdsUnwritten() {
  std::lock_guard lock(mutex_);
  // Unwritten means the memory copy differs anywhere from what the file was last known to hold.
  return root_ != base_;
}

int ProfileStore::writeLocked(const QJsonObject& root) {
  bool opened = false;
  QString error;
  // The whole object is written indented; on failure memory is left to the caller, which keeps the
  // change there.
  if (!writeWhole(filePath_, QJsonDocument(root).toJson(QJsonDocument::Indented), opened, error)) {
    logError(QString("Write json profiles failed: %1").arg(filePath_));
    logError(QString("The profile file stays as it was: %1").arg(error));
    return -1;
  }
  return 0;
}

bool ProfileStore::readLatestLocked(QJsonObject& latest) {
  QFile file(filePath_);
  latest = QJsonObject();
  // Returns false only when an existing file cannot be opened; a missing file reads as an empty
  // object.
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) {
    logError(QString("Load json profiles failed: %1").arg(file.errorString()));
    return false;
  }
  const QByteArray bytes = file.readAll();
  file.close();
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error == QJsonParseError::NoError && document.isObject()) {
    latest = document.object();
    return true;
  }
  keepDamagedFile(error.error != QJsonParseError::NoError ? error.errorString() : "the top level is not an object");
  // What this store read last is the best account of what the file held.
  latest = base_;
  return true;
}

// The latest file with this store's unwritten changes laid over it, device
// by device, unless another program changed that device meanwhile: that
// change wins, and lost names the devices whose own change it replaced.
QJsonObject ProfileStore::withUnwrittenLocked(const QJsonObject& latest, QStringList& lost) const {
  // Example: base_ and the file hold device A's old list and root_ a new one: root_'s A is laid
  // over. If the file's A differs from base_, the file's A stays; if it also differs from root_, A
  // goes into lost. A device this store dropped is removed, and devices only the file knows pass
  // through untouched.
  QJsonObject merged = latest;
  QStringList devices = root_.keys() + base_.keys();
  devices.removeDuplicates();
  for (const QString& device : devices) {
    if (!unwrittenLocked(device)) continue;
    if (latest.value(device) != base_.value(device)) {
      if (latest.value(device) != root_.value(device)) lost.append(device);
      continue;
    }
    if (root_.contains(device))
      merged.insert(device, root_.value(device));
    else
      merged.remove(device);
  }
  return merged;
}

// Polls through the viewer's sleep so that tests need not wait it out.
bool ProfileStore::lockFile(QLockFile& lock) {
  for (int waited = 0;; waited += kLockPollMs) {
    if (lock.tryLock(0)) return true;
    // A folder where no lock file can be made will not become one by waiting.
    if (lock.error() != QLockFile::LockFailedError || waited >= kLockWaitMs) return false;
    ViewerSleep(std::chrono::milliseconds(kLockPollMs));
  }
}

int ProfileStore::syncLocked(const QString& device, bool checkList, const Change* change, Given* given) {
  // origin travels into every note so listeners can tell whose command caused a change; given may
  // be null.
  const void* origin = given != nullptr ? given->origin : nullptr;
  // Without a given revision, or with kHeldList, the expected revision is the device's current one
  // on entry, so only a change taken up from the file during this sync can refuse the command.
  const uint64_t expected =
      given != nullptr && given->revision != kHeldList ? given->revision : revisionLocked(device);
  const auto refused = [&] {
    if (!checkList || revisionLocked(device) == expected) return false;
    logRefusal(device);
    return true;
  };
  // Every return goes through result, so given->after holds the device's revision as the call
  // ends, ready for the caller's next command.
  const auto result = [&](int code) {
    if (given != nullptr) given->after = revisionLocked(device);
    return code;
  };
  // The lock file sits beside the profile file and its destructor unlocks it when this function
  // returns, so the lock covers the read, merge and write together.
  QLockFile fileLock(filePath_ + ".lock");
  QJsonObject latest;
  const bool locked = lockFile(fileLock);
  // When the file can't be locked or opened, nothing is read: a change still applies to memory and
  // is reported as kNotWritten, and holdsUnwritten stays true until a later sync writes it.
  if (!locked || !readLatestLocked(latest)) {
    if (!locked) logError(QString("Cannot lock the profile file: %1").arg(fileLock.fileName()));
    if (refused()) return result(kListChanged);
    if (change == nullptr) return result(0);  // only a look: the memory copy stands
    // keptUnwritten records unwrittenLocked for the device as it stood before this command's
    // change.
    if (given != nullptr) given->keptUnwritten = unwrittenLocked(device);
    // As after a failed write: the change waits in memory for the next one.
    QJsonObject changed = root_;
    (*change)(changed);
    adoptLocked(changed, origin, true);
    logError(QString("Write json profiles failed: %1").arg(filePath_));
    return result(kNotWritten);
  }
  QStringList lost;
  // Taking up the file is noted with own false, so listeners learn the list changed under them;
  // base_ then becomes the file's content for later merges to compare against.
  adoptLocked(withUnwrittenLocked(latest, lost), origin, false);
  base_ = latest;
  for (const QString& gone : lost) {
    logError(QString("The unsaved profile change of %1 is dropped: the profile file holds another program's change "
                     "of it")
                 .arg(gone));
    notes_.push_back({gone, origin, false, true});
  }
  // Checked after the file is taken up: another program's change of this device's list since the
  // expected revision refuses the command, so an index is never applied to a list the caller did
  // not see.
  if (refused()) return result(kListChanged);
  if (change == nullptr) return result(0);
  if (given != nullptr) given->keptUnwritten = unwrittenLocked(device);
  QJsonObject merged = root_;
  (*change)(merged);
  // Memory takes the change either way, but base_ moves only on a successful write, so a failed
  // write leaves the change unwritten for the next sync.
  const int written = writeLocked(merged);
  adoptLocked(merged, origin, true);
  if (written == 0) base_ = merged;
  return result(written == 0 ? 0 : kNotWritten);
}

QJsonArray ProfileStore::profilesLocked(const QString& device) const { return profilesIn(root_, device); }

// Asked for a list other than the one held: no need to read the file first.
bool ProfileStore::staleLocked(const QString& device, const Given* given) const {
  if (given == nullptr || given->revision == kHeldList || given->revision == revisionLocked(device)) return false;
  logRefusal(device);
  return true;
}

bool ProfileStore::inRangeLocked(const QString& device, int index) const {
  if (index >= 0 && index < profilesLocked(device).size()) return true;
  logError(QString("Profile index %1 is out of range for %2").arg(index).arg(device));
  return false;
}

// A command names places in the list it was given for: after any change of
// that device's list since, here or taken up from the file, it is refused.
int ProfileStore::addProfile(const QString& device, const QString& profileName, Given* given) {
  return locked([&] {
    logInfo(QString("Add new profile %1").arg(profileName));
    const Change change = [&](QJsonObject& root) {
      QJsonArray profiles = profilesIn(root, device);
      // A new profile holds only its name; until a CameraProfile member is added,
      // isProfileAvailable reports it unavailable and export refuses it.
      profiles.append(QJsonObject{{kProfileName, profileName}});
      putProfiles(root, device, profiles);
    };
    const int result = syncLocked(device, true, &change, given);
    if (result == 0)
      logInfo("Add profile successful");
    else
      logError("Add profile failed");
    return result;
  });
}

int ProfileStore::saveProfile(const QString& device, int index, const QJsonObject& profile, Given* given) {
  return locked([&] {
    // staleLocked and inRangeLocked check the held list before the file lock is taken; the sync's
    // own list check then catches a change only the file reveals.
    if (staleLocked(device, given)) return kListChanged;
    if (!inRangeLocked(device, index)) return -1;
    const Change change = [&](QJsonObject& root) {
      QJsonArray profiles = profilesIn(root, device);
      // The stored entry is replaced wholesale, name included, so the new object must carry its
      // own ProfileName to keep one.
      profiles.replace(index, profile);
      putProfiles(root, device, profiles);
    };
    const int result = syncLocked(device, true, &change, given);
    if (result == 0)
      logInfo("Save profile successful");
    else
      logError("Save profile failed");
    return result;
  });
}

int ProfileStore::editProfileName(const QString& device, int index, const QString& profileName, Given* given) {
  return locked([&] {
    if (staleLocked(device, given)) return kListChanged;
    if (!inRangeLocked(device, index)) return -1;
    // The old name twice, as the line has always read.
    logInfo(QString("Rename profile from %1 to %2: %1")
                .arg(profilesLocked(device).at(index).toObject().value(kProfileName).toString(), profileName));
    const Change change = [&](QJsonObject& root) {
      QJsonArray profiles = profilesIn(root, device);
      // Only ProfileName changes; the profile's other members are kept.
      QJsonObject renamed = profiles.at(index).toObject();
      renamed.insert(kProfileName, profileName);
      profiles.replace(index, renamed);
      putProfiles(root, device, profiles);
    };
    const int result = syncLocked(device, true, &change, given);
    if (result == 0)
      logInfo("Rename profile successful");
    else
      logError("Rename profile failed");
    return result;
  });
}

int ProfileStore::deleteProfile(const QString& device, int index, Given* given) {
  return locked([&] {
    if (staleLocked(device, given)) return kListChanged;
    if (!inRangeLocked(device, index)) return -1;
    logInfo(QString("Delete profile %1").arg(profilesLocked(device).at(index).toObject().value(kProfileName).toString()));
    const Change change = [&](QJsonObject& root) {
      QJsonArray profiles = profilesIn(root, device);
      // Removal shifts later profiles down one place; the revision bump that follows refuses any
      // command still naming the old places.
      profiles.removeAt(index);
      putProfiles(root, device, profiles);
    };
    const int result = syncLocked(device, true, &change, given);
    if (result != 0) logError("Remove profile failed");
    return result;
  });
}

int ProfileStore::setDefaultProfile(const QString& device, int index, Given* given) {
  return locked([&] {
    if (staleLocked(device, given)) return kListChanged;
    if (!inRangeLocked(device, index)) return -1;
    const Change change = [&](QJsonObject& root) {
      QJsonObject deviceObject = root.value(device).toObject();
      // DefaultProfile lives beside the profiles array, so this change bumps no revision and sends
      // no listener note.
      deviceObject.insert(kDefaultProfile, index);
      root.insert(device, deviceObject);
    };
    return syncLocked(device, true, &change, given);
  });
}

int ProfileStore::getDefaultProfile(const QString& device) {
  std::lock_guard lock(mutex_);
  // A device without a DefaultProfile reads as 0.
  return root_.value(device).toObject().value(kDefaultProfile).toInt(0);
}

QStringList ProfileStore::getProfileNames(const QString& device) { return profileList(device).names; }

ProfileStore::List ProfileStore::profileList(const QString& device) {
  std::lock_guard lock(mutex_);
  List list;
  for (const QJsonValue& profile : profilesLocked(device))
    list.names.append(profile.toObject().value(kProfileName).toString());
  // The names come with the revision they belong to; passing that revision back in a Given makes
  // later commands refuse if the list has changed since.
  list.revision = revisionLocked(device);
  return list;
}

bool ProfileStore::isProfileAvailable(const QString& device, int index) {
  std::lock_guard lock(mutex_);
  return isProfileAvailableLocked(device, index);
}

bool ProfileStore::isProfileAvailableLocked(const QString& device, int index) const {
  const QJsonArray profiles = profilesLocked(device);
  if (index < 0 || index >= profiles.size()) return false;
  const QJsonValue cameraProfile = profiles.at(index).toObject().value("CameraProfile");
  // A profile counts as available only when it has a CameraProfile member that is not null; a
  // freshly added, name-only profile does not.
  return !cameraProfile.isNull() && !cameraProfile.isUndefined();
}

int ProfileStore::getProfile(const QString& device, int index, const Given& given, QJsonObject& profile) {
  profile = QJsonObject();
  std::lock_guard lock(mutex_);
  // Unlike the commands, this read checks only the held list and does not reread the file.
  if (given.revision != kHeldList && given.revision != revisionLocked(device)) {
    logRefusal(device);
    return kListChanged;
  }
  if (!isProfileAvailableLocked(device, index)) return -1;
  profile = getProfileLocked(device, index);
  return 0;
}

QJsonObject ProfileStore::getProfile(const QString& device, int index) {
  std::lock_guard lock(mutex_);
  return getProfileLocked(device, index);
}

QJsonObject ProfileStore::getProfileLocked(const QString& device, int index) const {
  const QJsonArray profiles = profilesLocked(device);
  if (index < 0 || index >= profiles.size()) return QJsonObject();
  QJsonObject profile = profiles.at(index).toObject();
  // Conversion works on the returned copy; the stored profile stays in the older layout until
  // saved over.
  if (!profile.contains("ProfileVersion")) profile = convertOldProfile(profile);
  // Guarantees both sections are objects: missing or non-object sections become empty objects, so
  // callers can read keys without type checks.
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
  // Only when neither spelling is present does the default go in; otherwise the rename loop
  // carries the old value over.
  if (!uvc.contains("Backlight_Compensation") && !uvc.contains("BacklightCompensation"))
    uvc.insert("BacklightCompensation", 240);
  for (const Rename& rename : kUvcRenames) {
    if (!uvc.contains(rename.from)) continue;
    const QJsonValue old = uvc.value(rename.from);
    // An existing new-style key wins over the old one; the old key is removed either way.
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
  // The ISP section is rebuilt from the table: every listed key ends up present, from its older
  // name when one exists, otherwise its missing value, and keys not in the table are dropped.
  // Example: an old Gamma of 2.2 becomes 22, an absent ExposureMinTime becomes 16666.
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
  // The older layout's files member is dropped.
  profile.remove("files");
  logInfo("Converted old schema profile to new schema format");
  return profile;
}

int ProfileStore::exportProfile(const QString& device, int index, const QString& filePath, Given* given) {
  return locked([&] {
    // A look-only sync first takes up the file, so the export reflects other programs' changes; a
    // lock or read failure still exports the memory copy, and only a changed list refuses.
    if (syncLocked(device, true, nullptr, given) == kListChanged) return kListChanged;
    if (!isProfileAvailableLocked(device, index)) {
      logError("Profile is not available");
      return -1;
    }
    // The suffix test is case-sensitive: name.JSON becomes name.JSON.json.
    const QString path = filePath.endsWith(".json") ? filePath : filePath + ".json";
    // The stored object is exported as it is, without the conversion getProfile applies.
    const QJsonObject profile = profilesLocked(device).at(index).toObject();
    // An export holds one profile: over the store's own file it would lose all the others.
    if (sameFile(path, filePath_)) {
      logError(QString("Export profile %1 to %2 failed: it is the viewer's own profile file")
                   .arg(profile.value(kProfileName).toString(), path));
      return -1;
    }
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
  });
}

int ProfileStore::importProfile(const QString& filePath, QJsonObject& profile, Given* given) {
  return locked([&] {
    // Cleared first, so the caller sees an empty object on each failure before parsing succeeds;
    // after a failed validation it holds the parsed object.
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
    // A top level that is not an object leaves profile empty, and the schema check decides whether
    // that passes.
    if (document.isObject()) profile = document.object();
    if (!validateLocked(profile)) return -1;
    // The target device is the profile's own ProductName, so an imported profile lands in the list
    // of the device it names.
    const QString device = profile.value("ProductName").toString();
    const Change change = [&](QJsonObject& root) {
      QJsonArray profiles = profilesIn(root, device);
      profiles.append(profile);
      putProfiles(root, device, profiles);
    };
    logInfo(QString("Load profile %1 from %2").arg(device, filePath));
    // Names no position: it lands on the latest list, whatever changed it.
    return syncLocked(device, false, &change, given);
  });
}

QString ProfileStore::filePath() {
  std::lock_guard lock(mutex_);
  return filePath_;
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
  // The Qt object is serialised and parsed again as a rapidjson document, because the schema
  // validator works on rapidjson values.
  const QByteArray text = QJsonDocument(profile).toJson(QJsonDocument::Compact);
  rapidjson::Document document;
  document.Parse(text.constData(), static_cast<size_t>(text.size()));
  rapidjson::SchemaValidator validator(*schema);
  if (!document.HasParseError() && document.Accept(validator) && validator.IsValid()) return true;
  logError("Validation of schema failed, here is why: ");
  // The three lines give where in the schema, by which keyword, and where in the profile
  // validation failed.
  logError(QString("Invalid schema: %1").arg(uriFragment(validator.GetInvalidSchemaPointer())));
  logError(QString("Invalid keyword: %1").arg(QString::fromUtf8(validator.GetInvalidSchemaKeyword())));
  logError(QString("Invalid document: %1").arg(uriFragment(validator.GetInvalidDocumentPointer())));
  return false;
}
