#pragma once
// Full Unicode case folding ("Straße" and "STRASSE" fold alike), which QString::toCaseFolded does
// not do: it applies only the one-to-one mappings and leaves "ß" or "ﬁ" unchanged.

#include <QString>

namespace video_tools_app {

QString full_case_fold(const QString& text);

}  // namespace video_tools_app
