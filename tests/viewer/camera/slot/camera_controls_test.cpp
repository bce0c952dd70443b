/*
 * Tests a viewer camera slot's image-control commands against simulated cameras. Each test plugs a
 * simulated device, opens it through the slot, and opens a second SDK handle on the same device to
 * read back what the slot wrote. Checks cover the log lines of slot 1, the values the slot's
 * signals report, and what the device holds after each command. init resets the simulator and the
 * stored settings, then builds a fresh slot; cleanup releases everything in reverse order. Faults
 * injected on the device, such as failed controls or refused register reads, drive the
 * unreadable-value paths.
 */
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <string>

#include "camera/slot/camera.h"
#include "kyvero_sdk.h"
#include "platform/dshow_controls.h"
#include "simulator/camera_device.h"
#include "simulator/simulated_system.h"
#include "support/log_capture.h"
#include "viewer/support/sdk_config.h"
#include "viewer/support/viewer_test_main.h"

using kysim::CameraKind;

class CameraControlsTest : public QObject {
  Q_OBJECT

 private:
  // The slot under test, rebuilt in every init with number 1, which is why its log lines start
  // with "[1] ".
  std::unique_ptr<Camera> camera_;
  // Kept so tests can inject control and register faults into the camera the slot has open.
  std::shared_ptr<kysim::CameraDevice> device_;
  std::shared_ptr<KxCamera> sdkCamera_;  // a second handle on the same device, to read back

  // Waits up to 20 s for the slot to stream before opening the read-back handle, so both handles
  // talk to a device the slot has already set up.
  void open(CameraKind kind) {
    device_ = kysim::SimulatedSystem::Instance().PlugCamera(kind);
    camera_->setDeviceWithProfile(0, -1);
    QTRY_VERIFY_WITH_TIMEOUT(camera_->status() == utils::KY_CAM_STREAMING, 20000);
    sdkCamera_ = KxInitialCameraDevice(0);
    QVERIFY(sdkCamera_);
    QVERIFY(KxOpen(sdkCamera_) >= 0);
  }

  // Log lines of this slot.
  static std::vector<std::string> slotLines(const kytest::LogCapture& capture) {
    std::vector<std::string> lines;
    for (const std::string& line : capture.Lines())
      if (line.rfind("[1] ", 0) == 0) lines.push_back(line);
    return lines;
  }

 private slots:
  void initTestCase() { QVERIFY(kytest::WriteMakerCameraConfig()); }

  void init() {
    kysim::SimulatedSystem::Instance().Reset();
    // Clears stored viewer settings so nothing a previous test saved changes how the slot opens.
    QSettings("Quorlane", "KyveroViewer").clear();
    camera_ = std::make_unique<Camera>(1);
    camera_->captureThread()->setReadTimeoutMs(300);
  }

  void cleanup() {
    // The slot goes first, so it stops using the device before the read-back handle and the
    // simulator are dropped.
    camera_.reset();
    sdkCamera_.reset();
    device_.reset();
    kysim::SimulatedSystem::Instance().Reset();
  }

  void unchangedAutoWhiteBalanceWritesNothing() {
    open(CameraKind::Generic);
    long value = 0;
    int flag = 0;
    QCOMPARE(KxGetUVCImageProcessing(sdkCamera_, KX_UVC_WHITEBALANCE, value, flag), 0);
    kytest::LogCapture capture({spdlog::default_logger()});
    camera_->setUVCImageProcessingValue(KX_UVC_WHITEBALANCE, true, value);
    // A camera already in automatic white balance must log nothing. One in manual logs the switch
    // once, and then the same call repeated must log nothing.
    if (flag == 0) {
      QCOMPARE(slotLines(capture), std::vector<std::string>{"[1] Set white balance to auto mode"});
      capture.Clear();
      QCOMPARE(KxGetUVCImageProcessing(sdkCamera_, KX_UVC_WHITEBALANCE, value, flag), 0);
      QVERIFY(flag != 0);
      camera_->setUVCImageProcessingValue(KX_UVC_WHITEBALANCE, true, value);
    }
    QVERIFY(slotLines(capture).empty());
  }

