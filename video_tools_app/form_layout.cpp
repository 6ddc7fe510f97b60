/*
 * Applies one growth and wrapping policy to a caller's form and returns the same pointer for
 * chaining.
 */
#include "video_tools_app/form_layout.hpp"

namespace video_tools_app {

QFormLayout* configure_form_layout(QFormLayout* form, bool wrap_all_rows) {
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setRowWrapPolicy(wrap_all_rows ? QFormLayout::WrapAllRows : QFormLayout::WrapLongRows);
  return form;
}

}  // namespace video_tools_app
