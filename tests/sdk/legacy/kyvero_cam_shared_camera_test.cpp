// Several objects on one physical camera in one process: two KyveroCam
// objects, or one KyveroCam and a handle of the exported interface. Their
// register and I2C transactions never mix, and a boot-data download seals the
// module with its own sensor's id while another object reads controls.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/kx_zti_camera.h"
#include "core/camera/kx_zts_camera.h"
#include "kyvero_cam_functions.h"
#include "legacy_fixture.h"
#include "sdk/core/shared_camera_race.h"
#include "simulator/boot_data_header_bytes.h"
#include "simulator/sensor_module_eeprom.h"
#include "support/temp_dir.h"

namespace {

using kysim::CameraKind;
using Bytes = std::vector<uint8_t>;

// Fixture that keeps every KyveroCam it opens, so each one is released in TearDown even when an
// assertion ends a test early; dir_ holds the boot-data image the download test writes.
class KyveroCamSharedCameraTest : public kytest::LegacyTest {
 protected:
  void TearDown() override {
    // Each object made by Opened is released before the base TearDown resets the simulator, so no
    // object is still open while its devices are cleared.
    for (KyveroCam* camera : cameras_) KcReleaseKyveroCamDevice(camera);
    kytest::LegacyTest::TearDown();
  }

  // The object is recorded for release before its open is checked, so a failed KcOpen still gets
  // released. Calling this twice with the same index gives two objects on one physical camera.
  KyveroCam* Opened(int index) {
    KyveroCam* camera = KcCreateKyveroCamDevice();
    cameras_.push_back(camera);
    EXPECT_EQ(0, KcOpen(camera, index));
    return camera;
  }

  std::vector<KyveroCam*> cameras_;
  kytest::TempDir dir_;
};

// Both ends are included: Range(10, 30) gives the 21 values 10 to 30, and a first above last gives
// an empty list.
std::vector<int> Range(int first, int last) {
  std::vector<int> values;
  for (int v = first; v <= last; ++v) values.push_back(v);
  return values;
}

// The older controls in tenths, as the exported interface counts them.
kytest::RacedControl OlderControl(const char* name, KyveroCam* camera, int (*set)(KyveroCam*, double),
                                  int (*get)(KyveroCam*, double*), std::vector<int> values) {
  // Raced values are in tenths: v = 15 is set as 1.5, and a read of 1.4999 is rounded back to 15
  // rather than truncated to 14, so float noise does not count as a wrong read.
  return {name, [camera, set](int v) { return set(camera, v / 10.0); },
          [camera, get](int& v) {
            double value = 0;
            const int result = get(camera, &value);
            v = static_cast<int>(std::lround(value * 10));
            return result;
          },
          std::move(values)};
}

kytest::RacedControl GammaOf(KyveroCam* camera) {
  // Gamma runs 10 to 30, that is 1.0 to 3.0, while both saturation controls use 31 to 50, so a
  // read that picked up the other object's value can never match its own range.
  return OlderControl("older gamma", camera, KcSetGamma, KcGetGamma, Range(10, 30));
}

kytest::RacedControl SaturationOf(const std::shared_ptr<KxKyveroCamera>& camera) {
  // The Kx handle takes saturation in its own integer units, so no tenths conversion is applied;
  // the auto flag is read and dropped.
  return {"saturation", [camera](int v) { return camera->SetISPImageProcessing(KX_ISP_SATURATION, v); },
          [camera](int& v) {
            int flag = 0;
            return camera->GetISPImageProcessing(KX_ISP_SATURATION, v, flag);
          },
          Range(31, 50)};
}

// A second path to camera index 0 through the exported interface, built with the class that
// matches the kind, ZTI or ZTS.
std::shared_ptr<KxKyveroCamera> KxHandle(CameraKind kind) {
  std::shared_ptr<KxKyveroCamera> camera;
  if (kind == CameraKind::ZTI) {
    camera = kytest::MakeCamera<KxZTICamera>(0);
  } else {
    camera = kytest::MakeCamera<KxZTSCamera>(0);
  }
  EXPECT_EQ(0, camera->Open());
  return camera;
}

TEST_F(KyveroCamSharedCameraTest, ObjectsOfEitherInterfaceOnOneCameraReadBackTheirOwnControls) {
  for (CameraKind kind : {CameraKind::ZTI, CameraKind::ZTS}) {
    for (const bool otherIsOlder : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (kind == CameraKind::ZTI ? "ZTI, " : "ZTS, ")
                                        << (otherIsOlder ? "two KyveroCam objects" : "KyveroCam and a Kx handle"));
      // Each combination starts with only the camera plugged below; objects from earlier passes
      // stay in cameras_ until TearDown.
      kysim::SimulatedSystem::Instance().Reset();
      Plug(kind);
      KyveroCam* first = Opened(0);
      kytest::RacedControl other;
      std::shared_ptr<KxKyveroCamera> handle;
      if (otherIsOlder) {
        // A second KyveroCam on index 0, so both objects drive the same simulated camera.
        other = OlderControl("older saturation", Opened(0), KcSetSaturation, KcGetSaturation, Range(31, 50));
      } else {
        handle = KxHandle(kind);
        other = SaturationOf(handle);
      }
      // Gamma on the first object is raced against the other object's saturation; any failed call
      // or any read back that is not its own value fails the pass.
      const auto outcome = kytest::RaceReadBacks(GammaOf(first), other, kytest::kRaceRounds);
      EXPECT_EQ(0, outcome.failedCalls);
      EXPECT_EQ(0, outcome.wrongReads) << outcome.firstWrong;
    }
  }
}

