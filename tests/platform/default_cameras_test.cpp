// The cameras a program starts with: KYVERO_SIMULATED_CAMERAS, read when the
// simulated system is first made; Reset() still leaves an empty machine.
#include "simulator/default_cameras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "simulator/camera_device.h"
#include "simulator/extension_unit.h"
#include "simulator/image_sensor.h"
#include "simulator/simulated_system.h"
#include "support/temp_dir.h"

namespace {

using kysim::CameraKind;

std::string KindNames(const std::vector<kysim::CameraConfig>& configs) {
  std::string names;
  for (const auto& config : configs) {
    if (!names.empty()) names += ",";
    names += config.kind == CameraKind::ZTI ? "zti" : config.kind == CameraKind::ZTS ? "zts" : "generic";
  }
  return names;
}

struct PopulationCase {
  const char* value;  // null: unset
  const char* kinds;
};

TEST(DefaultCamerasTest, TheVariableNamesTheKindsInOrder) {
  const PopulationCase cases[] = {
      {nullptr, "zti,zts,generic"},
      {"none", ""},
      {"", ""},
      {"zts", "zts"},
      {"generic,zti", "generic,zti"},
      {" ZTS , Generic ", "zts,generic"},
      {"zti,camera,,zts", "zti,zts"},
      {"zti,zti,zts,generic,generic", "zti,zti,zts,generic,generic"},
  };
  for (const PopulationCase& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    EXPECT_EQ(c.kinds, KindNames(kysim::DefaultCameraConfigs(c.value)));
  }
}

TEST(DefaultCamerasTest, EachCameraIsItsKindsDefaultWithASerialOfItsOwn) {
  auto configs = kysim::DefaultCameraConfigs("zti,zts,zti,zti,generic");
  ASSERT_EQ(5u, configs.size());
  const auto zti = kysim::CameraConfig::Default(CameraKind::ZTI);
  EXPECT_EQ(zti.friendlyName, configs[0].friendlyName);
  EXPECT_EQ(zti.serialNumber, configs[0].serialNumber);
  EXPECT_EQ(zti.pid, configs[2].pid);
  EXPECT_EQ(kysim::CameraConfig::Default(CameraKind::ZTS).serialNumber, configs[1].serialNumber);
  std::set<std::string> serials;
  for (const auto& config : configs) {
    if (!config.serialNumber.empty()) serials.insert(config.serialNumber);
  }
  EXPECT_EQ(4u, serials.size()) << "repeated maker cameras must not share a serial number";
  EXPECT_EQ(zti.serialNumber.size(), configs[3].serialNumber.size());
}

// Repeated cameras of a kind differ where the system tells cameras apart: serial
// number and sensor unique id (header fuse id, extension-unit UID, sensor fuse words).
TEST(DefaultCamerasTest, RepeatedCamerasOfAKindAreNumbered) {
  auto configs = kysim::DefaultCameraConfigs("zts,zti,zts,zts,generic,generic");
  ASSERT_EQ(6u, configs.size());
  const auto zts = kysim::CameraConfig::Default(CameraKind::ZTS);
  // The first of a kind is the kind's default.
  EXPECT_EQ(zts.serialNumber, configs[0].serialNumber);
  EXPECT_EQ(zts.sensorUniqueId, configs[0].sensorUniqueId);
  EXPECT_EQ(kysim::CameraConfig::Default(CameraKind::ZTI).sensorUniqueId, configs[1].sensorUniqueId);
  // The second and third carry their number in the last bytes; the rest is the kind's.
  const struct {
    size_t index;
    const char* serial;
    uint8_t high, low;
  } numbered[] = {{2, "ZTS0000002", 0x00, 0x02}, {3, "ZTS0000003", 0x00, 0x03}};
  for (const auto& n : numbered) {
    SCOPED_TRACE(n.serial);
    const auto& id = configs[n.index].sensorUniqueId;
    EXPECT_EQ(n.serial, configs[n.index].serialNumber);
    EXPECT_EQ(n.high, id[14]);
    EXPECT_EQ(n.low, id[15]);
    EXPECT_TRUE(std::equal(id.begin(), id.begin() + 14, zts.sensorUniqueId.begin()));
    EXPECT_NE(kysim::ImageSensor::FuseWordsFor(zts.sensorUniqueId), kysim::ImageSensor::FuseWordsFor(id));
  }
  EXPECT_TRUE(configs[4].serialNumber.empty());
  EXPECT_TRUE(configs[5].serialNumber.empty());
  EXPECT_EQ(configs[4].sensorUniqueId, configs[5].sensorUniqueId);

  // The devices answer with the numbered id through their extension unit.
  kysim::CameraDevice first(configs[0]);
  kysim::CameraDevice second(configs[2]);
  std::array<uint8_t, 16> uid1{}, uid2{};
  ASSERT_EQ(S_OK, first.Extension()->Get(4 /* sensor unique id */, uid1.data(), 16));
  ASSERT_EQ(S_OK, second.Extension()->Get(4 /* sensor unique id */, uid2.data(), 16));
  EXPECT_EQ(configs[0].sensorUniqueId, uid1);
  EXPECT_EQ(configs[2].sensorUniqueId, uid2);
}

// The system is made once per process, so the first creation runs in a
// freshly started copy of this program.
TEST(DefaultCamerasDeathTest, TheFirstCreationPlugsWhatTheVariableNamesAndResetEmptiesIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  kytest::ScopedEnv cameras("KYVERO_SIMULATED_CAMERAS", "zts,generic");
  EXPECT_EXIT(
      {
        auto& system = kysim::SimulatedSystem::Instance();
        std::vector<kysim::CameraConfig> plugged;
        for (const auto& camera : system.Cameras()) plugged.push_back(camera->Config());
        const bool linked = plugged.size() == 2 && !plugged[0].symbolicLink.empty() &&
                            plugged[0].symbolicLink != plugged[1].symbolicLink;
        system.Reset();
        std::fprintf(stderr, "plugged=%s linked=%d after-reset=%zu\n", KindNames(plugged).c_str(), linked ? 1 : 0,
                     system.Cameras().size());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "plugged=zts,generic linked=1 after-reset=0");
}

}  // namespace
