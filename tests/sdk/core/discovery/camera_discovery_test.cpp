// Discovery through the camera manager: display names and product types from
// the configuration, the index rule of camera making, and the singleton.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/kx_camera.h"
#include "core/discovery/kx_camera_manager_win.h"
#include "core/camera/kx_generic_camera.h"
#include "core/camera/kx_kyvero_camera.h"
#include "core/camera/kx_zti_camera.h"
#include "core/camera/kx_zts_camera.h"
#include "core/logging/sdk_logger.h"
#include "kx_enums.h"
#include "simulator/camera_device.h"
#include "simulated_camera_fixture.h"
#include "simulator/simulated_system.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using kysim::CameraConfig;
using kysim::CameraKind;

// ZTI devices are those whose name contains "ZTI" or "KY-I", and ZTS devices those containing
// "ZTS". Case matters, as the "zti camera" case shows.
constexpr const char* kSeriesConfig = "[ZTI]\nproducts = ZTI,KY-I\n[ZTS]\nproducts = ZTS\n";

class CameraDiscoveryTest : public ::testing::Test {
 protected:
  // The manager is a singleton, so it is reset before and after each test along with the
  // simulator. Otherwise a manager holding an earlier configuration would carry over.
  void SetUp() override {
    kysim::SimulatedSystem::Instance().Reset();
    KxCameraManagerWin::ResetInstanceForTesting();
    capture_ = std::make_unique<kytest::LogCapture>(std::vector<std::shared_ptr<spdlog::logger>>{SdkLogger()});
  }
  void TearDown() override {
    KxCameraManagerWin::ResetInstanceForTesting();
    capture_.reset();
    kysim::SimulatedSystem::Instance().Reset();
  }

  // The configuration file the next manager reads.
  void UseConfig(const std::string& text) {
    // The variable is set only once and then points at the same folder, so a later call just
    // rewrites the file. A manager already made keeps what it read.
    configDir_.Write("KxConfig.conf", text);
    if (!configPath_)
      configPath_ = std::make_unique<kytest::ScopedEnv>("KYVEROSDK_CONFIG_PATH", configDir_.Str().c_str());
  }

  // CreateInstance hands back the one shared manager.
  KxCameraManagerWin& Manager() { return *KxCameraManagerWin::CreateInstance(); }

  std::shared_ptr<kysim::CameraDevice> Plug(CameraKind kind, const std::string& name, const std::string& serial,
                                            uint16_t pid = 0x0301) {
    CameraConfig config = CameraConfig::Default(kind);
    config.friendlyName = name;
    config.serialNumber = serial;
    config.pid = pid;
    return kysim::SimulatedSystem::Instance().PlugCamera(config);
  }

  // No configuration file anywhere but where UseConfig puts one.
  kytest::TempDir cwdDir_;
  // Member order matters: cwdDir_ must exist before cwd_ switches into it. With the variable unset
  // and an empty current folder, no configuration file exists until UseConfig writes one.
  kytest::ScopedCurrentDir cwd_{cwdDir_.Path()};
  kytest::ScopedEnv noConfigPath_{"KYVEROSDK_CONFIG_PATH", nullptr};
  kytest::TempDir configDir_;
  std::unique_ptr<kytest::ScopedEnv> configPath_;
  std::unique_ptr<kytest::LogCapture> capture_;
};

