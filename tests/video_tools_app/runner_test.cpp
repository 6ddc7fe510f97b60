/*
 * Drives WorkflowRunner with real child processes, mostly short /bin/sh scripts, and checks the
 * signals it emits: a start, decoded output, and a finish with a success flag and an exit code. A
 * Recorder is connected before the runner is started, so nothing from the run is missed; the test
 * then waits in the Qt event loop until the recorded text or counters reach the expected state.
 * The later tests cover cancelling: scripts print a line once they are ready, and that line is the
 * cue to cancel. Process checks read /proc, so they need Linux.
 */
#include "video_tools_app/runner.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace video_tools_app {
namespace {

// The script travels as a single argument after -c, so only sh interprets its quoting. The fixed
// label is what the tests later expect in "started:Testing".
CommandSpec shell(const QString& script) {
  return CommandSpec{.label = QStringLiteral("Testing"),
                     .program = QStringLiteral("/bin/sh"),
                     .arguments = {QStringLiteral("-c"), script}};
}

// Records every signal of one runner in order, as text, so a test can compare whole sequences.
class Recorder {
 public:
  // The lambdas capture this, so context_ is the receiver that limits their lifetime. It is the
  // last member and is destroyed first, which cuts the connections before the strings and counters
  // go away. A recorder declared after its runner is therefore gone before the runner's destructor
  // runs.
  explicit Recorder(WorkflowRunner& runner) {
    QObject::connect(&runner, &WorkflowRunner::started, &context_,
                     [this](const QString& label) { events.push_back("started:" + label); });
    QObject::connect(&runner, &WorkflowRunner::output_received, &context_,
                     [this](const QString& text) {
                       output += text;
                       ++output_count;
                     });
    QObject::connect(&runner, &WorkflowRunner::finished, &context_,
                     [this](bool succeeded, int code) {
                       // Gives "finished:false:3" for a failed run with exit code 3. The event is
                       // stored before the counter rises, so a wait that ends on the counter finds
                       // the text in place.
                       events.push_back(QStringLiteral("finished:%1:%2")
                                            .arg(succeeded ? "true" : "false")
                                            .arg(code));
                       ++finished_count;
                     });
  }

  // The count is the total since the recorder was made, not since this call: a second run on the
  // same recorder has to wait for 2. Returns false when the time runs out.
  bool wait_finished(int count = 1, int timeout_ms = 10000) {
    return QTest::qWaitFor([&] { return finished_count >= count; }, timeout_ms);
  }

  QStringList events;
  QString output;
  // Counts signals, not characters, which lets a test see how the output was divided.
  int output_count = 0;
  int finished_count = 0;

