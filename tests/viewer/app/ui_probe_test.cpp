/*
 * Checks the JSON snapshot that UiProbe takes of a live Qt Quick scene. Each case loads the same
 * QML scene into a new engine and waits until its main window is exposed. It then parses
 * UiProbe::snapshot() and finds windows and items by title, object name or text, comparing them
 * with the live window. The helpers in the anonymous namespace read the snapshot's "windows" and
 * "items" arrays and its "rect" objects. The last cases test the file side: a probe bound to a
 * path keeps that file current, is built from the environment only when a file is named there, and
 * reports a failed write through its return value.
 */
#include "app/ui_probe.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "viewer/support/viewer_test_main.h"

namespace {

// A window placed at (100, 60) with named, texted, hidden, transparent and
// disabled items and a popup, and a hidden window.
constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Controls

Window {
    property alias popup: popup
    property alias label: label
    title: "Probe Main"
    x: 100; y: 60; width: 400; height: 300
    visible: true
    Rectangle {
        objectName: "named"
        x: 10; y: 20; width: 50; height: 40
    }
    Text { id: label; x: 70; y: 20; text: "Shown text" }
    Item { x: 5; y: 5; width: 10; height: 10 }
    Item {
        visible: false
        Rectangle { objectName: "insideHidden"; width: 5; height: 5 }
    }
    Rectangle { objectName: "transparent"; opacity: 0; width: 5; height: 5 }
    Button { objectName: "off"; x: 10; y: 100; text: "Off"; enabled: false }
    Rectangle {
        objectName: "ownDisable"
        property bool disable: true
        x: 10; y: 150; width: 20; height: 20
    }
    CheckBox { objectName: "tick"; x: 200; y: 100; checked: true }
    Popup {
        id: popup
        x: 200; y: 200; width: 100; height: 50
        Text { text: "In the popup" }
    }
    Window { title: "Probe Hidden"; visible: false; width: 100; height: 100 }
}
)";

// Parses a new snapshot on every call, so a case that changes the scene sees the change. Malformed
// JSON gives an empty object, which the lookups below treat as not found.
QJsonObject snapshotObject() { return QJsonDocument::fromJson(UiProbe::snapshot()).object(); }

// Returns the first item whose field equals value, or an empty object when none does. A missing
// field reads as an empty string.
QJsonObject itemWhere(const QJsonObject& snap, const QString& key, const QString& value) {
  for (const QJsonValue& item : snap.value("items").toArray())
    if (item.toObject().value(key).toString() == value) return item.toObject();
  return {};
}

// Returns the first window with that title. The empty result lets a case assert with isEmpty()
// that a window is missing.
QJsonObject windowTitled(const QJsonObject& snap, const QString& title) {
  for (const QJsonValue& window : snap.value("windows").toArray())
    if (window.toObject().value("title").toString() == title) return window.toObject();
  return {};
}

// Missing fields read as 0, so an empty object gives QRect(0, 0, 0, 0) and never equals a real
// item's rectangle.
QRect rectOf(const QJsonObject& item) {
  const QJsonObject r = item.value("rect").toObject();
  return {r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(), r.value("height").toInt()};
}

}  // namespace

class UiProbeTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QQmlApplicationEngine> engine_;
  // Both point into objects that engine_ owns. They dangle between cleanup() and the next init(),
  // which sets them again.
  QObject* root_ = nullptr;
  QQuickWindow* main_ = nullptr;

 private slots:
  // A new engine per case keeps a popup opened or a text changed in one case out of the next.
  // Waiting for exposure lets geometry and mapToGlobal settle before any snapshot.
  void init() {
    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->loadData(kScene);
    QVERIFY(!engine_->rootObjects().isEmpty());
    root_ = engine_->rootObjects().first();
    main_ = qobject_cast<QQuickWindow*>(root_);
    QVERIFY(main_ != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(main_));
  }
  void cleanup() { engine_.reset(); }

  void listsEachTopLevelWindowWithTitleAndGeometry() {
    const QJsonObject snap = snapshotObject();
    const QJsonObject main = windowTitled(snap, "Probe Main");
    QCOMPARE(main.value("visible").toBool(), true);
    // Wraps the window's "geometry" as a "rect" so that rectOf can read it. It must match the live
    // window exactly.
    QCOMPARE(rectOf(QJsonObject{{"rect", main.value("geometry")}}), main_->geometry());
    QVERIFY(!main.value("winId").toString().isEmpty());
    const QJsonObject hidden = windowTitled(snap, "Probe Hidden");
    QVERIFY2(!hidden.isEmpty(), "a hidden window is listed, as not visible");
    QCOMPARE(hidden.value("visible").toBool(), false);
  }

  // Screen rectangles: the window's place on the screen plus the item's place in the scene.
  void listsShownItemsByNameOrTextAtTheirScreenRectangles() {
    const QJsonObject snap = snapshotObject();
    // The origin is read from the window, not assumed from the QML. For an origin of (100, 60),
    // "named" is expected at (110, 80) with size 50x40.
    const QPoint origin = main_->mapToGlobal(QPoint(0, 0));
    const QJsonObject named = itemWhere(snap, "objectName", "named");
    QCOMPARE(rectOf(named), QRect(origin + QPoint(10, 20), QSize(50, 40)));
    QCOMPARE(named.value("enabled").toBool(), true);
    QCOMPARE(named.value("type").toString(), QString("QQuickRectangle"));
    const QJsonObject text = itemWhere(snap, "text", "Shown text");
    QCOMPARE(rectOf(text).topLeft(), origin + QPoint(70, 20));
    // An item's "window" field is the "index" of the window that holds it.
    QCOMPARE(windowTitled(snap, "Probe Main").value("index").toInt(), text.value("window").toInt());
    QCOMPARE(itemWhere(snap, "objectName", "tick").value("checked").toBool(), true);

    // Neither name nor text: nothing to find it by, so not listed.
    for (const QJsonValue& item : snap.value("items").toArray()) {
      const QJsonObject o = item.toObject();
      // The unnamed, untexted Item at (5, 5) has to be absent for this to pass.
      QVERIFY(!o.value("objectName").toString().isEmpty() || o.contains("text") || o.contains("title"));
    }
  }

  void leavesOutWhatIsNotOnScreen() {
    const QJsonObject snap = snapshotObject();
    QVERIFY2(itemWhere(snap, "objectName", "insideHidden").isEmpty(), "a child of a hidden item is not shown");
    QVERIFY2(itemWhere(snap, "objectName", "transparent").isEmpty(), "a fully transparent item is not shown");
    QVERIFY2(itemWhere(snap, "text", "In the popup").isEmpty(), "a closed popup is not shown");
  }

  void saysDisabledByEnabledOrByTheComponentsOwnDisable() {
    const QJsonObject snap = snapshotObject();
    // "off" is disabled through enabled: false. "ownDisable" stays enabled but sets its own
    // disable property, and the probe must report both as not enabled.
    QCOMPARE(itemWhere(snap, "objectName", "off").value("enabled").toBool(), false);
    QCOMPARE(itemWhere(snap, "objectName", "ownDisable").value("enabled").toBool(), false);
  }

  void listsAnOpenPopupsContent() {
    auto* popup = root_->property("popup").value<QObject*>();
    // open is called through the meta-object because the popup is a QML object. The wait makes the
    // snapshot come only after the popup reports opened.
    QVERIFY(QMetaObject::invokeMethod(popup, "open"));
    QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), 5000);
    const QJsonObject text = itemWhere(snapshotObject(), "text", "In the popup");
    QVERIFY2(!text.isEmpty(), "an open popup's text is listed");
    // The popup's text is reported in screen coordinates, so its corner lies inside the window's
    // screen geometry.
    QVERIFY(main_->geometry().contains(rectOf(text).topLeft()));
  }

  void rewritesItsFileAsTheSceneChanges() {
    QTemporaryDir dir;
    const QString path = dir.filePath("probe.json");
    UiProbe probe(path);
    // A missing or unreadable file reads as empty, so the QTRY loops keep polling instead of
    // failing at once.
    const auto fileText = [&] {
      QFile file(path);
      return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // The first write happens without any call to write().
    QTRY_VERIFY_WITH_TIMEOUT(fileText().contains("Shown text"), 2000);
    root_->property("label").value<QObject*>()->setProperty("text", "Changed text");
    QTRY_VERIFY_WITH_TIMEOUT(fileText().contains("Changed text"), 2000);
    // After the rewrite, the file must still parse as a whole JSON object.
    QVERIFY(QJsonDocument::fromJson(fileText().toUtf8()).isObject());
  }

  void isOffUnlessTheEnvironmentNamesAFile() {
    // Unset first so that a value from the calling environment cannot switch the probe on.
    qunsetenv("KYVERO_UI_PROBE");
    QObject parent;
    QVERIFY(UiProbe::fromEnvironment(&parent) == nullptr);
    QTemporaryDir dir;
    qputenv("KYVERO_UI_PROBE", QFile::encodeName(dir.filePath("p.json")));
    UiProbe* probe = UiProbe::fromEnvironment(&parent);
    // Unset right away so that later cases start without it.
    qunsetenv("KYVERO_UI_PROBE");
    QVERIFY(probe != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath("p.json")), 2000);
  }

  void aFileThatCannotBeWrittenIsReportedNotFatal() {
    // The parent folder does not exist, so the file cannot be opened. Building the probe must
    // still succeed and only write() reports the failure.
    UiProbe probe("/nonexistent-folder/probe.json");
    QVERIFY(!probe.write());
  }
};

KYVERO_VIEWER_TEST_MAIN(UiProbeTest, QGuiApplication, "offscreen")

#include "ui_probe_test.moc"
