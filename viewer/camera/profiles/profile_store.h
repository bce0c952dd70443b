// The viewer's profile file: every saved camera profile, grouped by device
// name, held in memory. Shared by the eight slots; pool tasks read it while
// the slots' commands change it, so every operation holds the one lock for its
// whole run. Another running viewer may change the file too: each change
// re-reads it and writes it back under a lock file beside it.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

class ProfileStore {
 public:
  // A command that names a profile by its position, refused because another
  // program changed that device's list since this store last read it.
  static constexpr int kListChanged = -2;
  // How long a change waits for another program's lock on the file.
  static constexpr int kLockWaitMs = 5000;

  ProfileStore() = default;
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  // Remembers the path and reads the file. A file that is not a JSON object
  // is moved aside (never over an earlier copy) and the store starts empty.
  void load(const QString& filePath);
  // 0, or -1 when the file could not be replaced; the previous file then stays.
  int write();

  // Each change: 0 written; -1 not done (index outside the list) or not
  // written (kept in memory for the next write); kListChanged.
  int addProfile(const QString& device, const QString& profileName);
  int saveProfile(const QString& device, int index, const QJsonObject& profile);
  int editProfileName(const QString& device, int index, const QString& profileName);
  int deleteProfile(const QString& device, int index);
  int setDefaultProfile(const QString& device, int index);
  int getDefaultProfile(const QString& device);
  QStringList getProfileNames(const QString& device);
  bool isProfileAvailable(const QString& device, int index);
  // The profile with both control groups present; an older layout converted
  // in the returned copy only. Empty for an index outside the list.
  QJsonObject getProfile(const QString& device, int index);
  // 0, or -1 when the profile is not available or the file was not written;
  // kListChanged.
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
  using Change = std::function<void(QJsonObject& root)>;
  // Under the lock file: takes up the latest file and applies change to it
  // and writes it (no change: only takes the file up). checkList refuses with
  // kListChanged when another program changed the device's list.
  int syncLocked(const QString& device, bool checkList, const Change* change);
  bool readLatestLocked(QJsonObject& latest);
  QJsonObject withUnwrittenLocked(const QJsonObject& latest) const;
  int writeLocked(const QJsonObject& root);
  QJsonArray profilesLocked(const QString& device) const;
  bool inRangeLocked(const QString& device, int index) const;
  bool isProfileAvailableLocked(const QString& device, int index) const;
  bool validateLocked(const QJsonObject& profile) const;
  void keepDamagedFile(const QString& reason);

  std::mutex mutex_;
  QJsonObject root_;
  // The file as this store last read or wrote it; where root_ differs, a
  // change of this store that no write has stored yet.
  QJsonObject base_;
  QString filePath_;
};