 private:
  QObject context_;
};

bool process_alive(qint64 pid) {
  // A killed process whose new parent has not reaped it yet is a zombie: it counts as ended.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  // No stat entry means that the process is gone and already reaped.
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  // The state letter follows the program name, which stands in parentheses and may itself contain
  // spaces or ')'. Searching from the end is what makes "12 (a) b) S 1" give 'S', two characters
  // after the last ')'.
  const qsizetype close = text.lastIndexOf(')');
  return close >= 0 && text.size() > close + 2 && text[close + 2] != 'Z';
}

TEST(WorkflowRunner, ReportsOutputAndExitCodes) {
  struct Case {
    const char* script;
    const char* output;
    const char* finished;
  };
  // The doubled backslashes leave the octal escapes to the shell's printf. \342\202\254 are the
  // bytes E2 82 AC, the UTF-8 form of €, so the split cases cut that character after its second
  // byte. The second case writes to stderr and expects the text in the same output.
  const Case cases[] = {
      {"echo 'Analyzing clip…'", "Analyzing clip…\n", "finished:true:0"},
      {"printf 'bad\\n' >&2; exit 3", "bad\n", "finished:false:3"},
      // Invalid bytes become replacement characters and do not disturb the run.
      {"printf 'a\\377b\\n'", "a\uFFFDb\n", "finished:true:0"},
      // A character split between two reads arrives whole.
      {"printf '\\342\\202'; sleep 0.3; printf '\\254 end\\n'", "€ end\n", "finished:true:0"},
      // A child that dies in the middle of a character leaves one replacement character.
      {"printf 'x\\342\\202'", "x\uFFFD", "finished:true:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    WorkflowRunner runner;
    Recorder recorder(runner);
    runner.start(shell(QString::fromUtf8(c.script)));
    ASSERT_TRUE(recorder.wait_finished());
    // Comparing the whole list also rules out a repeated start or finish.
    EXPECT_EQ(recorder.events, (QStringList{"started:Testing", QString::fromUtf8(c.finished)}));
    EXPECT_EQ(recorder.output, QString::fromUtf8(c.output));
    EXPECT_FALSE(runner.running());
  }
}

TEST(WorkflowRunner, SplitCharacterReallyArrivesInTwoReads) {
  WorkflowRunner runner;
  Recorder recorder(runner);
  runner.start(shell("printf '\\342\\202'; sleep 0.3; printf '\\254\\n'"));
  ASSERT_TRUE(recorder.wait_finished());
  // Guards the case above: the first read held back both bytes instead of emitting anything.
  EXPECT_EQ(recorder.output_count, 1);
  EXPECT_EQ(recorder.output, QStringLiteral("€\n"));
}

TEST(WorkflowRunner, ChildSeesItsEnvironmentAndWorkingDirectory) {
  qputenv("VZ_RUNNER_TEST_INHERITED", "kept");
  // The parent's 0 must reach the child as 1, so the runner has to override an inherited value,
  // not just fill in a missing one.
  qputenv("NO_COLOR", "0");
  WorkflowRunner runner;
  Recorder recorder(runner);
  CommandSpec command = shell(
      "printf '%s %s %s %s\\n' \"$NO_COLOR\" \"$VZ_UNBUFFERED_OUTPUT\" "
      "\"$VZ_RUNNER_TEST_INHERITED\" \"$(pwd)\"");
  command.working_directory = QStringLiteral("/tmp");
  runner.start(command);
  ASSERT_TRUE(recorder.wait_finished());
  EXPECT_EQ(recorder.output, QStringLiteral("1 1 kept /tmp\n"));
  // The environment belongs to the whole test process, so the variables would otherwise stay
  // visible to later tests.
  qunsetenv("NO_COLOR");
  qunsetenv("VZ_RUNNER_TEST_INHERITED");
}

TEST(WorkflowRunner, MissingProgramReportsOnlyTheErrorText) {
  WorkflowRunner runner;
  Recorder recorder(runner);
  runner.start(CommandSpec{.label = QStringLiteral("Testing"),
                           .program = QStringLiteral("/nonexistent/vz-no-such-program")});
  // A program that cannot be started gives no finished signal, so wait_finished would only time
  // out here. The error text together with an idle runner marks the end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.output_count > 0 && !runner.running(); }));
  // Gives a late started or finished signal, or a second message, time to show up before the
  // checks for their absence.
  QTest::qWait(100);
  EXPECT_TRUE(recorder.events.isEmpty());
  EXPECT_EQ(recorder.output_count, 1);
  EXPECT_TRUE(recorder.output.endsWith('\n'));
  EXPECT_GT(recorder.output.trimmed().size(), 0);
}

TEST(WorkflowRunner, StartWhileRunningFailsAndLeavesTheRunAlone) {
  WorkflowRunner runner;
  Recorder recorder(runner);
  runner.start(shell("sleep 0.5; echo first"));
  // No events have been processed since start, so the runner must count as running from the call
  // itself.
  ASSERT_TRUE(runner.running());
  try {
    runner.start(shell("echo second"));
    FAIL() << "second start was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "A workflow is already running.");
  }
  // The rejected command must not replace the stored one.
  EXPECT_EQ(runner.current_command()->arguments.last(), QStringLiteral("sleep 0.5; echo first"));
  ASSERT_TRUE(recorder.wait_finished());
  EXPECT_EQ(recorder.output, QStringLiteral("first\n"));
  EXPECT_EQ(recorder.events.last(), QStringLiteral("finished:true:0"));
}

TEST(WorkflowRunner, CancelWhenIdleDoesNothing) {
  WorkflowRunner runner;
  Recorder recorder(runner);
  runner.cancel();
  QTest::qWait(50);
  EXPECT_TRUE(recorder.events.isEmpty());
  EXPECT_EQ(recorder.output_count, 0);
}

TEST(WorkflowRunner, CancelledChildThatExitsCleanlyIsNotASuccess) {
  WorkflowRunner runner;
  Recorder recorder(runner);
  // The trap is set before "ready" is printed, so a cancel after that line cannot arrive too
  // early. The sleep runs in the background because a shell delays a trap until its foreground
  // command ends, while wait is interrupted at once.
  runner.start(shell("trap 'exit 0' TERM; echo ready; sleep 30 & wait"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.output.contains("ready"); }, 5000));
  runner.cancel();
  ASSERT_TRUE(recorder.wait_finished(1, 2000));
  // The code is the child's own 0, yet the run counts as failed because it was cancelled.
  EXPECT_EQ(recorder.events.last(), QStringLiteral("finished:false:0"));
}

TEST(WorkflowRunner, ChildIgnoringTerminationIsKilledAfterTheDelay) {
  WorkflowRunner runner;
  Recorder recorder(runner);
  // An ignored signal stays ignored in programs the shell starts, so neither the shell nor its
  // sleep ends on TERM.
  runner.start(shell("trap '' TERM; echo ready; sleep 30 & wait"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.output.contains("ready"); }, 5000));
  QElapsedTimer clock;
  clock.start();
  runner.cancel();
  ASSERT_TRUE(recorder.wait_finished(1, 8000));
  // The 5 ms of slack allow for a timer that fires slightly early.
  EXPECT_GE(clock.elapsed(), CANCEL_KILL_DELAY_MS - 5);
  EXPECT_LT(clock.elapsed(), CANCEL_KILL_DELAY_MS + 2000);
  EXPECT_TRUE(recorder.events.last().startsWith("finished:false:"));
}

