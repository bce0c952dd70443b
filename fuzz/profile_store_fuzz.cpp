// The viewer's profile file and imported profile files are outside input: the
// same bytes are loaded as the store file (older profiles converted on
// reading) and imported as a profile file (checked against the schema).
#include <spdlog/spdlog.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include "camera/profiles/profile_store.h"
#include "firmware/profile_schema.h"

// The viewer embeds the SDK's schema text at build time; here it takes the SDK's own copy.
extern const char* const kViewerProfileSchema;
const char* const kViewerProfileSchema = ProfileSchema;

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir* dir = [] {
    spdlog::set_level(spdlog::level::off);
    return new QTemporaryDir();
  }();
  if (!dir->isValid()) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString storePath = dir->filePath("profiles.json");
  const QString importPath = dir->filePath("import.json");
  if (!WriteFile(storePath, bytes) || !WriteFile(importPath, bytes)) return 0;

  ProfileStore store;
  store.load(storePath);
  const QJsonObject root = QJsonDocument::fromJson(bytes).object();
  for (auto device = root.begin(); device != root.end(); ++device) {
    const QStringList names = store.getProfileNames(device.key());
    for (int i = -1; i <= names.size(); ++i) {
      const QJsonObject profile = store.getProfile(device.key(), i);
      const bool inRange = i >= 0 && i < names.size();
      // Every stored profile comes back with both control groups as objects.
      if (inRange && (!profile.value("ISPProfiles").isObject() || !profile.value("UVCProfiles").isObject()))
        __builtin_trap();
      if (!inRange && (!profile.isEmpty() || store.isProfileAvailable(device.key(), i))) __builtin_trap();
      store.getDefaultProfile(device.key());
    }
  }

  QJsonObject imported;
  if (store.importProfile(importPath, imported) == 0 && !store.validateProfile(imported)) __builtin_trap();

  // Damaged files are kept aside: clear them so runs do not pile them up.
  QDir folder(dir->path());
  for (const QString& name : folder.entryList(QDir::Files)) folder.remove(name);
  return 0;
}