TEST_F(CameraDiscoveryTest, DisplayNamesAndProductTypesOverSeriesAndGenericCameras) {
  UseConfig(kSeriesConfig);
  struct Case {
    CameraKind kind;
    const char* name;
    const char* serial;
    const char* displayName;
    int productType;
  } cases[] = {
      {CameraKind::ZTI, "Cam ZTI", "XYZA1B2C", "Cam ZTI-A1B2C", KX_CAMERA_PRODUCT_ZTI},
      {CameraKind::ZTI, "Cam ZTI", "QD3E4F", "Cam ZTI-D3E4F", KX_CAMERA_PRODUCT_ZTI},
      {CameraKind::ZTS, "ZTS Camera", "ZTS0000123", "ZTS Camera-00123", KX_CAMERA_PRODUCT_ZTS},  // 10 characters
      {CameraKind::ZTS, "ZTS Camera", "AB12", "ZTS Camera", KX_CAMERA_PRODUCT_ZTS},              // 4 characters
      {CameraKind::ZTI, "KY-I 200", "", "KY-I 200", KX_CAMERA_PRODUCT_ZTI},  // system-made "5&...&n" tail
      {CameraKind::ZTI, "KY-I 200", "AB-12345", "KY-I 200", KX_CAMERA_PRODUCT_ZTI},
      {CameraKind::ZTS, "ZTS Camera", "abcde123", "ZTS Camera-de123", KX_CAMERA_PRODUCT_ZTS},
      {CameraKind::Generic, "USB Camera", "SN12345678", "USB Camera", KX_CAMERA_PRODUCT_GENERIC},
      {CameraKind::ZTI, "zti camera", "XYZA1B2C", "zti camera", KX_CAMERA_PRODUCT_GENERIC},  // case matters
  };
  uint16_t pid = 0x0300;
  // Each camera gets its own product id, from 0x0301 upward. Discovery lists the cameras in plug
  // order, so name i matches cases[i].
  for (const auto& c : cases) Plug(c.kind, c.name, c.serial, ++pid);

  std::vector<std::string> names = Manager().DiscoverCameraDevices();
  ASSERT_EQ(names.size(), std::size(cases));
  for (size_t i = 0; i < names.size(); ++i) {
    // Traced display names: a series camera gets "-" plus the last five serial characters
    // ("XYZA1B2C" gives "-A1B2C"). A 4-character serial, an empty one, "AB-12345" and any generic
    // camera keep the bare name.
    EXPECT_EQ(names[i], cases[i].displayName) << i;
    auto camera = Manager().InitialCameraDevice(static_cast<int>(i));
    ASSERT_NE(camera, nullptr) << i;
    EXPECT_EQ(camera->GetDeviceInfo().productType, cases[i].productType) << i;
    EXPECT_EQ(camera->GetDeviceInfo().deviceName, cases[i].name) << i;
  }
}

TEST_F(CameraDiscoveryTest, CameraClassFollowsTheProductType) {
  UseConfig(kSeriesConfig);
  Plug(CameraKind::ZTS, "ZTS Camera", "ZTS0000001");
  Plug(CameraKind::ZTI, "ZTI Camera", "ZTI0000001");
  Plug(CameraKind::Generic, "USB Camera", "");

  auto zts = Manager().InitialCameraDevice(0);
  auto zti = Manager().InitialCameraDevice(1);
  auto generic = Manager().InitialCameraDevice(2);
  ASSERT_TRUE(zts && zti && generic);
  // The class made follows the configured product type. A generic camera is not a KxKyveroCamera,
  // and being made opens no camera.
  EXPECT_NE(dynamic_cast<KxZTSCamera*>(zts.get()), nullptr);
  EXPECT_NE(dynamic_cast<KxZTICamera*>(zti.get()), nullptr);
  EXPECT_NE(dynamic_cast<KxGenericCamera*>(generic.get()), nullptr);
  EXPECT_EQ(dynamic_cast<KxKyveroCamera*>(generic.get()), nullptr);
  for (const auto& camera : {zts, zti, generic}) EXPECT_FALSE(camera->IsOpened());
}

TEST_F(CameraDiscoveryTest, EmptyProductsItemMakesEveryDeviceOfThatSeries) {
  // The empty item between the commas matches every name. Both cameras, the simulated generic one
  // included, become ZTS and gain serial suffixes.
  UseConfig("[ZTS]\nproducts = Nothing,,Else\n");
  Plug(CameraKind::Generic, "USB Camera", "SN12345678");
  Plug(CameraKind::ZTI, "ZTI Camera", "ZTI0000001");

  EXPECT_EQ(Manager().DiscoverCameraDevices(), (std::vector<std::string>{"USB Camera-45678", "ZTI Camera-00001"}));
  for (int i = 0; i < 2; ++i) {
    auto camera = Manager().InitialCameraDevice(i);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetDeviceInfo().productType, KX_CAMERA_PRODUCT_ZTS);
    EXPECT_NE(dynamic_cast<KxZTSCamera*>(camera.get()), nullptr);
  }
}

