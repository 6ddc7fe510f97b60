#pragma once
// The analysis list of page 0: one row per source video with its state ("Ready", "Queued",
// "Analyzing", "Complete", "Failed"), and the reading of the export child's "Analyzing {name}…"
// lines. Rows are matched by file name; of several rows with the same file name only the first is
// ever updated. User-interface thread only.

#include <QListWidget>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace reradade_rador_uva::ui {

inline constexpr char ANALYSIS_STATE_READY[] = "Ready";
inline constexpr char ANALYSIS_STATE_QUEUED[] = "Queued";
inline constexpr char ANALYSIS_STATE_ANALYZING[] = "Analyzing";
inline constexpr char ANALYSIS_STATE_COMPLETE[] = "Complete";
// A source that cannot be analysed (see source_check.hpp); it keeps this state through runs.
inline constexpr char ANALYSIS_STATE_UNUSABLE[] = "Not usable";
inline constexpr char ANALYSIS_STATE_FAILED[] = "Failed";

// The video name of a progress line "Analyzing {name}…" (file name without extension); empty for
// any other line.
QString analyzing_line_name(const QString& line);

class AnalysisList : public QListWidget {
  Q_OBJECT

 public:
  explicit AnalysisList(QWidget* parent = nullptr);

  // One "Ready" row per source: the file name, a line break and "Ready to find shots".
  void prepare(const QStringList& sources);
  // Sets the state of the first row whose path has this file name; false when none has.
  bool set_state(const QString& file_name, const QString& state);
  // Sets the state of the row of this source (matched by resolved path); false when none shows it.
  bool set_path_state(const QString& path, const QString& state);
  // Sets the state of every row, including later rows that share a file name, except the rows
  // marked unusable.
  void set_all_states(const QString& state);
  // Marks the row of `path` as not usable, with the reason on its second line.
  void set_unusable(const QString& path, const QString& reason);
  // The row of this source (compared after resolving) becomes "Failed", its second line
  // "Failed: {reason}"; false when no row has that source.
  bool mark_failed(const QString& source, const QString& reason);
  // Follows one chunk of child output: every "Analyzing {name}…" line turns the rows now
  // "Analyzing" into "Complete" and marks the first row whose name without extension matches.
  void follow_output(const QString& text);

  // State per resolved source path.
  const QMap<QString, QString>& states() const { return states_; }
  QString state_of(const QString& path) const;

 private:
  void set_row_state(int index, const QString& state);

  QMap<QString, QString> states_;
  QSet<QString> unusable_;  // resolved paths
};

}  // namespace reradade_rador_uva::ui