  void uvcLogTexts() {
    open(CameraKind::Generic);
    long minimum = 0, maximum = 0, step = 0, defaultValue = 0;
    QCOMPARE(KxGetUVCImageProcessingRange(sdkCamera_, KX_UVC_EXPOSURE, minimum, maximum, step, defaultValue), 0);
    // Picks a value off the default: the minimum, unless that is the default, then the maximum.
    // For example, range 0..100 with default 0 gives 100.
    const long exposure = minimum != defaultValue ? minimum : maximum;
    QCOMPARE(KxGetUVCImageProcessingRange(sdkCamera_, KX_UVC_BRIGHTNESS, minimum, maximum, step, defaultValue), 0);
    const long brightness = minimum != defaultValue ? minimum : maximum;
    kytest::LogCapture capture({spdlog::default_logger()});
    camera_->setUVCImageProcessingValue(KX_UVC_EXPOSURE, false, exposure);
    camera_->setUVCImageProcessingValue(KX_UVC_BRIGHTNESS, false, brightness);
    // At this point maximum is brightness's, reloaded on the line above, so this value lies past
    // its range. It must log a refusal, and the read below shows the earlier value still held.
    camera_->setUVCImageProcessingValue(KX_UVC_BRIGHTNESS, false, maximum + 1000);
    QCOMPARE(slotLines(capture), (std::vector<std::string>{
                                     "[1] Set exposure value to " + std::to_string(exposure),
                                     "[1] Set brightness to " + std::to_string(brightness),
                                     "[1] Can't set brightness value to " + std::to_string(maximum + 1000)}));
    long value = 0;
    int flag = 0;
    QCOMPARE(KxGetUVCImageProcessing(sdkCamera_, KX_UVC_BRIGHTNESS, value, flag), 0);
    QCOMPARE(value, brightness);
  }

  void ispValueTruncatedAndLoggedAsGiven() {
    open(CameraKind::ZTI);
    // A plain control whose range holds 12 (not exposure mode, which writes more).
    static const char* const names[] = {"brightness", "contrast", "saturation"};
    int property = -1;
    int maximum = 0;
    // Takes the first of properties 0..2 whose range holds both 12 and 13, so 12.9 is in range and
    // truncating it cannot fall outside. The names array follows the same order.
    for (int p = 0; p < 3 && property < 0; ++p) {
      int minimum = 0, step = 0, defaultValue = 0;
      if (KxGetISPImageProcessingRange(sdkCamera_, static_cast<KX_ISP_IMAGE_PROPERTIES>(p), minimum, maximum, step,
                                       defaultValue) == 0 &&
          minimum <= 12 && maximum >= 13)
        property = p;
    }
    QVERIFY(property >= 0);
    const std::string name = names[property];
    kytest::LogCapture capture({spdlog::default_logger()});
    // The log keeps the value as given (12.9), while the camera receives it truncated to 12, not
    // rounded to 13.
    QCOMPARE(camera_->setISPImageProcessingValue(property, 12.9), 0);
    QCOMPARE(slotLines(capture), std::vector<std::string>{"[1] Set " + name + " to 12.9"});
    int value = 0;
    int flag = 0;
    QCOMPARE(KxGetISPImageProcessing(sdkCamera_, static_cast<KX_ISP_IMAGE_PROPERTIES>(property), value, flag), 0);
    QCOMPARE(value, 12);

    capture.Clear();
    // Out of range, so the call returns -1. The refusal line keeps the fraction: with a maximum of
    // 255 it reads "Can't set … to 355.5".
    QCOMPARE(camera_->setISPImageProcessingValue(property, maximum + 100.5), -1);
    QCOMPARE(slotLines(capture),
             std::vector<std::string>{"[1] Can't set " + name + " to " + std::to_string(maximum + 100) + ".5"});
  }

