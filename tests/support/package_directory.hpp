#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vz_test {

// A death-test fixture with its own package folder (VZ_PACKAGE_DIRECTORY) whose model folder the
// test fills. The death-test child re-runs SetUp: it finds the parent's folder through
// VZ_TEST_CHILD_PACKAGE_DIRECTORY instead of making its own, so both see the same models.
class PackageDirectoryDeathTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Copies a fixture model from tests/fixtures/models under the name the program looks for.
  void stage(const char* fixture, const char* bundled_name) const;

  std::filesystem::path package_;
  std::filesystem::path models_;

 private:
  std::unique_ptr<QTemporaryDir> owned_;
  std::optional<std::string> previous_;
};

}  // namespace vz_test
