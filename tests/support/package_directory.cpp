/*
 * Each test gets a temporary package folder through the environment, and the earlier setting is
 * put back afterwards. SetUp must run before stage(), which copies into the model folder it
 * creates.
 */
#include "support/package_directory.hpp"

#include <cstdlib>

namespace vz_test {
namespace {
constexpr const char* kChildPackage = "VZ_TEST_CHILD_PACKAGE_DIRECTORY";
}

void PackageDirectoryDeathTest::SetUp() {
  // This style re-executes the test binary for the child, which inherits the environment variables
  // set below.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (const char* inherited = std::getenv(kChildPackage)) {
    package_ = inherited;
  } else {
    owned_ = std::make_unique<QTemporaryDir>();
    package_ = owned_->path().toStdString();
    // Saved before it is overwritten; an empty optional records that the variable was unset.
    if (const char* previous = std::getenv("VZ_PACKAGE_DIRECTORY")) previous_ = previous;
    setenv(kChildPackage, package_.c_str(), 1);
    setenv("VZ_PACKAGE_DIRECTORY", package_.c_str(), 1);
  }
  models_ = package_ / "resources" / "models";
  std::filesystem::create_directories(models_);
}

void PackageDirectoryDeathTest::TearDown() {
  // If this stayed set, the next test's SetUp would take itself for a death-test child.
  unsetenv(kChildPackage);
  if (previous_) {
    setenv("VZ_PACKAGE_DIRECTORY", previous_->c_str(), 1);
  } else {
    unsetenv("VZ_PACKAGE_DIRECTORY");
  }
}

void PackageDirectoryDeathTest::stage(const char* fixture, const char* bundled_name) const {
  // Overwriting lets the child repeat the parent's staging in the shared folder.
  std::filesystem::copy_file(std::filesystem::path(VZ_TEST_FIXTURE_DIR) / "models" / fixture, models_ / bundled_name,
                             std::filesystem::copy_options::overwrite_existing);
}

}  // namespace vz_test
