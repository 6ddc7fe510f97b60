// Mode dispatch through the real executable.

#include <gtest/gtest.h>

#include "support/process_runner.hpp"

namespace reradade_rador_uva::entrypoint {
namespace {

TEST(EntrypointTest, OnlyTheExactFirstArgumentSelectsACommand) {
  const vz_test::ProcessResult render = vz_test::run_binary({"--render-overlays", "job.json"});
  EXPECT_EQ(render.exit_code, 1);
  EXPECT_EQ(render.last_error_line(),
            "Could not generate split-overlay videos: Could not read job.json.");

  // "--run-export" later in the list is just an input of the export command.
  const vz_test::ProcessResult nested =
      vz_test::run_binary({"--run-export", "--output-directory", "o", "--run-export"});
  EXPECT_EQ(nested.exit_code, 2);
  EXPECT_NE(nested.standard_error.find("unrecognized arguments: --run-export"), std::string::npos);
}

}  // namespace
}  // namespace reradade_rador_uva::entrypoint
