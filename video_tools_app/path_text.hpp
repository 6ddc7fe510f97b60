#pragma once
// Path texts as the path widgets show and compare them.

#include <QString>
#include <QStringList>

namespace video_tools_app::path_text {

// Absolute, with links and "." / ".." resolved as far as the path exists; the rest is kept as
// written. Two texts naming the same file resolve alike.
QString resolved(const QString& path);

// The last component ("clip.mp4"), or the whole text when there is none ("/").
QString display_name(const QString& path);

// The folder that holds the path as written: "." for a bare file name.
QString parent_folder(const QString& path);

// The extension with its dot, case-folded (".mp4"); empty when there is none. A leading dot
// alone (".profile") is no extension.
QString folded_suffix(const QString& path);

}  // namespace video_tools_app::path_text
