// The viewer's profile file: every saved camera profile, grouped by device
// name, held in memory. Shared by the eight slots; pool tasks read it while
// the slots' commands change it, so every operation holds the one lock for its
// whole run. Another running viewer may change the file too: each change
// re-reads it and writes it back under a lock file beside it. Every change of
// a device's list, whichever way it came, is told to the listeners (the
// slots), so that each page showing it is shown the new one; so is a change
// of this store's that no write stored and that another program's change of
// the same device has replaced.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLockFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

class ProfileStore {
 public:
  // A command that names a profile by its position, refused because the
  // device's list changed since the list it was given for.
  static constexpr int kListChanged = -2;
  // The change is made in memory but the file could not be written (its lock
  // not taken, the file or its folder not writable); the next write that
  // succeeds stores it with its own change.
  static constexpr int kNotWritten = -3;
  // How long a change waits for another program's lock on the file, and how
  // often it looks again (through the viewer's sleep).
  static constexpr int kLockWaitMs = 5000;
  static constexpr int kLockPollMs = 50;
  // The list this store holds at the command, whatever it is.
  static constexpr uint64_t kHeldList = std::numeric_limits<uint64_t>::max();

  // Who gives a command and for which list: revision names one state of one
  // device's list (every change of it, made here or read from the file,
  // gives a new one; 0 names none); after holds the device's revision when the command ends;
  // keptUnwritten tells whether the device already held a change that no
  // write had stored when the command made its own.
  struct Given {
    uint64_t revision = kHeldList;
    const void* origin = nullptr;
    uint64_t after = 0;
    bool keptUnwritten = false;
  };
  // A device's names as one state of its list.
  struct List {
    QStringList names;
    uint64_t revision = 0;
  };
  // Told after each change of a device's list, outside the store's lock.
  // origin: who gave the command that made it (null for none); own: the
  // change is that command's own, with nothing taken up from the file; lost:
  // a change of the device that no write had stored was set aside for the
  // file's, which another program changed meanwhile (told even when the list
  // itself is the same).
  using Listener = std::function<void(const QString& device, const void* origin, bool own, bool lost)>;

  ProfileStore() = default;
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  // Remembers the path and reads the file. A file that is not a JSON object
  // is moved aside (never over an earlier copy) and the store starts empty.
  void load(const QString& filePath);
  // 0, or -1 when the file could not be replaced; the previous file then stays.
  int write();
  // A change is held that no write has stored yet.
  bool holdsUnwritten();

  // Each change: 0 written; -1 not done (index outside the list);
  // kNotWritten; kListChanged when given names a list other than the
  // device's list after the file is read (by default the one held before).
  int addProfile(const QString& device, const QString& profileName, Given* given = nullptr);
  int saveProfile(const QString& device, int index, const QJsonObject& profile, Given* given = nullptr);
  int editProfileName(const QString& device, int index, const QString& profileName, Given* given = nullptr);
  int deleteProfile(const QString& device, int index, Given* given = nullptr);
  int setDefaultProfile(const QString& device, int index, Given* given = nullptr);
  int getDefaultProfile(const QString& device);
  QStringList getProfileNames(const QString& device);
  List profileList(const QString& device);
  bool isProfileAvailable(const QString& device, int index);
  // The profile with both control groups present; an older layout converted
  // in the returned copy only. Empty for an index outside the list.
  QJsonObject getProfile(const QString& device, int index);
  // The same for a command given for a list: kListChanged when the device's
  // list is another one now, -1 without a camera profile at index, else 0.
  int getProfile(const QString& device, int index, const Given& given, QJsonObject& profile);
  // 0, or -1 when the profile is not available or the file was not written;
  // kListChanged.
  int exportProfile(const QString& device, int index, const QString& filePath, Given* given = nullptr);
  // 0 when the file held a valid profile, now stored under its "ProductName";
  // -1 otherwise (nothing stored); kNotWritten. Names no place: never refused.
  int importProfile(const QString& filePath, QJsonObject& profile, Given* given = nullptr);
  bool validateProfile(const QJsonObject& profile);
  QString filePath();

  // Returns an id for removeListener.
  int addListener(Listener listener);
  // Waits for a call of it that is under way.
  void removeListener(int id);

  // The schema text the store checks against (the SDK's).
  static const char* schemaText();
  // Conversion of a profile in the older key layout.
  static QJsonObject convertOldProfile(QJsonObject profile);

 private:
  using Change = std::function<void(QJsonObject& root)>;
  struct Note {
    QString device;
    const void* origin;
    bool own;
    bool lost = false;
  };
  // Under the lock file: takes up the latest file and applies change to it
  // and writes it (no change: only takes the file up). checkList refuses with
  // kListChanged when the device's list is not the one given.
  int syncLocked(const QString& device, bool checkList, const Change* change, Given* given);
  bool lockFile(QLockFile& lock);
  // Makes root the held one; each device whose list changes gets a new
  // revision and a note for the listeners.
  void adoptLocked(const QJsonObject& root, const void* origin, bool own);
  // A device's list gets its revision when first asked for, absent or empty
  // alike: no two devices' lists ever share one.
  uint64_t revisionLocked(const QString& device) const;
  // Runs op under the lock, then tells the listeners what it changed.
  template <typename Op>
  auto locked(Op op);
  bool readLatestLocked(QJsonObject& latest);
  QJsonObject withUnwrittenLocked(const QJsonObject& latest, QStringList& lost) const;
  bool unwrittenLocked(const QString& device) const { return root_.value(device) != base_.value(device); }
  int writeLocked(const QJsonObject& root);
  QJsonArray profilesLocked(const QString& device) const;
  bool staleLocked(const QString& device, const Given* given) const;
  bool inRangeLocked(const QString& device, int index) const;
  bool isProfileAvailableLocked(const QString& device, int index) const;
  QJsonObject getProfileLocked(const QString& device, int index) const;
  bool validateLocked(const QJsonObject& profile) const;
  void keepDamagedFile(const QString& reason);

  std::mutex mutex_;
  QJsonObject root_;
  // The file as this store last read or wrote it; where root_ differs, a
  // change of this store that no write has stored yet.
  QJsonObject base_;
  QString filePath_;
  mutable QHash<QString, uint64_t> revisions_;
  mutable uint64_t generation_ = 0;
  std::vector<Note> notes_;

  std::mutex listenersMutex_;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextListener_ = 0;
};
