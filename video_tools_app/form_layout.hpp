#pragma once
// The form-layout policy of the settings pages.

#include <QFormLayout>

namespace video_tools_app {

// Fields grow to the available width; labels wrap above their fields when the row is too narrow
// (or always, with wrap_all_rows). Returns the form.
QFormLayout* configure_form_layout(QFormLayout* form, bool wrap_all_rows = false);

}  // namespace video_tools_app