TEST_F(CameraDiscoveryTest, WithoutConfigurationFileEveryCameraIsGeneric) {
  Plug(CameraKind::ZTI, "ZTI Camera", "ZTI0000001");
  Plug(CameraKind::ZTS, "ZTS Camera", "ZTS0000001");

  EXPECT_EQ(Manager().DiscoverCameraDevices(), (std::vector<std::string>{"ZTI Camera", "ZTS Camera"}));
  // With no file, the lookup logs its error, every camera is generic and no suffix is added.
  EXPECT_TRUE(capture_->Contains(spdlog::level::err, "Config file not found at: "));
  for (int i = 0; i < 2; ++i) {
    auto camera = Manager().InitialCameraDevice(i);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetDeviceInfo().productType, KX_CAMERA_PRODUCT_GENERIC);
    EXPECT_EQ(dynamic_cast<KxKyveroCamera*>(camera.get()), nullptr);
  }
}

TEST_F(CameraDiscoveryTest, ConfigurationIsReadOnceByTheManager) {
  UseConfig(kSeriesConfig);
  Plug(CameraKind::ZTI, "ZTI Camera", "ZTI0000001");
  auto productType = [&] {
    auto camera = Manager().InitialCameraDevice(0);
    return camera ? camera->GetDeviceInfo().productType : -1;
  };
  EXPECT_EQ(productType(), KX_CAMERA_PRODUCT_ZTI);

  // Rewriting the file changes nothing for the existing manager, which has already read its
  // configuration. Only a new instance picks up the ZTS entry.
  UseConfig("[ZTS]\nproducts = ZTI\n");
  EXPECT_EQ(productType(), KX_CAMERA_PRODUCT_ZTI);

  // A new manager reads the file again.
  KxCameraManagerWin::ResetInstanceForTesting();
  EXPECT_EQ(productType(), KX_CAMERA_PRODUCT_ZTS);
}

TEST_F(CameraDiscoveryTest, IndexOutOfRangeGivesAnEmptyHandle) {
  EXPECT_EQ(Manager().InitialCameraDevice(0), nullptr);
  // With no devices, index 0 is already out of range, and the log gives both the index and the
  // count.
  EXPECT_TRUE(capture_->Contains(spdlog::level::err, "Device index out of range: 0, size: 0"));

  Plug(CameraKind::ZTI, "ZTI Camera", "ZTI0000001");
  Plug(CameraKind::Generic, "USB Camera", "");
  // A negative index and one equal to the count both return null with a tagged error.
  for (int index : {-1, 2}) {
    capture_->Clear();
    EXPECT_EQ(Manager().InitialCameraDevice(index), nullptr) << index;
    EXPECT_TRUE(capture_->Contains(spdlog::level::err, "[KxCameraManagerWin::InitialCameraDevice]["));
    EXPECT_TRUE(capture_->Contains("] Device index out of range: " + std::to_string(index) + ", size: 2"));
  }
}

TEST_F(CameraDiscoveryTest, DeviceWithoutFriendlyNameIsLeftOutAndTheNextOpensTheRightDevice) {
  UseConfig(kSeriesConfig);
  auto unnamed = Plug(CameraKind::Generic, "", "SN00000001", 0x0103);
  auto zti = Plug(CameraKind::ZTI, "ZTI Camera", "ZTI0000001", 0x0301);
  auto generic = Plug(CameraKind::Generic, "USB Camera", "", 0x0104);

  // The device without a friendly name is left out of the list, so the other two take indexes 0
  // and 1.
  EXPECT_EQ(Manager().DiscoverCameraDevices(), (std::vector<std::string>{"ZTI Camera-00001", "USB Camera"}));

  auto first = Manager().InitialCameraDevice(0);
  auto second = Manager().InitialCameraDevice(1);
  ASSERT_TRUE(first && second);
  // The record's index is 1, not 0, because it counts the unnamed device. The device path and
  // activation object still point to the ZTI device.
  EXPECT_EQ(first->GetDeviceInfo().index, 1);
  EXPECT_EQ(first->GetDeviceInfo().devicePath, zti->SymbolicLink());
  EXPECT_EQ(kytest::LinkOf(first->GetActivateObject()), zti->SymbolicLink());
  EXPECT_EQ(kytest::LinkOf(second->GetActivateObject()), generic->SymbolicLink());
  EXPECT_EQ(Manager().InitialCameraDevice(2), nullptr);

  // The camera opens the device of its record.
  ASSERT_EQ(first->Open(), 0);
  std::vector<KxFormat> formats;
  EXPECT_EQ(first->GetFormatList(formats), 0);
  EXPECT_FALSE(formats.empty());
  first->Close();
}

