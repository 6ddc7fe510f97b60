// Settings: the export command's argument list, the saving switch, stored profiles and values of
// the wrong type.

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "reradade_rador_uva/ui/analysis_command.hpp"
#include "reradade_rador_uva/ui/analysis_panel.hpp"
#include "reradade_rador_uva/ui/export_page.hpp"
#include "reradade_rador_uva/ui/hits_page.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/sources_page.hpp"
#include "window_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

using testing::WindowTest;
using foundation::json_text::Json;

// The end of the argument list when no number was changed, as pairs of option and value. Whole
// lists are compared, so the order and the spelling count too: "80" in place of "80.0" fails. A
// changed default in ExportSettings has to be changed here as well.
const QStringList kDefaultNumbers = {
    "--threshold-dbfs", "-2.0", "--shot-candidate-threshold-dbfs", "-8.0",
    "--shot-classifier-threshold", "0.1", "--timer-classifier-threshold", "0.95",
    "--timer-review-threshold", "0.5", "--retrigger-ms", "80.0", "--analysis-window-ms", "8.0",
    "--buzzer-threshold-dbfs", "-23.0", "--buzzer-min-duration-ms", "120.0",
    "--buzzer-analysis-window-ms", "10.0", "--buzzer-search-seconds", "0.0"};

// Without a text file the list still names an output directory, the temporary one, next to
// --no-output-file. Switches at their defaults add nothing: neither --recursive nor a --disable
// option appears.
TEST(AnalysisArgumentsTest, DefaultsWithoutATextFile) {
  const QStringList args =
      analysis_arguments({"/v/a.mp4", "/v/b.mov"}, std::nullopt, "/tmp/m.json", ExportSettings{});
  EXPECT_EQ(args, QStringList({"--run-export", "/v/a.mp4", "/v/b.mov", "--output-directory",
                               QDir::tempPath(), "--no-output-file", "--result-json",
                               "/tmp/m.json"}) +
                      kDefaultNumbers);
}

// The path of the text file is split in two: "/out/times.txt" becomes the directory "/out" and the
// file name "times.txt".
TEST(AnalysisArgumentsTest, TextFileSwitchesAndNumbers) {
  ExportSettings settings;
  settings.recursive = true;
  settings.shot_classifier = false;
  settings.timer_review_model = false;
  settings.retrigger_ms = 95.5;
  const QStringList args =
      analysis_arguments({"/v"}, QString("/out/times.txt"), "/tmp/m.json", settings);
  const QStringList head = args.mid(0, 10);
  EXPECT_EQ(head, QStringList({"--run-export", "/v", "--output-directory", "/out",
                               "--output-filename", "times.txt", "--result-json", "/tmp/m.json",
                               "--recursive", "--disable-shot-classifier"}));
  // The timer classifier stayed on and adds no argument, so the review model's switch directly
  // follows the shot classifier's at index 9.
  EXPECT_EQ(args[10], "--disable-timer-review-model");
  // The value is the entry after its option. If the option were missing, indexOf would give -1 and
  // this would compare "--run-export", a plain failure and no access out of range.
  EXPECT_EQ(args[args.indexOf("--retrigger-ms") + 1], "95.5");
}

TEST(AnalysisArgumentsTest, TheDefaultTextFileLiesInTheUsersOwnFolder) {
  QTemporaryDir videos;
  const QString documents =
      QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
          .filePath("vuzudera-timer-data.txt");
  // The video itself is never created. Its folder exists, and that is enough for the text file to
  // be placed beside it.
  EXPECT_EQ(default_timer_data_path({videos.filePath("a.mp4")}),
            QDir(videos.path()).filePath("vuzudera-timer-data.txt"));
  // A source that is a folder takes the text file inside itself, not beside itself in the parent.
  EXPECT_EQ(default_timer_data_path({videos.path()}),
            QDir(videos.path()).filePath("vuzudera-timer-data.txt"));
  // With a folder that doesn't exist, or with no source at all, the documents folder is the
  // fallback.
  EXPECT_EQ(default_timer_data_path({"/no/such/folder/a.mp4"}), documents);
  EXPECT_EQ(default_timer_data_path({}), documents);
  EXPECT_FALSE(documents.startsWith(QDir::tempPath() + "/vuzudera"));
}

