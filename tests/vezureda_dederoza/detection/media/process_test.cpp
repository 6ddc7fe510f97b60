/*
 * Checks how external commands are run, using real children such as `sh`, `cat`, `seq` and
 * `sleep`. `run_subprocess` hands back exit status and both outputs, while the `run_command`
 * helpers return standard output and turn a non-zero exit into an exception with a readable
 * message. Time-outs, a throwing consumer and cancellation must each end a running child, which
 * the tests prove by finishing well before the child would. Cancellation stays in force until
 * `reset_subprocess_cancellation` is called, so the fixture calls it after each test.
 */
#include "vezureda_dederoza/detection/media/process.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vezureda_dederoza::detection {
namespace {

using Clock = std::chrono::steady_clock;

// The cancellation flag is process-wide: leave it clear for every other test.
class ProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { reset_subprocess_cancellation(); }
};

TEST_F(ProcessTest, ReportsExitStatusAndBothOutputs) {
  // Without `check`, a non-zero exit is an ordinary result: status 3 comes back instead of an
  // exception.
  const CompletedProcess result =
      run_subprocess({"sh", "-c", "printf out; printf err >&2; exit 3"});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.output, "out");
  EXPECT_EQ(result.error_output, "err");
  EXPECT_EQ(result.command.front(), "sh");

  SubprocessOptions check;
  check.check = true;
  try {
    run_subprocess({"sh", "-c", "exit 4"}, check);
    FAIL() << "a non-zero exit must fail when check is asked for";
  } catch (const CommandFailed& failure) {
    // The exception carries the whole result, so a caller that asked for `check` can still read
    // the status.
    EXPECT_EQ(failure.result().exit_status, 4);
  }
}

TEST_F(ProcessTest, WritesInputDataAndClosesIt) {
  SubprocessOptions options;
  options.input = std::string("line one\nline two\n");
  // `cat` ends only at end of input, so the call can return only if the child's standard input is
  // closed after the data is written.
  EXPECT_EQ(run_subprocess({"cat"}, options).output, "line one\nline two\n");
  // Without input data the child reads an empty standard input rather than ours.
  EXPECT_EQ(run_subprocess({"cat"}).output, "");
}