TEST_F(CameraDiscoveryTest, OpenFailsWhileAnotherApplicationHoldsTheCamera) {
  UseConfig(kSeriesConfig);
  auto device = Plug(CameraKind::ZTS, "ZTS Camera", "ZTS0000001");
  device->Stream().FailActivation(E_ACCESSDENIED);

  auto camera = Manager().InitialCameraDevice(0);
  // Making the camera succeeds although activation is refused. The refusal only surfaces at Open,
  // which returns -1 and leaves the camera closed.
  ASSERT_NE(camera, nullptr) << "making the camera does not touch the device";
  EXPECT_EQ(camera->Open(), -1);
  EXPECT_TRUE(capture_->Contains(spdlog::level::err, "Failed to create streamer"));
  EXPECT_FALSE(camera->IsOpened());

  // Once the other application lets go, the same camera opens.
  device->Stream().FailActivation(S_OK);
  EXPECT_EQ(camera->Open(), 0);
  EXPECT_TRUE(camera->IsOpened());
  EXPECT_EQ(camera->Close(), 0);
}

TEST_F(CameraDiscoveryTest, IndexRefersToTheDevicesPresentWhenTheCameraIsMade) {
  auto firstDevice = Plug(CameraKind::Generic, "Camera A", "");
  auto secondDevice = Plug(CameraKind::Generic, "Camera B", "", 0x0302);
  ASSERT_EQ(Manager().DiscoverCameraDevices().size(), 2u);

  kysim::SimulatedSystem::Instance().UnplugCamera(firstDevice);
  // InitialCameraDevice enumerates afresh. After the first device is unplugged, index 0 is Camera
  // B although discovery listed Camera A there, and index 1 no longer exists.
  auto camera = Manager().InitialCameraDevice(0);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetDeviceInfo().deviceName, "Camera B");
  EXPECT_EQ(kytest::LinkOf(camera->GetActivateObject()), secondDevice->SymbolicLink());
  EXPECT_EQ(Manager().InitialCameraDevice(1), nullptr);
}

TEST_F(CameraDiscoveryTest, CameraKeepsItsActivationObjectAcrossEnumerations) {
  auto device = Plug(CameraKind::ZTI, "ZTI Camera", "ZTI0000001");
  auto camera = Manager().InitialCameraDevice(0);
  ASSERT_NE(camera, nullptr);
  Manager().DiscoverCameraDevices();
  kysim::SimulatedSystem::Instance().UnplugCamera(device);
  EXPECT_TRUE(Manager().DiscoverCameraDevices().empty());

  IMFActivate* activate = camera->GetActivateObject();
  EXPECT_EQ(kytest::LinkOf(activate), device->SymbolicLink());
  // AddRef returns 2: the camera's one reference plus this one, unchanged by the later
  // enumerations and the unplug.
  EXPECT_EQ(activate->AddRef(), 2u) << "the camera owns exactly one reference";
  activate->Release();
}

TEST_F(CameraDiscoveryTest, OneManagerForAllThreads) {
  Plug(CameraKind::Generic, "USB Camera", "");
  constexpr int kThreads = 8;
  std::vector<KxCameraManagerWin*> seen(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // The threads race to create the manager, with even threads discovering and odd ones making
      // cameras. Every thread must end up with the same pointer, and no call may fail.
      seen[static_cast<size_t>(t)] = KxCameraManagerWin::CreateInstance();
      for (int i = 0; i < 20; ++i) {
        if (t % 2 == 0 && seen[static_cast<size_t>(t)]->DiscoverCameraDevices().size() != 1) ++failures;
        if (t % 2 == 1 && seen[static_cast<size_t>(t)]->InitialCameraDevice(0) == nullptr) ++failures;
      }
    });
  for (auto& thread : threads) thread.join();
  for (auto* manager : seen) EXPECT_EQ(manager, seen[0]);
  EXPECT_EQ(failures, 0);
}

}  // namespace
