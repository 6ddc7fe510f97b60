#pragma once
// The product's name as the user sees it: window title, display name, message box titles.

namespace reradade_rador_uva::ui {

inline constexpr char PRODUCT_NAME[] = "Vuzudera Zodezo";

}  // namespace reradade_rador_uva::ui