  void reportsAndUnreadableRanges() {
    open(CameraKind::Generic);
    // Brightness's processing-unit control is made to fail, so its range and value cannot be read.
    device_->FailControl(kysim::UvcUnit::ProcessingUnit, VideoProcAmp_Brightness, static_cast<HRESULT>(0x80004005));
    QSignalSpy uvc(camera_.get(), &Camera::uvcImageProcessingValueChanged);
    QSignalSpy isp(camera_.get(), &Camera::ispImageProcessingValueChanged);
    camera_->emitUvcValues();
    camera_->emitIspValues();
    QVERIFY(isp.isEmpty());  // not one of the maker's cameras
    QVERIFY(uvc.count() > 1);
    bool brightnessSeen = false;
    for (const QList<QVariant>& args : uvc) {
      // In each report, argument 1 is the enabled flag and argument 5 the value. An unreadable
      // control is reported disabled with value 0.
      if (args.at(0).toInt() != utils::UVC_BRIGHTNESS) continue;
      brightnessSeen = true;
      QCOMPARE(args.at(1).toBool(), false);
      QCOMPARE(args.at(5).toInt(), 0);
    }
    QVERIFY(brightnessSeen);

    // Defaults: every control reported, the unreadable one disabled, and the line logged.
    uvc.clear();
    kytest::LogCapture capture({spdlog::default_logger()});
    camera_->setUVCDefault();
    // One report per UVC control, 17 in all, even with brightness failing; the first report is
    // checked to be disabled.
    QCOMPARE(uvc.count(), 17);
    QCOMPARE(uvc.at(0).at(1).toBool(), false);
    QCOMPARE(slotLines(capture), std::vector<std::string>{"[1] Set image adjust to default"});
  }

  // "Default" puts every control to its default: one without an automatic mode
  // takes it by hand, one with it goes automatic; the report is what the camera holds.
  void defaultsReachTheCamera_data() {
    QTest::addColumn<int>("property");
    QTest::addColumn<bool>("automatic");
    QTest::newRow("brightness") << int(KX_UVC_BRIGHTNESS) << false;
    QTest::newRow("contrast") << int(KX_UVC_CONTRAST) << false;
    QTest::newRow("gain") << int(KX_UVC_GAIN) << false;
    QTest::newRow("zoom") << int(KX_UVC_ZOOM) << false;
    QTest::newRow("white balance") << int(KX_UVC_WHITEBALANCE) << true;
    QTest::newRow("exposure") << int(KX_UVC_EXPOSURE) << true;
  }
  void defaultsReachTheCamera() {
    QFETCH(int, property);
    QFETCH(bool, automatic);
    open(CameraKind::ZTI);
    const auto id = static_cast<KX_UVC_IMAGE_PROPERTIES>(property);
    long minimum = 0, maximum = 0, step = 0, defaultValue = 0;
    QCOMPARE(KxGetUVCImageProcessingRange(sdkCamera_, id, minimum, maximum, step, defaultValue), 0);
    // Moves the control off its default: to the maximum, unless that is the default, then to the
    // minimum.
    const long moved = defaultValue != maximum ? maximum : minimum;
    // Flag 0 puts the control into manual mode, so the defaults command has a mode to change as
    // well as a value.
    QCOMPARE(KxSetUVCImageProcessing(sdkCamera_, id, moved, 0), 0);

    QSignalSpy uvc(camera_.get(), &Camera::uvcImageProcessingValueChanged);
    camera_->setUVCDefault();
    long value = 0;
    int flag = 0;
    QCOMPARE(KxGetUVCImageProcessing(sdkCamera_, id, value, flag), 0);
    // Controls with an automatic mode must end automatic; only manual ones are checked against the
    // range's default value.
    QCOMPARE(flag != 0, automatic);
    if (!automatic) QCOMPARE(value, defaultValue);
    int reports = 0;
    for (const QList<QVariant>& args : uvc) {
      if (args.at(0).toInt() != property) continue;
      ++reports;
      QVERIFY(args.at(1).toBool());
      QCOMPARE(args.at(5).toInt(), int(value));
      QCOMPARE(args.at(6).toBool(), flag != 0);
    }
    // Exactly one report per control, carrying the value and mode the camera now holds.
    QCOMPARE(reports, 1);
  }

