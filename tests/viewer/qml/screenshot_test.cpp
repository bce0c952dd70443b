// Screenshots of the viewer as a user sees it: the real program start-up with
// eight simulated maker cameras, under Xvfb. A driver started with the
// application object opens the Simulation view with 1, 4 and 8 tiles, starts
// the tiles through the camera picker, waits until every shown tile shows
// frames, saves the window as PNG and checks the pictures and the focus border.
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>

#include "app/viewer_startup.h"
#include "viewer/support/main_window_items.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/viewer_test_main.h"

namespace {

// The status value that the code compares with a tile's itemCameraStatus and the window's
// cameraStatus to tell that a camera is streaming.
constexpr int kKyCamStreaming = 1;

// Pictures go to KYVERO_SCREENSHOT_DIR when it is set and non-empty, and otherwise to the build's
// default folder; main makes this folder before the viewer starts.
QString outputFolder() {
  const QByteArray folder = qgetenv("KYVERO_SCREENSHOT_DIR");
  return folder.isEmpty() ? QString(KYVERO_SCREENSHOT_DEFAULT_DIR) : QString::fromLocal8Bit(folder);
}

// Set by every failed check. shoot runs only while it is false, and both drive and main turn it
// into exit code 1.
bool failed = false;

// Reports to stderr but does not stop; callers return after it when later steps would depend on
// the step that failed.
void fail(const QString& what) {
  std::fprintf(stderr, "FAIL: %s\n", qPrintable(what));
  failed = true;
}



// The grid's tile items, reached two parents up from the focused tile, so the window must already
// have a focusedTile.
QVariantList tiles(QQuickWindow* window) {
  auto* focused = window->property("focusedTile").value<QQuickItem*>();
  return focused->parentItem()->parentItem()->property("tiles").toList();
}

// Each channel must be within 23 of the other. For example, (43,133,170) against (60,140,160)
// passes, with differences of 17, 7 and 10.
bool nearColour(QColor a, QColor b) {
  return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
}

// The colour bars: a row through the picture's upper part shows several distinct colours.
int distinctColours(const QImage& shot, const QRectF& picture) {
  // Channels are cut to steps of 64 so that noise and shading inside one bar count once: red 200
  // and 250 both become 192. Four levels per channel allow at most 64 classes.
  QSet<QRgb> colours;
  // The sampled row lies 30% down the picture, and x steps by 2 from 2 past the left edge to 2
  // short of the right, keeping off the tile's edges.
  const int y = int(picture.top() + picture.height() * 0.3);
  for (int x = int(picture.left()) + 2; x < int(picture.right()) - 2; x += 2) {
    const QColor c = shot.pixelColor(x, y);
    colours.insert(qRgb(c.red() / 64 * 64, c.green() / 64 * 64, c.blue() / 64 * 64));
  }
  return colours.size();
}

// Handles one tile count: switches the grid, starts each shown tile on its own camera, waits for
// frames, saves a picture, then checks the bars in each tile and the focused tile's border.
void shoot(QQuickWindow* window, int count) {
  QObject* viewer = kytest::viewerPage(window);
  // The button labelled with the count sits under the grid's parent, beside the grid.
  QQuickItem* countButton = kytest::findByText(viewer->property("grid").value<QQuickItem*>()->parentItem(), QString::number(count));
  if (countButton == nullptr) return fail(QString("no button for %1 tiles").arg(count));
  // Under load the layout may still be settling after the tab change, so a click can land
  // beside the button: click again until the tile count follows, within a bound.
  bool shown = false;
  // Gives at most 6 clicks of 2.5 s each, so about 15 s before giving up.
  for (int attempt = 0; attempt < 6 && !shown; ++attempt) {
    kytest::click(window, countButton);
    shown = QTest::qWaitFor([&] { return window->property("enableViewer").toInt() == count; }, 2500);
  }
  if (!shown) return fail(QString("%1 tiles not shown").arg(count));

  // Tile i gets the i-th listed camera; locations.value(i) gives an empty string when the list is
  // shorter.
  const QStringList locations = kytest::deviceLocations(window);
  const QVariantList all = tiles(window);
  for (int i = 0; i < count; ++i) {
    auto* tile = all[i].value<QQuickItem*>();
    // Tiles already streaming from an earlier count keep their camera. For example, going from 4
    // to 8 tiles sends only tiles 4 to 7 through the picker.
    if (tile->property("itemCameraStatus").toInt() == kKyCamStreaming) continue;
    // The picker: open it for the tile, choose the tile's own camera, confirm.
    QMetaObject::invokeMethod(viewer, "openPicker", Q_ARG(QVariant, i));
    QMetaObject::invokeMethod(viewer, "choose", Q_ARG(QVariant, locations.value(i)));
    QMetaObject::invokeMethod(viewer, "confirmPick");
  }
  // A tile counts only when its status is streaming and its frame rate is above zero, so a started
  // stream with no frames yet keeps the wait going, for up to 60 s.
  const bool streaming = QTest::qWaitFor(
      [&] {
        for (int i = 0; i < count; ++i) {
          auto* tile = all[i].value<QQuickItem*>();
          if (tile->property("itemCameraStatus").toInt() != kKyCamStreaming) return false;
          if (tile->property("previewFps").toDouble() <= 0) return false;
        }
        return true;
      },
      60000);
  if (!streaming) return fail(QString("not every one of %1 tiles shows frames").arg(count));
  QTest::qWait(1000);

  const QImage shot = window->grabWindow();
  const QString path = QDir(outputFolder()).filePath(QString("kyvero_viewer_%1_tiles.png").arg(count));
  if (!shot.save(path)) fail("cannot save " + path);
  std::printf("saved %s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());

  // Pixels per item unit. A 1920-wide shot of a 960-wide window gives 2, and every scene
  // coordinate below is multiplied by it.
  const qreal scale = shot.width() / qreal(window->width());
  for (int i = 0; i < count; ++i) {
    auto* tile = all[i].value<QQuickItem*>();
    auto* picture = tile->property("pictureFrame").value<QQuickItem*>();
    // The picture's rectangle in window coordinates, which the next line scales into the shot's
    // pixels.
    const QRectF rect = picture->mapRectToScene(QRectF(0, 0, picture->width(), picture->height()));
    const QRectF scaled(rect.topLeft() * scale, rect.size() * scale);
    const int colours = distinctColours(shot, scaled);
    // Fewer than 5 colour classes on the sampled row counts as not showing the bars.
    if (colours < 5) fail(QString("%1 tiles: tile %2 shows %3 colours, not the bars").arg(count).arg(i).arg(colours));
  }
  auto* focused = window->property("focusedTile").value<QQuickItem*>();
  // A point half a unit inside the focused tile's left edge at mid height, which must be near the
  // border colour.
  const QPointF edge = focused->mapToScene(QPointF(0.5, focused->height() / 2)) * scale;
  if (!nearColour(shot.pixelColor(edge.toPoint()), QColor("#2b85aa")))
    fail(QString("%1 tiles: the focused tile has no focus border").arg(count));
}

// A depth-first search below root, which does not test root itself, for the first item with that
// objectName; returns nullptr when there is none.
QQuickItem* findNamed(QQuickItem* root, const QString& name) {
  for (QQuickItem* child : root->childItems()) {
    if (child->objectName() == name) return child;
    if (QQuickItem* found = findNamed(child, name)) return found;
  }
  return nullptr;
}

// Grabs the whole window and saves it under name in the output folder. It returns the picture for
// pixel checks even when the save fails, which is recorded as a failure.
QImage save(QQuickWindow* window, const QString& name) {
  const QImage shot = window->grabWindow();
  const QString path = QDir(outputFolder()).filePath(name);
  if (!shot.save(path)) fail("cannot save " + path);
  std::printf("saved %s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
  return shot;
}

// The Setting and Tools pages before a camera is chosen: the disabled record button is
// outlined on the window's ground, and an open drop-down list keeps its light frame.
void checkSettingsColumn(QQuickWindow* window) {
  QObject* viewer = kytest::viewerPage(window);
  auto* record = viewer->property("recordButton").value<QQuickItem*>();
  // This first shot comes before any camera is chosen, so the record button is disabled in it.
  QImage shot = save(window, "kyvero_viewer_setting.png");
  const qreal scale = shot.width() / qreal(window->width());
  const QColor ground = window->color();
  // Inside the button, left of its ring.
  const QPointF inside = record->mapToScene(QPointF(2, record->height() / 2)) * scale;
  if (!nearColour(shot.pixelColor(inside.toPoint()), ground))
    fail(QString("the disabled record button's ground is %1, not the window's %2")
             .arg(shot.pixelColor(inside.toPoint()).name(), ground.name()));

  auto* settings = window->property("settingsPage").value<QQuickItem*>();
  auto* devices = settings->property("deviceDropdown").value<QQuickItem*>();
  auto* popup = devices->property("popup").value<QObject*>();
  QMetaObject::invokeMethod(popup, "open");
  auto* frame = popup->property("background").value<QQuickItem*>();
  // The list counts as open only when opened is true and its frame is taller than 26 units; the
  // wait allows 3 s, and 300 ms more pass before the shot.
  if (!QTest::qWaitFor([&] { return popup->property("opened").toBool() && frame->height() > 26; }, 3000))
    return fail("the device list does not open");
  QTest::qWait(300);
  shot = save(window, "kyvero_viewer_device_list.png");
  const QColor secondary("#B6CCD9");
  for (const QPointF at : {QPointF(0.5, frame->height() / 2), QPointF(frame->width() - 0.5, frame->height() / 2),
                           QPointF(frame->width() / 2, frame->height() - 0.5)}) {
    const QPointF scene = frame->mapToScene(at) * scale;
    // int() truncates where toPoint() would round: at scale 1 the left point 0.5 stays on pixel 0
    // rather than 1, inside the frame.
    const QPoint pixel(int(scene.x()), int(scene.y()));
    if (!nearColour(shot.pixelColor(pixel), secondary))
      fail(QString("the open list's edge at %1,%2 is %3, not the frame colour")
               .arg(pixel.x()).arg(pixel.y()).arg(shot.pixelColor(pixel).name()));
  }
  QMetaObject::invokeMethod(popup, "close");
  if (!QTest::qWaitFor([&] { return !popup->property("visible").toBool(); }, 2000)) fail("the device list does not close");

  // A streaming camera: its control panels, UVC and ISP, with every section open.
  QMetaObject::invokeMethod(devices, "activated", Q_ARG(int, 0));
  if (!QTest::qWaitFor([&] { return window->property("cameraStatus").toInt() == kKyCamStreaming; }, 15000))
    return fail("the first camera does not stream from the settings page");
  QTest::qWait(1000);
  // Every section of both panels is opened so that the shots show all the controls.
  for (const char* panel : {"uvcPanel", "ispPanel"}) {
    auto* shown = settings->property(panel).value<QQuickItem*>();
    for (const char* section : {"whiteBalanceExpand", "exposureExpand", "imageAdjustExpand"})
      shown->setProperty(section, true);
  }
  // uvcControlMode true shows the UVC panel and false the ISP panel; each panel is saved at the
  // top and at contentY 600.
  settings->setProperty("uvcControlMode", true);
  QTest::qWait(500);
  save(window, "kyvero_viewer_setting_uvc.png");
  auto* flickable = settings->property("contentItem").value<QObject*>();
  flickable->setProperty("contentY", 600);
  QTest::qWait(300);
  save(window, "kyvero_viewer_setting_uvc_lower.png");
  settings->setProperty("uvcControlMode", false);
  flickable->setProperty("contentY", 0);
  QTest::qWait(500);
  save(window, "kyvero_viewer_setting_isp.png");
  flickable->setProperty("contentY", 600);
  QTest::qWait(300);
  save(window, "kyvero_viewer_setting_isp_lower.png");
  flickable->setProperty("contentY", 0);

  // The service windows.
  QVariant rescueValue;
  // The main window's functions return the service window; when the result is not a window, its
  // shots are skipped without a failure.
  QMetaObject::invokeMethod(window, "openRescueTool", Q_RETURN_ARG(QVariant, rescueValue));
  if (auto* rescue = qobject_cast<QQuickWindow*>(rescueValue.value<QObject*>())) {
    // Tabs 0 to 2 of the rescue tool are each saved after 400 ms, and these saves are not checked.
    for (int tab = 0; tab < 3; ++tab) {
      rescue->setProperty("tab", tab);
      QTest::qWait(400);
      rescue->grabWindow().save(QDir(outputFolder()).filePath(QString("kyvero_viewer_rescue_%1.png").arg(tab)));
    }
    rescue->close();
  }
  QVariant readerValue;
  QMetaObject::invokeMethod(window, "openHeaderReader", Q_RETURN_ARG(QVariant, readerValue));
  if (auto* reader = qobject_cast<QQuickWindow*>(readerValue.value<QObject*>())) {
    QTest::qWait(400);
    reader->grabWindow().save(QDir(outputFolder()).filePath("kyvero_viewer_header_reader.png"));
    reader->close();
  }

  // The Tools page is shot only when its tab exists; clicking Setting then returns to the previous
  // page.
  QQuickItem* tools = kytest::findByText(window->contentItem(), "Tools");
  if (tools != nullptr) {
    kytest::click(window, tools);
    QTest::qWait(500);
    save(window, "kyvero_viewer_tools.png");
    kytest::click(window, kytest::findByText(window->contentItem(), "Setting"));
    QTest::qWait(300);
  }
}

// Runs in the event loop after start-up. It waits up to 20 s for an exposed main window, fills the
// screen, waits for the eight cameras, checks the settings column, opens Simulation and shoots 1,
// 4 and 8 tiles, then ends the application with the outcome.
void drive() {
  QQuickWindow* window = nullptr;
  if (!QTest::qWaitFor([&] { return (window = kytest::mainWindow()) != nullptr && window->isExposed(); }, 20000)) {
    fail("the main window did not appear");
    QCoreApplication::exit(1);
    return;
  }
  // Xvfb has no window manager to maximise the window: give it the screen.
  window->setGeometry(window->screen()->availableGeometry());
  // Eight matches the eight cameras that main requests through KYVERO_SIMULATED_CAMERAS.
  if (!QTest::qWaitFor([&] { return kytest::deviceLocations(window).size() == 8; }, 20000)) {
    fail("the device list does not hold the eight cameras");
  } else {
    QTest::qWait(500);
    checkSettingsColumn(window);
    QQuickItem* tab = kytest::findByText(window->contentItem(), "Simulation");
    if (tab == nullptr) {
      fail("no Simulation tab");
    } else {
      bool preview = false;
      for (int attempt = 0; attempt < 6 && !preview; ++attempt) {
        kytest::click(window, tab);
        preview = QTest::qWaitFor([&] { return window->property("previewMode").toBool(); }, 2500);
      }
      if (!preview) fail("the Simulation tab does not open");
      // After the first failure the remaining counts are skipped, since each count builds on tiles
      // started by the one before.
      for (int count : {1, 4, 8}) {
        if (!failed) shoot(window, count);
      }
    }
  }
  QCoreApplication::exit(failed ? 1 : 0);
}

// Runs when the application object is created; the zero-delay timer holds drive back until the
// event loop runs its events.
void scheduleDriver() { QTimer::singleShot(0, drive); }
Q_COREAPP_STARTUP_FUNCTION(scheduleDriver)

}  // namespace

// Prepares a temporary environment with the maker camera configuration, requests eight alternating
// ZTI and ZTS cameras, then runs the real viewer start-up while drive performs the checks.
int main(int argc, char** argv) {
  QTemporaryDir dir;
  if (!kytest::PrepareViewerTestEnvironment(dir, nullptr) || !kytest::WriteMakerCameraConfig()) {
    std::fprintf(stderr, "cannot prepare the temporary test folder\n");
    return 1;
  }
  // If this folder cannot be made, the failure shows up later as failed saves.
  QDir().mkpath(outputFolder());
  qputenv("KYVERO_SIMULATED_CAMERAS", "zti,zts,zti,zts,zti,zts,zti,zts");
  const int code = runKyveroViewer(argc, argv, QUrl("qrc:/qml/main.qml"));
  // A recorded failure gives 1 whatever code the viewer returned.
  return failed ? 1 : code;
}
