// The viewer's profile file: every saved camera profile, grouped by device
// name, held in memory and rewritten whole after each change. Shared by the
// eight slots; pool tasks read it while the GUI thread changes it, so every
// operation holds the one lock for its whole run.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <mutex>

class ProfileStore {
 public:
  ProfileStore() = default;
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  // Remembers the path and reads the file. A file that is not a JSON object
  // is moved aside (never over an earlier copy) and the store starts empty.
  void load(const QString& filePath);
  // 0, or -1 when the file could not be replaced; the previous file then stays.
  int write();

  void addProfile(const QString& device, const QString& profileName);
  void saveProfile(const QString& device, int index, const QJsonObject& profile);
  void editProfileName(const QString& device, int index, const QString& profileName);
  void deleteProfile(const QString& device, int index);
  void setDefaultProfile(const QString& device, int index);
  int getDefaultProfile(const QString& device);
  QStringList getProfileNames(const QString& device);
  bool isProfileAvailable(const QString& device, int index);
  // The profile with both control groups present; an older layout converted
  // in the returned copy only. Empty for an index outside the list.
  QJsonObject getProfile(const QString& device, int index);
  // 0, or -1 when the profile is not available or the file was not written.
  int exportProfile(const QString& device, int index, const QString& filePath);
  // 0 when the file held a valid profile, now stored under its "ProductName";
  // -1 otherwise (nothing stored), or when storing it could not be written.
  int importProfile(const QString& filePath, QJsonObject& profile);
  bool validateProfile(const QJsonObject& profile);

  // The schema text the store checks against (the SDK's).
  static const char* schemaText();
  // Conversion of a profile in the older key layout.
  static QJsonObject convertOldProfile(QJsonObject profile);

 private:
  int writeLocked();
  QJsonArray profilesLocked(const QString& device) const;
  void putProfilesLocked(const QString& device, const QJsonArray& profiles);
  bool inRangeLocked(const QString& device, int index) const;
  bool isProfileAvailableLocked(const QString& device, int index) const;
  bool validateLocked(const QJsonObject& profile) const;
  void keepDamagedFile(const QString& reason);

  std::mutex mutex_;
  QJsonObject root_;
  QString filePath_;
};
