#pragma once
// The export child of an analysis run: its argument list built from the settings, and the names
// of the temporary files it writes.

#include <QString>
#include <QStringList>

#include <optional>

#include "reradade_rador_uva/ui/export_settings.hpp"

namespace reradade_rador_uva::ui {

// "vuzudera-{32 lower-case hex digits}.json" in the system's temporary folder; a new name on
// every call.
QString new_result_manifest_path();

// The file "vuzudera-timer-data.txt" beside the first source (a folder source: in it) when that
// folder is writable, else in the user's documents folder (or home): the picker's starting value
// when saving a text file is switched on.
QString default_timer_data_path(const QStringList& sources);

// The arguments after the program: "--run-export", the sources, the output folder and file
// options, "--result-json", "--recursive", the disabling switches and the eleven number options.
// Without an output file the output folder is the temporary folder and "--no-output-file" is
// passed.
QStringList analysis_arguments(const QStringList& sources, const std::optional<QString>& output_file,
                               const QString& result_manifest, const ExportSettings& settings);

}  // namespace reradade_rador_uva::ui