  void manualExposureWithAnUnreadableGain() {
    open(CameraKind::ZTI);
    uint32_t exposure = 0;
    QCOMPARE(KxGetCurrentExposure(sdkCamera_, exposure), 0);
    // The current gain's register (0x00F4) does not answer; the exposure's still does.
    device_->Isp()->FailReads(0x00F4);
    uint8_t gain = 0;
    // Confirms through the SDK that the gain really cannot be read before the mode change.
    QCOMPARE(KxGetCurrentGain(sdkCamera_, gain), -1);
    QSignalSpy isp(camera_.get(), &Camera::ispImageProcessingValueChanged);
    kytest::LogCapture capture({spdlog::default_logger()});
    // Switching exposure mode to 0 writes the current exposure time and gain back to the camera;
    // the unreadable gain goes out as -1.
    QCOMPARE(camera_->setISPImageProcessingValue(KX_ISP_EXPOSURE_MODE, 0), 0);
    // Gain -1 is handed to the SDK, which refuses it; then both controls are reported.
    const std::vector<std::string> lines = slotLines(capture);
    QCOMPARE(lines.size(), size_t(3));
    QCOMPARE(lines[0], std::string("[1] Set exposure mode to 0"));
    QCOMPARE(lines[1], "[1] Set exposure time to " + std::to_string(exposure));
    QCOMPARE(lines[2], std::string("[1] Can't set exposure gain to -1"));
    QCOMPARE(isp.count(), 2);
    QCOMPARE(isp.at(0).at(0).toInt(), int(utils::ISP_EXPOSURE_TIME));
    QCOMPARE(isp.at(1).at(0).toInt(), int(utils::ISP_EXPOSURE_GAIN));
  }

