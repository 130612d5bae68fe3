// A temporary plugin folder filled with the test plugins the tree builds.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "plugins/loader_selection.h"
#include "plugins/plugin_list.h"
#include "runtime/error_arguments.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov::test {

class PluginFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/ovt_plugins.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override {
    UnloadAllPlugins();
    std::filesystem::remove_all(folder_);
  }
  // Copies the built plugin `built` (without ".ovp") into the folder as `as`.
  std::string Install(const std::string& built, const std::string& as) {
    std::filesystem::path to = std::filesystem::path(folder_) / as;
    std::filesystem::copy_file(std::filesystem::path(OVT_PLUGIN_DIR) / (built + ".ovp"), to,
                               std::filesystem::copy_options::overwrite_existing);
    return to.string();
  }
  std::string Install(const std::string& built) { return Install(built, built + ".ovp"); }
  // The player's own file as the scan sees it: beside the plugins.
  std::string ProgramPath() const { return folder_ + "/orvella"; }
  int32_t Scan(const char* skip_list = nullptr) { return ScanPluginDir(ProgramPath().c_str(), skip_list, nullptr); }

  std::string folder_;
};

// The same with a script engine for what plugins register.
class PluginFolderWithVM : public PluginFolder {
 protected:
  void SetUp() override {
    PluginFolder::SetUp();
    L = VMOpen();
  }
  void TearDown() override {
    PluginFolder::TearDown();
    VMClose(L);
    FreeObjectRegistry();
  }
  VMState* L = nullptr;
};

}  // namespace ov::test
