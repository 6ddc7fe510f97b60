#pragma once
// The reusable widgets of the desktop application.

#include "video_tools_app/elided_label.hpp"     // IWYU pragma: export
#include "video_tools_app/form_layout.hpp"      // IWYU pragma: export
#include "video_tools_app/path_list_widget.hpp" // IWYU pragma: export
#include "video_tools_app/path_picker.hpp"      // IWYU pragma: export
