#pragma once
// The product's names as the user and the system see them: window title, display name, message
// box titles, and the names that scope the settings and the configuration folder.

namespace reradade_rador_uva::ui {

inline constexpr char PRODUCT_NAME[] = "Vuzudera Zodezo";
// Application name: scopes QSettings and the configuration folder (profiles). Set before anything
// reads either.
inline constexpr char SETTINGS_APPLICATION_NAME[] = "Vuzudera Timer Extractor";
inline constexpr char ORGANIZATION_NAME[] = "Vuzudera";
// The one QSettings key of the application: true hides the tutorial at start.
inline constexpr char TUTORIAL_HIDDEN_SETTING[] = "tutorial/how-to-v2-hidden";
// File name of the window icon in the application-icon folder.
inline constexpr char APP_ICON_FILE[] = "vuzudera-zodezo.png";

}  // namespace reradade_rador_uva::ui
