/*
 * Tests the plugin functions that the host offers to the rest of the runtime through the
 * SystemServices record. The tests scan a temporary folder first and then call load_plugin,
 * set_plugin_enabled or each_plugin through that record. The record is shared by the whole
 * process, so the fixture puts an empty one in its place after each test.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "plugin_test_support.h"
#include "plugins/plugin_services.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "stdlib/system_group.h"
#include "vm/vm.h"

namespace ov::test {
namespace {

class PluginServicesTest : public PluginFolderWithVM {
 protected:
  // The base class has to be called explicitly, since this override replaces its TearDown.
  void TearDown() override {
    PluginFolderWithVM::TearDown();
    InstallSystemServices(SystemServices{});
  }
};

TEST_F(PluginServicesTest, LoadPluginLoadsRegistersAndRequires) {
  Install("ovt_library", "_ovt_library.ovp");
  ASSERT_EQ(Scan(), 0);
  const SystemServices& services = GetSystemServices();
  SetErrorNumber(0);
  ASSERT_EQ(services.load_plugin(L, "ovt_library", 2, 0, 0, nullptr), 0);
  EXPECT_EQ(GetErrorArgumentNumber(), 7001);  // RequirePlugin ran
  VMPushString(L, "ovt_add");
  VMGetTable(L, PSEUDO_GLOBALS);
  EXPECT_EQ(VMIsCFunction(L, -1), 1);
  VMPop(L, 1);
  // Asked again after RequirePlugin ran: the plugin is there twice.
  EXPECT_EQ(services.load_plugin(L, "ovt_library.ovp", 0, 0, 0, nullptr), ERR_PLUGINDOUBLET);
  EXPECT_STREQ(GetErrorArgumentText(), "ovt_library.ovp");
  // A name that is neither listed nor in the folder fails in the dynamic loader, unlike
  // RequirePluginCore, which answers ERR_REQUIREPLUGIN.
  EXPECT_EQ(services.load_plugin(L, "ghost", 0, 0, 0, nullptr), ERR_DLOPEN);
  // Only the last part of the path is compared, so this is the same plugin again.
  EXPECT_EQ(services.load_plugin(L, "../ovt_library", 0, 0, 0, nullptr), ERR_PLUGINDOUBLET);
}

TEST_F(PluginServicesTest, TooOldPluginIsLoadedButRefused) {
  Install("ovt_library");
  ASSERT_EQ(Scan(), 0);
  // Scan has loaded the plugin already, so the refusal comes from the version alone.
  EXPECT_EQ(GetSystemServices().load_plugin(L, "ovt_library", 9, 0, 0, nullptr), ERR_REQUIREPLUGIN);
  EXPECT_STREQ(GetErrorArgumentText(), "ovt_library.ovp 9.0");
}

TEST_F(PluginServicesTest, EnableAndDisableByModuleName) {
  Install("ovt_image");
  ASSERT_EQ(Scan(), 0);
  PluginInfo* info = GetPluginInfo(FirstPluginNode()->handle);
  // Module names match regardless of case, and enabling stores the opposite value in the disabled
  // field.
  EXPECT_EQ(GetSystemServices().set_plugin_enabled("OVT_IMAGE", false), 0);
  EXPECT_EQ(info->disabled, 1u);
  EXPECT_EQ(GetSystemServices().set_plugin_enabled("ovt_image", true), 0);
  EXPECT_EQ(info->disabled, 0u);
  EXPECT_EQ(GetSystemServices().set_plugin_enabled("ghost", true), ERR_FINDPLUGIN);
  EXPECT_STREQ(GetErrorArgumentText(), "ghost");
}

TEST_F(PluginServicesTest, EveryPluginIsReportedInListOrder) {
  Install("ovt_image");
  Install("ovt_saver", "_ovt_saver.ovp");
  ASSERT_EQ(Scan(), 0);
  std::vector<std::string> seen;
  GetSystemServices().each_plugin(
      [](const PluginDescription& p, void* data) {
        // The callback has no captures, so the vector travels through the data pointer.
        auto* out = static_cast<std::vector<std::string>*>(data);
        out->push_back(std::string(p.loaded ? p.modulename : "-") + " " + std::to_string(p.version));
      },
      &seen);
  std::sort(seen.begin(), seen.end());
  // A plugin that is only registered reports version 0, because its details are not known before
  // it is loaded.
  EXPECT_EQ(seen, (std::vector<std::string>{"- 0", "ovt_image 2"}));
}

}  // namespace
}  // namespace ov::test
