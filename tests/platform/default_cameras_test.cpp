// The cameras a program starts with: KYVERO_SIMULATED_CAMERAS, read when the
// simulated system is first made; Reset() still leaves an empty machine.
#include "simulator/default_cameras.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "simulator/camera_device.h"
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