TEST_F(ProcessTest, CommandHelpersTurnFailuresIntoMessages) {
  // An empty expectation stands for the fallback "Command failed: {command}".
  struct Case {
    std::string script;
    std::string text_message;
    std::string bytes_message;
  };
  // In the first row "  disk full \n" is trimmed to "disk full" and standard output is ignored
  // because the error output has text. In the last, byte \377 is not valid UTF-8 and becomes the
  // three bytes of U+FFFD.
  const Case cases[] = {
      {"printf '  disk full \\n' >&2; printf ignored; exit 1", "disk full", "disk full"},
      // The byte helper never uses standard output as a message.
      {"printf '\\n  only stdout  \\n'; exit 1", "only stdout", ""},
      {"exit 1", "", ""},
      {"printf 'bad \\377 byte' >&2; exit 2", "bad \xEF\xBF\xBD byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> command{"sh", "-c", c.script};
    // The fallback joins the arguments with single spaces and adds no quoting, so the script
    // appears exactly as passed.
    const std::string fallback = "Command failed: sh -c " + c.script;
    try {
      run_command(command);
      ADD_FAILURE() << c.script;
    } catch (const CommandFailed& failure) {
      EXPECT_EQ(failure.what(), c.text_message.empty() ? fallback : c.text_message) << c.script;
    }
    try {
      run_command_bytes(command);
      ADD_FAILURE() << c.script;
    } catch (const CommandFailed& failure) {
      EXPECT_EQ(failure.what(), c.bytes_message.empty() ? fallback : c.bytes_message) << c.script;
    }
  }
  // Octal \303\251 is C3 A9, a valid UTF-8 sequence, so it must come through unchanged.
  EXPECT_EQ(run_command({"sh", "-c", "printf 'caf\\303\\251'"}), "caf\xC3\xA9");
}

TEST_F(ProcessTest, MissingProgramIsNamed) {
  // The braced list compiles only while both helpers share one signature.
  for (const auto& helper : {run_command, run_command_bytes}) {
    try {
      helper({"ffprobe-not-installed-here", "-version"});
      FAIL() << "a missing program must fail";
    } catch (const ExecutableNotFound& missing) {
      EXPECT_STREQ(missing.what(), "Missing required executable: ffprobe-not-installed-here");
    }
  }
}

TEST_F(ProcessTest, LargeOutputsOnBothPipesDoNotStall) {
  const std::string bytes = run_command_bytes({"head", "-c", "60000000", "/dev/zero"});
  EXPECT_EQ(bytes.size(), 60000000u);

  // A child that fills its error pipe before writing standard output would block forever if
  // the pipes were read one after the other.
  const CompletedProcess both =
      run_subprocess({"sh", "-c",
                      "head -c 3000000 /dev/zero >&2; head -c 3000000 /dev/zero; "
                      "head -c 3000000 /dev/zero >&2"});
  EXPECT_EQ(both.output.size(), 3000000u);
  // Two writes of 3000000 bytes surround the standard output, hence 6000000 here.
  EXPECT_EQ(both.error_output.size(), 6000000u);
}

TEST_F(ProcessTest, StreamedOutputArrivesCompleteAndInOrder) {
  std::string streamed;
  int pieces = 0;
  run_command_streamed({"seq", "1", "1000000"}, [&](const char* data, std::size_t size) {
    streamed.append(data, size);
    ++pieces;
  });
  // The numbers 1 to 1000000 with their newlines take 6888896 bytes. Comparing the whole text
  // catches lost, repeated or swapped pieces.
  EXPECT_EQ(streamed, run_command_bytes({"seq", "1", "1000000"}));
  // Where the pieces are split depends on pipe timing, so no exact count can be expected.
  EXPECT_GE(pieces, 1);
}

TEST_F(ProcessTest, ConsumerFailureKillsTheChild) {
  // `yes` never ends by itself: the call can only return if the child is killed.
  const auto start = Clock::now();
  // The consumer's own exception must reach the caller, not one that describes the killed child.
  EXPECT_THROW(
      run_command_streamed(
          {"yes"}, [](const char*, std::size_t) { throw std::runtime_error("consumer gave up"); }),
      std::runtime_error);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST_F(ProcessTest, TimeoutKillsTheChildAndKeepsPartialOutput) {
  SubprocessOptions options;
  // 300 ms leaves the shell time to print before the deadline, and the 5 s sleep is longer than
  // the 3 s bound below. Where `sh` runs `sleep` as a separate process, that process inherits the
  // pipes, so waiting for them to close would also break the bound.
  options.timeout = std::chrono::milliseconds(300);
  const auto start = Clock::now();
  try {
    run_subprocess({"sh", "-c", "printf partial; sleep 5"}, options);
    FAIL() << "the time-out must fail the call";
  } catch (const SubprocessTimeout& timeout) {
    EXPECT_EQ(timeout.partial().output, "partial");
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST_F(ProcessTest, CancellationKillsChildrenOfEveryThreadAndRefusesNewOnes) {
  constexpr int kWorkers = 4;
  std::atomic<int> cancelled{0};
  std::atomic<int> other_outcomes{0};
  std::vector<std::thread> workers;
  const auto start = Clock::now();
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&] {
      try {
        run_subprocess({"sleep", "5"});
        ++other_outcomes;
      } catch (const SubprocessCancelled& error) {
        // A wrong message raises neither counter, so it shows up as `cancelled` falling short of 4
        // while `other_outcomes` stays 0.
        if (std::string(error.what()) == "Media analysis was cancelled.") ++cancelled;
      } catch (...) {
        ++other_outcomes;
      }
    });
  }
  // Gives the workers time to have their children running. A worker that is late meets the flag
  // still set and gets the same exception type.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  cancel_active_subprocesses();
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(cancelled.load(), kWorkers);
  EXPECT_EQ(other_outcomes.load(), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

  // Until the flag is cleared no child is even started.
  QTemporaryDir directory;
  const std::filesystem::path marker = directory.filePath("started").toStdString();
  EXPECT_THROW(run_subprocess({"touch", marker.string()}), SubprocessCancelled);
  EXPECT_THROW(run_command({"touch", marker.string()}), SubprocessCancelled);
  EXPECT_FALSE(std::filesystem::exists(marker));

  // Clearing the flag here, rather than leaving it to `TearDown`, shows that commands work again
  // after a cancellation.
  reset_subprocess_cancellation();
  run_command({"touch", marker.string()});
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(ProcessTest, ConcurrentCallsKeepTheirOwnOutputs) {
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<std::string> outputs(4);
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&outputs, i] {
      for (int round = 0; round < 10; ++round) {
        // Each worker prints a different length, 1000 to 4000 lines, so output that reached the
        // wrong caller cannot compare equal.
        outputs[i] = run_command({"sh", "-c", "seq " + std::to_string(1000 * (i + 1))});
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(outputs[i], run_command({"seq", std::to_string(1000 * (i + 1))}));
  }
}

}  // namespace
}  // namespace vezureda_dederoza::detection