  // A control whose value does not read after a command is read once more; when that fails
  // too the page is told it cannot be read (no value), never the one it showed before.
  void unreadableValueIsReportedUnknown_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("uvc");      // the standard control, else the ISP one
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("refusals");  // reads refused; -1: all
    QTest::newRow("ISP default, one read refused") << int(CameraKind::ZTI) << false << "default" << 1;
    QTest::newRow("ISP default, reads refused") << int(CameraKind::ZTI) << false << "default" << -1;
    QTest::newRow("ISP default, reads refused, ZTS") << int(CameraKind::ZTS) << false << "default" << -1;
    QTest::newRow("UVC default, one read refused") << int(CameraKind::ZTI) << true << "default" << 1;
    QTest::newRow("UVC default, reads refused") << int(CameraKind::ZTI) << true << "default" << -1;
    QTest::newRow("focus, ISP reads refused") << int(CameraKind::ZTS) << false << "focus" << -1;
    QTest::newRow("focus, UVC reads refused") << int(CameraKind::ZTS) << true << "focus" << -1;
  }
  void unreadableValueIsReportedUnknown() {
    QFETCH(int, kind);
    QFETCH(bool, uvc);
    QFETCH(QString, command);
    QFETCH(int, refusals);
    open(CameraKind(kind));
    // Saturation away from its default: a stale report would show it.
    QCOMPARE(camera_->setISPImageProcessingValue(KX_ISP_SATURATION, 15), 0);
    // Saturation moved to 70 (UVC) and 15 (ISP), away from the defaults, so a stale report would
    // be told apart.
    camera_->setUVCImageProcessingValue(KX_UVC_SATURATION, false, 70);
    const auto held = [&] {
      long uvcValue = 0;
      int value = 0, flag = 0;
      // Returns -1 when the read fails, so a failed read can never equal an expected value.
      if (uvc) return KxGetUVCImageProcessing(sdkCamera_, KX_UVC_SATURATION, uvcValue, flag) == 0 ? int(uvcValue) : -1;
      return KxGetISPImageProcessing(sdkCamera_, KX_ISP_SATURATION, value, flag) == 0 ? value : -1;
    };
    QCOMPARE(held(), uvc ? 70 : 15);

    // refusals 1 fails only the first read, so the retry succeeds; -1 fails every read. ZTI
    // saturation faults go to the ISP register, ZTS faults to the module MCU.
    if (uvc)
      device_->FailControlReads(kysim::UvcUnit::ProcessingUnit, VideoProcAmp_Saturation, E_FAIL, refusals);
    else if (CameraKind(kind) == CameraKind::ZTI)
      device_->Isp()->FailReads(0x7006, refusals);
    else
      device_->ModuleMcu()->FailReads(0x314A, refusals);
    QSignalSpy uvcReports(camera_.get(), &Camera::uvcImageProcessingValueChanged);
    QSignalSpy ispReports(camera_.get(), &Camera::ispImageProcessingValueChanged);
    kytest::LogCapture capture({spdlog::default_logger()});
    if (command == "focus")
      camera_->setFocusViewer();
    else if (uvc)
      camera_->setUVCDefault();
    else
      camera_->setISPDefault();

    const int property = uvc ? int(utils::UVC_SATURATION) : int(utils::ISP_SATURATION);
    QList<QList<QVariant>> reports;
    for (const QList<QVariant>& args : uvc ? uvcReports : ispReports)
      if (args.at(0).toInt() == property) reports.append(args);
    QCOMPARE(reports.size(), 1);
    // The value counts as readable only when a limited number of reads was refused, so the one
    // retry gets through.
    const bool readable = refusals > 0;
    QCOMPARE(reports.at(0).at(1).toBool(), readable);
    const std::string unreadLine = std::string("[1] Can't read saturation");
    QCOMPARE(capture.Contains(spdlog::level::warn, unreadLine), !readable);

    // Faults are cleared before reading back, so held() reports what the command really wrote.
    device_->Isp()->ClearReadFaults();
    if (device_->ModuleMcu()) device_->ModuleMcu()->ClearReadFaults();
    device_->FailControlReads(kysim::UvcUnit::ProcessingUnit, VideoProcAmp_Saturation, S_OK);
    // The command reached the camera; the report shows what it holds, or nothing.
    const int now = held();
    // Defaults put saturation at 64 (UVC) or 10 (ISP); the focus command leaves the values set
    // above.
    QCOMPARE(now, command == "focus" ? (uvc ? 70 : 15) : (uvc ? 64 : 10));
    QCOMPARE(reports.at(0).at(5).toInt(), readable ? now : 0);
  }

  void ispReportsOfAMakerCamera() {
    open(CameraKind::ZTI);
    QSignalSpy isp(camera_.get(), &Camera::ispImageProcessingValueChanged);
    camera_->setFocusViewer();
    // A maker camera sends 21 ISP reports, one per property, in property order 0..20.
    QCOMPARE(isp.count(), 21);
    for (int i = 0; i < isp.count(); ++i) QCOMPARE(isp.at(i).at(0).toInt(), i);
    QVERIFY(isp.at(0).at(1).toBool());
    int value = 0;
    int flag = 0;
    QCOMPARE(KxGetISPImageProcessing(sdkCamera_, KX_ISP_CONTRAST, value, flag), 0);
    // Contrast's report carries the same value the SDK reads back from the camera.
    QCOMPARE(isp.at(1).at(5).toInt(), value);
  }
};

KYVERO_VIEWER_TEST_MAIN(CameraControlsTest, QGuiApplication, "offscreen")

#include "camera_controls_test.moc"
