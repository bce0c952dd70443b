/*
 * Tests the camera-info helpers: version comparison, USB speed text, the defaults of a freshly
 * built CameraInfo, splitting a hardware id into vendor and product, and filling a CameraInfo from
 * version-2 and version-3 boot headers. Each data-driven test pairs a `_data` table with a body
 * that fetches its columns. The last test checks that registering the viewer's meta types twice
 * leaves every listed type known and the enums with the values the SDK constants use.
 */
#include "camera/slot/camera_info.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QtTest>

#include <cstring>
#include <string>

#include "camera/slot/utils.h"
#include "viewer/support/viewer_test_main.h"

class CameraInfoTest : public QObject {
  Q_OBJECT

 private slots:
  void compareVersion_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("same") << "23.12.01" << "23.12.01" << 0;
    QTest::newRow("older minor") << "23.11.99" << "23.12.01" << -1;
    QTest::newRow("V2 header text") << "2" << "23.12.01" << -1;
    QTest::newRow("leading zero") << "23.12.1" << "23.12.01" << 0;
    QTest::newRow("missing field counts 0") << "23.12.1.0" << "23.12.01" << 0;
    QTest::newRow("extra non-zero field") << "23.12.01.1" << "23.12.01" << 1;
    QTest::newRow("newer major") << "24.1" << "23.12.01" << 1;
    QTest::newRow("letter folded") << "1a" << "58" << 1;
    QTest::newRow("letter folded equal") << "1a" << "59" << 0;
    QTest::newRow("empty against zero") << "" << "0.0" << 0;
    QTest::newRow("empty against version") << "" << "0.1" << -1;
    QTest::newRow("12-digit field") << "999999999999" << "2147483647" << 1;
    QTest::newRow("12-digit fields differ") << "100000000000.1" << "100000000000.2" << -1;
    // Fields too long for the integer type saturate, so these two 23-digit values compare equal,
    // yet both stay above a 12-digit field, and a long negative field saturates below zero.
    QTest::newRow("saturated fields equal") << "99999999999999999999999" << "99999999999999999999998" << 0;
    QTest::newRow("saturated above long") << "99999999999999999999999" << "999999999999" << 1;
    QTest::newRow("negative saturation") << "-99999999999999999999" << "0" << -1;
  }
  void compareVersion() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    // The check runs in both argument orders, so every row also proves that swapping the arguments
    // negates the result.
    QCOMPARE(::compareVersion(a.toStdString(), b.toStdString()), expected);
    QCOMPARE(::compareVersion(b.toStdString(), a.toStdString()), -expected);
  }

  void usbSpeedText_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("low") << 0 << "1.5Mbit/s";
    QTest::newRow("full") << 1 << "12Mbit/s";
    QTest::newRow("high") << 2 << "480Mbit/s";
    QTest::newRow("super") << 3 << "5Gbit/s";
    QTest::newRow("super plus") << 4 << "10Gbit/s";
    // Any value outside 0..4 reads as "0Gbit/s". That includes 5, the usbSpeed a fresh record
    // holds, and negatives.
    QTest::newRow("unread") << 5 << "0Gbit/s";
    QTest::newRow("negative") << -1 << "0Gbit/s";
  }
  void usbSpeedText() {
    QFETCH(int, speed);
    QFETCH(QString, text);
    QCOMPARE(::usbSpeedText(speed), text);
  }

  // Empty and null are kept apart: name starts as an empty but non-null string, while the three
  // version strings stay null until a header sets them.
  void freshRecord() {
    const CameraInfo info;
    QCOMPARE(info.name, QString(""));
    QVERIFY(!info.name.isNull());
    QVERIFY(info.ispVersion.isNull());
    QVERIFY(info.uvcVersion.isNull());
    QVERIFY(info.paxsVersion.isNull());
    QCOMPARE(info.deviceIdx, -1);
    QCOMPARE(info.pendingProfileIdx, -1);
    QVERIFY(info.uvcMode);
    QVERIFY(!info.headerRead);
    QCOMPARE(info.usbSpeed, 5);
  }

  void hardwareId_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("product");
    QTest::newRow("usual") << "VID_2E1A&PID_ffff" << true << "2E1A" << "ffff";
    QTest::newRow("no ampersand") << "VID_2E1APID_0001" << false << "" << "";
    QTest::newRow("short vendor") << "VID&PID_0001" << false << "" << "";
    QTest::newRow("short product") << "VID_2E1A&PI" << false << "" << "";
    QTest::newRow("empty") << "" << false << "" << "";
    QTest::newRow("bare prefixes") << "VID_&PID_" << true << "" << "";
  }
  void hardwareId() {
    QFETCH(QString, id);
    QFETCH(bool, ok);
    QFETCH(QString, vendor);
    QFETCH(QString, product);
    // Both outputs start as "stale", so each failing row proves that a failed split clears them
    // rather than leaving the old text.
    QString vendorId = "stale";
    QString productId = "stale";
    QCOMPARE(splitHardwareId(id.toStdString(), vendorId, productId), ok);
    QCOMPARE(vendorId, vendor);
    QCOMPARE(productId, product);
  }

  void headerV2() {
    // The memset after value-initialisation also clears any padding bytes, so every field the test
    // does not set reads as zero.
    KxHeaderV2 header{};
    std::memset(&header, 0, sizeof(header));
    header.HeaderVersion = 2;
    std::memcpy(header.ProductName, "ZTS-1080", 8);
    std::memset(header.HeadInfo, 'X', sizeof(header.HeadInfo));  // must not leak into the name
    CameraInfo info;
    applyHeaderV2(header, info);
    QCOMPARE(info.ispVersion, QString("2"));
    QCOMPARE(info.productName, QString("ZTS-1080"));
    QVERIFY(info.headerRead);
  }

  void headerV3() {
    KxHeaderV3 header{};
    std::memset(&header, 0, sizeof(header));
    header.HeaderVersion = 3;
    header.SensorType[0] = 'C';
    header.SensorType[1] = 'B';
    // Fuse bytes 0xA0..0xAF come back in the uid as uppercase hex pairs with no separators, as the
    // expected "A0A1...AF" shows.
    for (int i = 0; i < 16; ++i) header.SensorFuseID[i] = static_cast<uint8_t>(0xA0 + i);
    std::memcpy(header.ProductName, "ZTI-4K", 6);
    header.FixChecksum = 0x1234;
    header.QLFWVersion[0] = 23;
    header.QLFWVersion[1] = 12;
    header.VendorFWVersion = 1;
    header.CustomNumber = 5;
    CameraInfo info;
    QVERIFY(applyHeaderV3(header, info));
    QCOMPARE(info.colorSpace, QString("C"));
    QCOMPARE(info.productName, QString("ZTI-4K"));
    QCOMPARE(info.uid, QString("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"));
    QCOMPARE(info.ispVersion, QString("23.12.001.05"));
    QVERIFY(info.headerRead);
    QCOMPARE(::compareVersion(info.ispVersion.toStdString(), "23.12.01"), 1);  // passes the camera-held profile gate
  }

  // An erased module reads 0xFF everywhere: no zero byte ends the name.
  void erasedHeaders() {
    KxHeaderV3 v3;
    // With every byte 0xFF, applyHeaderV3 reports failure and leaves uid empty. The version still
    // reads each field at its full width, which gives 255.255.65535.65535.
    std::memset(&v3, 0xFF, sizeof(v3));
    CameraInfo info;
    QVERIFY(!applyHeaderV3(v3, info));
    QCOMPARE(info.uid, QString(""));
    QCOMPARE(info.productName.size(), 64);  // one replacement character per byte, bounded by the field
    QCOMPARE(info.ispVersion, QString("255.255.65535.65535"));

    KxHeaderV2 v2;
    std::memset(&v2, 0xFF, sizeof(v2));
    CameraInfo info2;
    applyHeaderV2(v2, info2);
    QCOMPARE(info2.productName.size(), 64);
    QCOMPARE(info2.ispVersion, QString("255"));
  }

  void metaTypesRegistered() {
    // The second call shows that repeated registration is harmless and every name still resolves
    // afterwards.
    registerViewerMetaTypes();
    registerViewerMetaTypes();
    for (const char* name : {"utils::KY_CAM_STATUS", "utils::UVC_CAPTURE_PROPETIES", "utils::ISP_CAPTURE_PROPETIES",
                             "KxFormat", "KX_IMAGE_FORMAT", "std::shared_ptr<uint8_t[]>",
                             "std::shared_ptr<KxCamera>", "QVideoSink*", "ImagePaintItem*"})
      QVERIFY2(QMetaType::fromName(name).isValid(), name);
    const QMetaEnum status = QMetaEnum::fromType<utils::KY_CAM_STATUS>();
    QCOMPARE(status.keyToValue("KY_CAM_TIMEOUT"), 5);
    QCOMPARE(status.keyToValue("KY_CAM_PAUSED"), 4);
    QCOMPARE(QMetaEnum::fromType<utils::UVC_CAPTURE_PROPETIES>().keyCount(), 17);
    QCOMPARE(QMetaEnum::fromType<utils::ISP_CAPTURE_PROPETIES>().keyCount(), 21);
    // The utils enums and the SDK's KX_ constants share values, so a value of one can be cast to
    // the other.
    QCOMPARE(int(utils::UVC_FOCUS), int(KX_UVC_FOCUS));
    QCOMPARE(int(utils::ISP_JPEG_QUALITY), int(KX_ISP_JPEG_QUALITY));
  }
};

KYVERO_VIEWER_TEST_MAIN(CameraInfoTest, QCoreApplication, "offscreen")

#include "camera_info_test.moc"