TEST(WorkflowRunner, CancelEndsTheChildsOwnChildren) {
  WorkflowRunner runner;
  Recorder recorder(runner);
  // $! is the process id of the background sleep, which is how the test learns about a process the
  // runner did not start itself.
  runner.start(shell("sleep 30 & echo $!; wait"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.output.contains('\n'); }, 5000));
  const qint64 grandchild = recorder.output.trimmed().toLongLong();
  // toLongLong gives 0 for text that is not a number, so this also stops the test on unexpected
  // output.
  ASSERT_GT(grandchild, 0);
  ASSERT_TRUE(process_alive(grandchild));
  runner.cancel();
  ASSERT_TRUE(recorder.wait_finished(1, 2000));
  // The finish reports the shell only; its child may take a moment longer to disappear.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !process_alive(grandchild); }, 2000));
}

TEST(WorkflowRunner, KillTimerOfACancelledRunSparesTheNextRun) {
  WorkflowRunner runner;
  Recorder recorder(runner);
  runner.start(shell("echo ready; sleep 30 & wait"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.output.contains("ready"); }, 5000));
  runner.cancel();
  ASSERT_TRUE(recorder.wait_finished(1, 2000));
  // This sleep must outlast what is left of CANCEL_KILL_DELAY_MS since the cancel. Otherwise a
  // leftover timer would fire after the second child had ended, and the test would pass without
  // showing anything.
  runner.start(shell("sleep 3.5; echo survived"));
  ASSERT_TRUE(recorder.wait_finished(2, 10000));
  EXPECT_EQ(recorder.events.last(), QStringLiteral("finished:true:0"));
  EXPECT_TRUE(recorder.output.endsWith("survived\n"));
}

}  // namespace
}  // namespace video_tools_app