// The download writes the image, then reads the id from the sensor and seals
// the header with it; reads of another object in between must not become
// part of the id.
TEST_F(KyveroCamSharedCameraTest, BootdataDownloadKeepsTheSensorsIdWhileAnotherObjectReadsControls) {
  // Written once, before the loop, so every round downloads the same unsealed image.
  const auto path = dir_.Write("v3.bin", kytest::UnsealedSensorImage());
  for (const bool otherIsOlder : {true, false}) {
    SCOPED_TRACE(otherIsOlder ? "another KyveroCam reads" : "a Kx handle reads");
    kysim::SimulatedSystem::Instance().Reset();
    auto device = Plug(CameraKind::ZTI);
    KyveroCam* updater = Opened(0);
    std::function<void()> read;
    std::shared_ptr<KxKyveroCamera> handle;
    if (otherIsOlder) {
      KyveroCam* reader = Opened(0);
      read = [reader] {
        double value = 0;
        KcGetGamma(reader, &value);
        KcGetSaturation(reader, &value);
      };
    } else {
      handle = KxHandle(CameraKind::ZTI);
      read = [handle] {
        int value = 0, flag = 0;
        handle->GetISPImageProcessing(KX_ISP_GAMMA, value, flag);
        handle->GetISPImageProcessing(KX_ISP_SATURATION, value, flag);
      };
    }
    // The id the simulated sensor holds, turned into two uppercase hex digits per byte, so bytes
    // 0x0A, 0xFF start the text "0AFF", the form KcGetUniqueSensorID is compared against.
    const std::array<uint8_t, 16> own = device->Config().sensorUniqueId;
    std::string ownText;
    for (uint8_t byte : own) ownText += fmt::format("{:02X}", byte);

    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(round);
      // Erasing first makes sure the header checked below comes from this round's download and not
      // from an earlier one.
      device->ModuleEeprom()->Erase();
      const int result = kytest::WhileAnotherReads(read, [&] { return KcDownloadBootdata(updater, path.c_str()); });
      ASSERT_EQ(0, result);
      // As checked here, bytes 5 to 20 of the header carry the 16-byte id and bytes 101 and 102 a
      // little-endian checksum of bytes 0 to 100: 0x34 then 0x12 reads as 0x1234.
      const Bytes header = device->ModuleEeprom()->Dump(0, 125);
      EXPECT_EQ(Bytes(own.begin(), own.end()), Bytes(header.begin() + 5, header.begin() + 21));
      EXPECT_EQ(kysim::HeaderChecksum(header.data(), 101), header[101] | header[102] << 8);
      // 64 characters leave room for the 32 hex digits of a 16-byte id plus the terminator.
      char id[64] = {};
      ASSERT_EQ(0, KcGetUniqueSensorID(updater, id));
      EXPECT_EQ(ownText, id);
    }
  }
}

}  // namespace
