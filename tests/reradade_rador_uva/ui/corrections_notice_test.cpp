// The notice that corrections are kept as labelled examples: shown until answered once, and its
// "Turn off", like the settings' check box, stops the records.

#include <QDir>
#include <QPushButton>

#include "reradade_rador_uva/ui/corrections_notice.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/timing_corrections.hpp"
#include "window_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

// Classifier evidence at 2.0 s (a spectrum of the stored size).
ResultRecord evidence_at_two_seconds() {
  QByteArray spectrum(15996, '\0');
  for (int i = 0; i < spectrum.size(); ++i) spectrum[i] = static_cast<char>(i % 251);
  return ResultRecord{{"timestamp", 2.0},         {"original_probability", 0.4},
              {"enhanced_probability", 0.6}, {"enhanced_gain_db", 3.0},
              {"level", 0.3},             {"spectrum_f32le", spectrum.toBase64().toStdString()},
              {"accepted", false}};
}

class CorrectionsNoticeTest : public testing::WindowTest {};

TEST_F(CorrectionsNoticeTest, ShownUntilAnsweredOnceAndTurningOffStopsTheRecords) {
  TimerExtractorWindow& w = window();
  auto* notice = w.findChild<CorrectionsNotice*>("correctionsNotice");
  auto* box = w.findChild<QCheckBox*>("keepCorrectionsBox");
  ASSERT_TRUE(notice && box);
  EXPECT_FALSE(notice->isHidden());
  EXPECT_TRUE(box->isChecked());

  const ResultRecord record = {{"candidate_evidence", {evidence_at_two_seconds()}}};
  const std::filesystem::path folder = path("corrections").toStdString();
  EXPECT_EQ(record_timeline_corrections(record, {2.0}, {}, folder), 1);

  QPushButton* off = nullptr;
  for (QPushButton* button : notice->findChildren<QPushButton*>()) {
    if (button->text() == "Turn off") off = button;
  }
  ASSERT_TRUE(off);
  off->click();
  EXPECT_TRUE(notice->isHidden());
  EXPECT_FALSE(corrections_kept());
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(record_timeline_corrections(record, {2.0}, {}, folder), 0);
  EXPECT_EQ(record_reviewed_shot_examples({record}, folder), 0);

  // Answered: a new window does not show it again; the box turns keeping back on.
  TimerExtractorWindow again;
  EXPECT_TRUE(again.findChild<CorrectionsNotice*>("correctionsNotice")->isHidden());
  auto* again_box = again.findChild<QCheckBox*>("keepCorrectionsBox");
  EXPECT_FALSE(again_box->isChecked());
  again_box->click();
  EXPECT_TRUE(corrections_kept());
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(record_timeline_corrections(record, {2.0}, {}, folder), 1);
}

}  // namespace
}  // namespace reradade_rador_uva::ui
