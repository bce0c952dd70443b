/*
 * Tests ViewerSettings against the user's QSettings store and a settings.ini in the working
 * folder. Before each slot and each data row, init empties the store and removes settings.ini. The
 * test then calls setters, getters, writeSettingsDefaults and allowConnectNetwork, and checks the
 * stored file, the spdlog lines and the notSaved signal. The helpers in the anonymous namespace
 * reach the same store and file directly, so a case can seed values or inspect bytes without going
 * through the class. The full-disk case needs a tmpfs mount and skips when it cannot get one.
 */
#include "app/viewer_settings.h"

#include <spdlog/spdlog.h>


#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <functional>

#include "support/full_disk.h"
#include "support/log_capture.h"
#include "viewer/support/viewer_test_main.h"

namespace {

// Opens the same store ViewerSettings uses, as storeIsTheUsersConfigFile checks. Each call builds
// a new QSettings object, so a test calls sync() wherever the bytes on disk must be current.
QSettings store() { return QSettings("Quorlane", "KyveroViewer"); }

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


// Writes settings.ini in the current folder, where allowConnectNetwork looks (its log names
// ./settings.ini). Truncate drops any longer content from an earlier row. A failing QVERIFY here
// returns only from this helper, not from the test slot.
void writeIni(const QByteArray& content) {
  QFile file("settings.ini");
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

}  // namespace

class ViewerSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs this before every slot and every data row, so no stored value or settings.ini
  // carries over from one case to the next.
  void init() {
    store().clear();
    QFile::remove("settings.ini");
  }

  // A disk that fills while the settings are written: the file is the old one
  // or a whole new one, never a cut one (this Qt renames a failed write over
  // the old file). A change that was not stored is logged and said, once
  // while writes keep failing; the session reads the stored values.
  void fullDiskLeavesTheOldFileOrAWholeNewOne_data() {
    QTest::addColumn<int>("freeBlocks");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("startWrites");  // the small file of the start's defaults fits
    // With 0 or 1 free blocks, neither the two-block file of the long path nor the smaller file of
    // the start's defaults fits. With 2 blocks, only the start's file fits. With 8, both fit.
    QTest::newRow("full") << 0 << false << false;
    QTest::newRow("one block free (a lock file takes it)") << 1 << false << false;
    QTest::newRow("two blocks free, three needed") << 2 << false << true;
    QTest::newRow("room enough") << 8 << true << true;
  }