TEST(AnalysisArgumentsTest, NumbersAreShortestWithAFractionalPart) {
  // The digits are the fewest that read back as the same double: 0.1 stays short, while
  // 0.30000000000000004 needs them all. Whole numbers gain ".0", 1e-5 is written without an
  // exponent, and negative zero keeps its sign.
  const std::pair<double, const char*> cases[] = {
      {80, "80.0"}, {-2, "-2.0"}, {0.95, "0.95"}, {0.1, "0.1"}, {3600, "3600.0"},
      {0.30000000000000004, "0.30000000000000004"}, {1e-5, "0.00001"}, {-0.0, "-0.0"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(format_option_number(value), text) << value;
}

TEST(AnalysisArgumentsTest, ManifestNamesAreNewEachTime) {
  const QString first = new_result_manifest_path();
  // 32 lowercase hexadecimal digits make the name. The second call below must give another one, so
  // that two runs don't share a result file.
  EXPECT_TRUE(QRegularExpression("/vuzudera-[0-9a-f]{32}\\.json$").match(first).hasMatch()) << first.toStdString();
  EXPECT_TRUE(first.startsWith(QDir::tempPath()));
  EXPECT_NE(first, new_result_manifest_path());
}

// Each key holds a value that is readable in another type, or one that isn't readable at all. The
// first kind is converted and the second falls back to the default, key by key, so one bad entry
// doesn't cost the others.
TEST(ExportSettingsTest, StoredValuesOfTheWrongTypeNeverFail) {
  const Json stored = Json::parse(R"({
    "recursive": "yes", "save_output_file": 1, "hits_enabled": "maybe",
    "shot_classifier": "off", "timer_classifier": null, "timer_review_model": [true],
    "threshold_dbfs": "-4.5", "retrigger_ms": "fast", "analysis_window_ms": {"v": 1},
    "buzzer_search_seconds": 12, "video_size": 42, "video_frame": false,
    "split_position": "lower-left", "unknown_key": 3
  })");
  const ExportSettings s = ExportSettings::from_json(stored);
  // The word "yes" and the number 1 both switch on a setting that is off by default, so these two
  // checks can't pass through a fallback.
  EXPECT_TRUE(s.recursive);
  EXPECT_TRUE(s.save_output_file);
  EXPECT_TRUE(s.hits_enabled);  // unreadable: default
  // On by default, so the false here comes from reading the word "off".
  EXPECT_FALSE(s.shot_classifier);
  // A null, and the list [true] on the next line, count as unreadable. The list isn't opened to
  // find the true inside it.
  EXPECT_TRUE(s.timer_classifier);
  EXPECT_TRUE(s.timer_review_model);
  // A number written as text is parsed: "-4.5" replaces the default of -2.0. The text "fast" and
  // the object {"v": 1} are no numbers and leave 80.0 and 8.0.
  EXPECT_EQ(s.threshold_dbfs, -4.5);
  EXPECT_EQ(s.retrigger_ms, 80.0);
  EXPECT_EQ(s.analysis_window_ms, 8.0);
  EXPECT_EQ(s.buzzer_search_seconds, 12.0);
  EXPECT_EQ(s.video_size, "42");  // not an item: the control then shows its first item
  EXPECT_EQ(s.split_position, "lower-left");
  // An array where an object is expected gives the defaults throughout.
  EXPECT_EQ(ExportSettings::from_json(Json::array()), ExportSettings{});
  EXPECT_EQ(ExportSettings::from_json(ExportSettings{}.to_json()), ExportSettings{});
  // Adding or removing a stored setting changes this count, a reminder to look at the reading and
  // writing of it as well.
  EXPECT_EQ(ExportSettings{}.to_json().size(), 26u);
}

class SettingsWindowTest : public WindowTest {};

// One tick drives three things: the box, the picker with its path, and the text of the export
// button. The second click checks that the picker and the button go back.
TEST_F(SettingsWindowTest, TickingSaveFillsThePickerAndRenamesTheAction) {
  TimerExtractorWindow& w = window();
  const QString source = touch("a.mp4");
  w.add_sources({source});
  QCheckBox* save = w.analysis_panel()->save_file_box();
  // On the box itself: the check box may be wider than its text, and only the box and the text
  // take clicks.
  const QPoint on_box(8, save->height() / 2);
  // Checked before the first click, so that the enabled picker below is known to come from the
  // tick.
  EXPECT_FALSE(w.analysis_panel()->output_picker()->isEnabled());
  QTest::mouseClick(save, Qt::LeftButton, Qt::NoModifier, on_box);
  EXPECT_TRUE(save->isChecked());
  EXPECT_TRUE(w.analysis_panel()->output_picker()->isEnabled());
  // Beside the first video: the user's own folder, not the shared temporary one.
  EXPECT_EQ(w.analysis_panel()->output_picker()->path(),
            QFileInfo(source).absoluteDir().filePath("vuzudera-timer-data.txt"));
  EXPECT_EQ(w.export_button()->text(), "Analyze and Save");
  QTest::mouseClick(save, Qt::LeftButton, Qt::NoModifier, on_box);
  EXPECT_FALSE(w.analysis_panel()->output_picker()->isEnabled());
  EXPECT_EQ(w.export_button()->text(), "Analyze");
}

// The settings are compared as a whole, so a control that is left out when a profile is saved or
// applied shows up as a difference from the snapshot.
TEST_F(SettingsWindowTest, ProfilesRoundTripThroughSaveAsAndTheSelector) {
  TimerExtractorWindow& w = window();
  QComboBox* selector = w.analysis_panel()->profile_selector();
  EXPECT_EQ(selector->currentText(), "Standard");
  EXPECT_EQ(w.settings(), ExportSettings{});

  // Change a control of every kind and page, then "Save as…".
  w.sources_page()->recursive_box()->setChecked(true);
  w.analysis_panel()->detection()->retrigger_ms->setValue(95.5);
  w.analysis_panel()->detection()->timer_classifier->setChecked(false);
  select_item_data(w.export_page()->video_size(), "high");
  w.hits_page()->set_hits_enabled(false);
  // The snapshot is read back from the controls and serves as the expected value once the profile
  // is selected again.
  const ExportSettings changed = w.settings();
  // Prepared before the click, because the click is what asks for the name. The spaces around it
  // are dropped: the selector shows "Match day" and the file is match-day.json.
  testing::answer_next_input("  Match day ");
  QTest::mouseClick(w.analysis_panel()->save_profile_as_button(), Qt::LeftButton);
  EXPECT_EQ(selector->currentText(), "Match day");
  // "Standard" and the new profile.
  EXPECT_EQ(selector->count(), 2);
  EXPECT_TRUE(QFile::exists(QDir(w.profile_store().directory()).filePath("match-day.json")));

  // "Standard" has no file: its defaults come back; the saved profile brings the changes back.
  selector->setCurrentText("Standard");
  EXPECT_EQ(w.settings(), ExportSettings{});
  // Looks at the control itself, since the hits page has to follow the profile as well as the
  // settings do.
  EXPECT_TRUE(w.hits_page()->include_hits_box()->isChecked());
  selector->setCurrentText("Match day");
  EXPECT_EQ(w.settings(), changed);
  EXPECT_FALSE(w.hits_page()->include_hits_box()->isChecked());

  // "Save" overwrites the selected profile.
  w.analysis_panel()->detection()->buzzer_search_seconds->setValue(30);
  QTest::mouseClick(w.analysis_panel()->save_profile_button(), Qt::LeftButton);
  EXPECT_EQ(w.status_label()->text(), "Saved profile “Match day”");
  // Read from the store and not from the window, which shows that the 30 was written under the
  // selected name.
  EXPECT_EQ(w.profile_store().load("Match day")["buzzer_search_seconds"], 30.0);
}

// The profile is written straight into the store, because the window's own controls couldn't
// produce such values.
TEST_F(SettingsWindowTest, AProfileWithUnknownOrMistypedValuesStillApplies) {
  video_tools_app::ProfileStore(default_profile_directory())
      .save("Odd", Json::parse(R"({"video_size": "giant", "split_position": 7,
                                   "retrigger_ms": "soon", "hits_enabled": "no"})"));
  TimerExtractorWindow& w = window();
  w.analysis_panel()->profile_selector()->setCurrentText("Odd");
  // "giant" is no item of the list, and the number 7 isn't one either, so both selectors rest on
  // their first item instead of on no selection.
  EXPECT_EQ(w.export_page()->video_size()->currentIndex(), 0);
  EXPECT_EQ(w.export_page()->split_position()->currentIndex(), 0);
  // "soon" can't be read as a number, so the control shows the default.
  EXPECT_EQ(w.analysis_panel()->detection()->retrigger_ms->value(), 80.0);
  // "no" is read as off, so the switch is applied although its neighbours in the profile were
  // unreadable.
  EXPECT_FALSE(w.hits_page()->hits_enabled());
  // A profile's switch never makes the hit stage incomplete on its own.
  EXPECT_EQ(w.workflow().hits_complete, false);
}

}  // namespace
}  // namespace reradade_rador_uva::ui