  void fullDiskLeavesTheOldFileOrAWholeNewOne() {
    QFETCH(int, freeBlocks);
    QFETCH(bool, stored);
    QFETCH(bool, startWrites);
    // The store's file path gives the folder that the small disk is put over.
    const QString path = store().fileName();
    const QString folder = QFileInfo(path).absolutePath();
    kytest::SmallDisk disk(folder.toStdString(), 16);
    // A disk that could not be mounted skips the case instead of failing it.
    if (!disk.Mounted()) QSKIP("a full disk is a tmpfs mount, which needs root");
    writeSettingsDefaults("25.06.1");
    store().setValue("gridTool", 3);
    // sync makes `before` the exact bytes on disk before the disk fills.
    store().sync();
    const QByteArray before = readAll(path);
    QVERIFY(before.contains("gridTool=3"));
    QVERIFY(disk.Fill(freeBlocks));

    ViewerSettings settings;
    // The spy and the log capture exist before the write that may fail, so they see it.
    QSignalSpy notSaved(&settings, &ViewerSettings::notSaved);
    kytest::LogCapture capture({spdlog::default_logger()});
    // Makes the file about two blocks long.
    const QString longPath = "/home/user/" + QString(6000, 'n');
    settings.setVideoPath(longPath);
    // The logged error carries the full path of the settings file.
    const std::string failed = "Write settings failed: " + path.toStdString();
    if (stored) {
      QCOMPARE(settings.getVideoPath(), longPath);
      QVERIFY(readAll(path).contains(QFile::encodeName(longPath)));
      QCOMPARE(notSaved.count(), 0);
      QVERIFY(!capture.Contains(spdlog::level::err, failed));
    } else {
      // On failure the file is byte for byte the old one, and the getter returns the stored
      // default, the Movies location, not the path just set.
      QCOMPARE(readAll(path), before);
      QCOMPARE(notSaved.count(), 1);
      QCOMPARE(notSaved.at(0).at(0).toString(), QString("videoPath"));
      QVERIFY(capture.Contains(spdlog::level::err, failed));
      QCOMPARE(settings.getVideoPath(), QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
      // Still failing: logged again, not said again.
      settings.setVideoPath(longPath);
      QCOMPARE(readAll(path), before);
      QCOMPARE(notSaved.count(), 1);
    }
    // A value stored before the disk filled stays readable in every row.
    QCOMPARE(settings.getGridTool(), 3);
    // Every start writes betaUpdate: the old file or the whole new one.
    writeSettingsDefaults("25.06.1-beta");
    // Only a start whose write fits turns betaUpdate on. In the other rows it keeps the false that
    // the stable defaults stored.
    QCOMPARE(settings.getBetaUpdate(), startWrites);
    QCOMPARE(readAll(path).contains("betaUpdate=1"), startWrites);
    QVERIFY(readAll(path).contains("gridTool=3"));
    // The image path default from the first start survives both the failed write and the second
    // start.
    QCOMPARE(settings.getImagePath(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    // Nothing left beside the file.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"KyveroViewer.conf", "filler"}));
  }

  // The store lives in GenericConfigLocation under the organisation and application names, and a
  // single setter call creates the file.
  void storeIsTheUsersConfigFile() {
    ViewerSettings settings;
    settings.setGridTool(2);
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         "/Quorlane/KyveroViewer.conf";
    QCOMPARE(store().fileName(), file);
    QVERIFY(QFile::exists(file));
  }

  // Until writeSettingsDefaults runs, the class supplies no defaults: every text reads empty,
  // every integer 0 and every switch false.
  void absentKeysReadEmpty() {
    ViewerSettings settings;
    QCOMPARE(settings.getImagePath(), QString());
    QCOMPARE(settings.getVideoPath(), QString());
    QCOMPARE(settings.getSettingValue("skipVersion"), QString());
    QCOMPARE(settings.getFocusAlgo(), 0);
    QCOMPARE(settings.getGridTool(), 0);
    QCOMPARE(settings.getEnableViewer(), 0);
    QCOMPARE(settings.getImageFormat(), 0);
    QCOMPARE(settings.getPreferredFormat(), 0);
    QVERIFY(!settings.getAutoRefresh());
    QVERIFY(!settings.getAutoCheckUpdate());
    QVERIFY(!settings.getPopUpUpdate());
    QVERIFY(!settings.getBetaUpdate());
  }

  // Stored integers come back unchanged, whatever their range. Text that is not a number reads as
  // 0 through the typed getter.
  void integersAreNotLimited_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("text") << "focusAlgo" << QVariant("abc") << 0;
    QTest::newRow("gridTool 7") << "gridTool" << QVariant(7) << 7;
    QTest::newRow("enableViewer 8") << "enableViewer" << QVariant(8) << 8;
    QTest::newRow("imageFormat 9") << "imageFormat" << QVariant(9) << 9;
    QTest::newRow("preferredFormat -1") << "preferredFormat" << QVariant(-1) << -1;
  }

  void integersAreNotLimited() {
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    store().setValue(key, stored);
    ViewerSettings settings;
    // The lambdas capture `settings` by reference and run only while it lives, inside this slot.
    const QHash<QString, std::function<int()>> getters{
        {"focusAlgo", [&] { return settings.getFocusAlgo(); }},
        {"gridTool", [&] { return settings.getGridTool(); }},
        {"enableViewer", [&] { return settings.getEnableViewer(); }},
        {"imageFormat", [&] { return settings.getImageFormat(); }},
        {"preferredFormat", [&] { return settings.getPreferredFormat(); }},
    };
    QCOMPARE(getters[key](), expected);
    // getSettingValue returns the stored text itself: "abc" for the text row, "-1" for the
    // preferredFormat row.
    QCOMPARE(settings.getSettingValue(key), stored.toString());
  }

  void integerSettersStoreSilently() {
    kytest::LogCapture capture({spdlog::default_logger()});
    ViewerSettings settings;
    settings.setFocusAlgo(2);
    settings.setGridTool(4);
    settings.setEnableViewer(8);
    settings.setImageFormat(3);
    settings.setPreferredFormat(1);
    // Fresh ViewerSettings objects read the values, which shows they reached the store and are not
    // merely held by `settings`.
    QCOMPARE(ViewerSettings().getFocusAlgo(), 2);
    QCOMPARE(ViewerSettings().getGridTool(), 4);
    QCOMPARE(ViewerSettings().getEnableViewer(), 8);
    QCOMPARE(ViewerSettings().getImageFormat(), 3);
    QCOMPARE(ViewerSettings().getPreferredFormat(), 1);
    // Integer setters write nothing at all to the log.
    QVERIFY(capture.Entries().empty());
  }

  // Each switch setter logs one info line, with 1 for true and 0 for false in place of %1.
  void switchSettersLogOneOrZero_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("message");
    QTest::newRow("autoRefresh") << "autoRefresh" << "Set auto refresh to %1";
    QTest::newRow("autoCheckUpdate") << "autoCheckUpdate" << "Set auto check update to %1";
    QTest::newRow("popUpUpdate") << "popUpUpdate" << "Set pop-up notifications to %1";
    QTest::newRow("betaUpdate") << "betaUpdate" << "Set beta updates to %1";
  }

  void switchSettersLogOneOrZero() {
    QFETCH(QString, key);
    QFETCH(QString, message);
    ViewerSettings settings;
    const QHash<QString, std::pair<std::function<void(bool)>, std::function<bool()>>> switches{
        {"autoRefresh", {[&](bool v) { settings.setAutoRefresh(v); }, [&] { return settings.getAutoRefresh(); }}},
        {"autoCheckUpdate",
         {[&](bool v) { settings.setAutoCheckUpdate(v); }, [&] { return settings.getAutoCheckUpdate(); }}},
        {"popUpUpdate", {[&](bool v) { settings.setPopUpUpdate(v); }, [&] { return settings.getPopUpUpdate(); }}},
        {"betaUpdate", {[&](bool v) { settings.setBetaUpdate(v); }, [&] { return settings.getBetaUpdate(); }}},
    };
    // The row's key picks the setter and getter pair for the switch under test.
    const auto& [set, get] = switches[key];
    for (bool value : {true, false}) {
      // A fresh capture for each value counts only that round's entries: true must give "... to 1"
      // and false "... to 0".
      kytest::LogCapture capture({spdlog::default_logger()});
      set(value);
      QCOMPARE(get(), value);
      const auto entries = capture.Entries();
      QCOMPARE(entries.size(), size_t(1));
      QCOMPARE(entries[0].level, spdlog::level::info);
      QCOMPARE(QString::fromStdString(entries[0].text), message.arg(value ? 1 : 0));
    }
  }

  void pathSettersLogThePath() {
    kytest::LogCapture capture({spdlog::default_logger()});
    ViewerSettings settings;
    // The braces and the percent sign must reach the log as written, not be taken as format
    // placeholders.
    settings.setImagePath("/photos/{braces} 100%");
    settings.setVideoPath("/videos");
    QCOMPARE(settings.getImagePath(), QString("/photos/{braces} 100%"));
    QCOMPARE(settings.getVideoPath(), QString("/videos"));
    QVERIFY(capture.Contains(spdlog::level::info, "Set save image path to /photos/{braces} 100%"));
    QVERIFY(capture.Contains(spdlog::level::info, "Set save video path to /videos"));
  }

  // Only a top-level NETWORK_REQUEST whose value is false in any case, empty or 0 disables the
  // network. No file, no key, the key inside a [net] section, true, or other text such as "no" all
  // allow it.
  void allowConnectNetwork_data() {
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("no file") << false << QByteArray() << true;
    QTest::newRow("no key") << true << QByteArray("OTHER=false\n") << true;
    QTest::newRow("key in a section") << true << QByteArray("[net]\nNETWORK_REQUEST=false\n") << true;
    QTest::newRow("true") << true << QByteArray("NETWORK_REQUEST=true\n") << true;
    QTest::newRow("false") << true << QByteArray("NETWORK_REQUEST=false\n") << false;
    QTest::newRow("FALSE") << true << QByteArray("NETWORK_REQUEST=FALSE\n") << false;
    QTest::newRow("empty") << true << QByteArray("NETWORK_REQUEST=\n") << false;
    QTest::newRow("0") << true << QByteArray("NETWORK_REQUEST=0\n") << false;
    QTest::newRow("other") << true << QByteArray("NETWORK_REQUEST=no\n") << true;
  }

  void allowConnectNetwork() {
    QFETCH(bool, withFile);
    QFETCH(QByteArray, content);
    QFETCH(bool, allowed);
    if (withFile) writeIni(content);
    kytest::LogCapture capture({spdlog::default_logger()});
    QCOMPARE(ViewerSettings().allowConnectNetwork(), allowed);
    // A disabled network gives exactly one info line; an allowed one gives none.
    QCOMPARE(capture.Contains(spdlog::level::info, "Disabled ./settings.ini/NETWORK_REQUEST"), !allowed);
    QCOMPARE(capture.Entries().size(), size_t(allowed ? 0 : 1));
    // Read only: the program never writes it.
    QCOMPARE(QFile::exists("settings.ini"), withFile);
  }

  // Defaults set the Pictures and Movies paths, switch on auto refresh, update checks and pop-ups,
  // set enableViewer to 4 and leave skipVersion absent. A stable version stores betaUpdate as
  // false.
  void defaultsFillEmptyKeysOnly() {
    writeSettingsDefaults("25.06.1");
    ViewerSettings settings;
    QCOMPARE(settings.getImagePath(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QCOMPARE(settings.getVideoPath(), QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    QCOMPARE(settings.getFocusAlgo(), 0);
    QCOMPARE(settings.getGridTool(), 0);
    QVERIFY(settings.getAutoRefresh());
    QVERIFY(settings.getAutoCheckUpdate());
    QVERIFY(settings.getPopUpUpdate());
    QVERIFY(!settings.getBetaUpdate());
    QCOMPARE(settings.getImageFormat(), 0);
    QCOMPARE(settings.getEnableViewer(), 4);
    QCOMPARE(settings.getPreferredFormat(), 0);
    QVERIFY(!store().contains("skipVersion"));
    // Stored as integers, not as text or booleans.
    QCOMPARE(store().value("autoRefresh").toString(), QString("1"));

    // The user's choices stay; empty text gets the default again; a stored 0 stays.
    settings.setImagePath("");
    settings.setVideoPath("/videos");
    settings.setAutoRefresh(false);
    // A stored 0 counts as a choice. The later defaults run keeps it even though the default is 4;
    // only absent keys and empty text are filled.
    settings.setEnableViewer(0);
    settings.setGridTool(3);
    writeSettingsDefaults("25.06.1");
    QCOMPARE(settings.getImagePath(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QCOMPARE(settings.getVideoPath(), QString("/videos"));
    QVERIFY(!settings.getAutoRefresh());
    QCOMPARE(settings.getEnableViewer(), 0);
    QCOMPARE(settings.getGridTool(), 3);
  }

  // Only the lowercase "-beta" version counts as beta. "-Beta" is treated as stable.
  void betaUpdateFollowsTheVersion_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("beta");
    QTest::newRow("beta") << "25.06.1-beta" << true;
    QTest::newRow("stable") << "25.06.1" << false;
    QTest::newRow("Beta") << "25.06.1-Beta" << false;
  }

  void betaUpdateFollowsTheVersion() {
    QFETCH(QString, version);
    QFETCH(bool, beta);
    ViewerSettings settings;
    // Whatever the user chose before, each start overwrites betaUpdate with the value that follows
    // from the version.
    for (bool chosen : {true, false}) {
      settings.setBetaUpdate(chosen);
      writeSettingsDefaults(version);
      QCOMPARE(settings.getBetaUpdate(), beta);
    }
  }
};

KYVERO_VIEWER_TEST_MAIN(ViewerSettingsTest, QApplication, "offscreen")

#include "viewer_settings_test.moc"
