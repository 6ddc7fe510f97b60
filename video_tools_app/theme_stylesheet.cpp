// The style sheet of the application theme. Colours come in as @name@ tokens, replaced per
// variant; the common part uses palette() references so that it also fits palettes of other
// themes.

#include <QString>

#include <map>
#include <vector>

#include "video_tools_app/theme.hpp"

namespace video_tools_app {
namespace {

// Builds one Qt style sheet string for a theme name and a dark flag by joining rule texts and then
// filling in their tokens. The general rules go in first for every theme, and the timer theme adds
// a second table that restyles many of the same widgets, plus a few flat overrides when it keeps
// the native macOS look. Order carries meaning throughout: where two selectors are equally
// specific, the later rule wins. Tokens are replaced on the joined text, so the rule tables stay
// unchanged between calls.
struct Rule {
  // Holds complete selector-and-block text, so a rule can be left out without breaking its
  // neighbours. The raw literals allow plain quotes and parentheses, as in [selected="true"] or
  // palette(mid), but the sequence )" would end the literal early.
  const char* text;
  // Rules for controls that keep their native look on macOS, where they are left out.
  bool native_control = false;
};

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The only token used here is @variant@ in the arrow image paths; a colour token would
// stay unreplaced for themes other than the timer one, because they return before colours are
// filled in.
const std::vector<Rule>& common_rules() {
  // Position matters between rules for the same control. The spin boxes first get padding: 0 8px
  // and further down padding-right: 22px, which keeps the text clear of the 22px wide buttons; in
  // reverse order the shorthand would reset the right side to 8px. A workflow step that is both
  // current and complete matches two equally specific rules: the later one sets the link colour,
  // while the base background comes from the earlier one.
  static const std::vector<Rule> rules = {
      {R"(#sidebar { background: palette(alternate-base); border-right: 1px solid palette(mid); })"},
      {R"(#brand { font-size: 17px; font-weight: 700; })"},
      {R"(#workflowList { background: transparent; border: none; })"},
      {R"(#sidebarNote, #pageDescription, #reviewFileDetail, #emptyMessage { color: palette(mid); })"},
      {R"(#reviewFileName { font-weight: 600; })"},
      {R"(#reviewFileRow[selected="true"] { background: palette(alternate-base); border-radius: 8px; })"},
      {R"(#pageHeading { font-size: 21px; font-weight: 700; })"},
      {R"(#emptyMessage { padding: 24px; })"},
      {R"(#contentPanel { background: palette(base); border: 1px solid palette(mid); border-radius: 10px; })"},
      {R"(QPushButton#primaryButton { font-weight: 700; })"},
      {R"(#timerCombineConnector:checked { color: palette(highlighted-text); background: palette(highlight); border-color: palette(highlight); })"},
      {R"(#pathSummary { background: palette(base); border: 1px solid palette(mid); border-radius: 7px; })"},
      {R"(#pathSummary[dropActive="true"] { background: palette(alternate-base); border: 2px solid palette(highlight); })"},
      {R"(#pathName { font-weight: 600; })"},
      {R"(#pathFolder { color: palette(mid); font-size: 11px; })"},
      {R"(#actionBar { background: palette(alternate-base); border-top: 1px solid palette(mid); })"},
      {R"(#workflowProgress { background: palette(alternate-base); border-radius: 8px; })"},
      {R"(QPushButton#workflowStepButton { min-height: 38px; max-height: 38px; padding: 0 10px; border: none; background: transparent; color: palette(mid); font-weight: 700; })"},
      {R"(QPushButton#workflowStepButton[current="true"] { color: palette(text); background: palette(base); })"},
      {R"(QPushButton#workflowStepButton[complete="true"] { color: palette(link); })"},
      {R"(#workflowSuccess { color: palette(link); background: palette(alternate-base); border: 1px solid palette(link); border-radius: 9px; padding: 14px; font-weight: 700; })"},
      {R"(#workflowStatus { color: palette(mid); background: palette(alternate-base); border-radius: 7px; padding: 4px 8px; })"},
      {R"(#timerWorkspace QScrollBar:vertical { width: 10px; background: transparent; })"},
      {R"(#timerWorkspace QScrollBar::handle:vertical { background: palette(mid); border-radius: 5px; min-height: 24px; })"},
      {R"(#timerWorkspace QScrollBar::add-line:vertical, #timerWorkspace QScrollBar::sub-line:vertical { height: 0; })"},
      // Themed buttons carry no stock icons ("Close" with an X drawn for the light variant).
      {R"(QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; })"},
      {R"(QPushButton { min-height: 32px; padding: 0 12px; border: 1px solid palette(mid); border-radius: 8px; background: palette(button); color: palette(button-text); })"},
      {R"(QPushButton:hover { border-color: palette(highlight); })"},
      {R"(QPushButton:pressed { padding-top: 1px; })"},
      {R"(QPushButton:disabled { color: palette(mid); border-color: palette(mid); })"},
      {R"(QLineEdit, QComboBox, QSpinBox, QDoubleSpinBox { min-height: 30px; padding: 0 8px; border: 1px solid palette(mid); border-radius: 7px; background: palette(base); color: palette(text); selection-background-color: palette(highlight); })",
       true},
      {R"(QLineEdit:disabled, QComboBox:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled, QTextEdit:disabled, QPlainTextEdit:disabled { color: palette(mid); })",
       true},
      // With a border of their own, combo and spin boxes lose the native arrows: the style
      // sheet draws them, inside the rounded frame.
      {R"(QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 22px; border: none; background: transparent; })",
       true},
      {R"(QComboBox::down-arrow, QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(:/theme-arrows/down-@variant@.svg); width: 10px; height: 10px; })",
       true},
      {R"(QComboBox::down-arrow:disabled, QSpinBox::down-arrow:disabled, QDoubleSpinBox::down-arrow:disabled, QSpinBox::down-arrow:off, QDoubleSpinBox::down-arrow:off { image: url(:/theme-arrows/down-@variant@-disabled.svg); })",
       true},
      {R"(QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(:/theme-arrows/up-@variant@.svg); width: 10px; height: 10px; })",
       true},
      {R"(QSpinBox::up-arrow:disabled, QDoubleSpinBox::up-arrow:disabled, QSpinBox::up-arrow:off, QDoubleSpinBox::up-arrow:off { image: url(:/theme-arrows/up-@variant@-disabled.svg); })",
       true},
      {R"(QSpinBox, QDoubleSpinBox { padding-right: 22px; })", true},
      {R"(QSpinBox::up-button, QDoubleSpinBox::up-button { subcontrol-origin: border; subcontrol-position: top right; width: 22px; border: none; background: transparent; margin-top: 3px; })",
       true},
      {R"(QSpinBox::down-button, QDoubleSpinBox::down-button { subcontrol-origin: border; subcontrol-position: bottom right; width: 22px; border: none; background: transparent; margin-bottom: 3px; })",
       true},
      {R"(QTextEdit, QPlainTextEdit { border: 1px solid palette(mid); border-radius: 7px; background: palette(base); color: palette(text); })",
       true},
      {R"(QGroupBox { border: 1px solid palette(mid); border-radius: 9px; margin-top: 14px; padding: 12px 10px 10px 10px; font-weight: 600; })",
       true},
      {R"(QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 4px; })", true},
      {R"(QHeaderView::section { background: palette(alternate-base); color: palette(mid); border: none; border-bottom: 1px solid palette(mid); padding: 4px 8px; font-weight: 600; })"},
      {R"(QTableView, QTableWidget { background: palette(base); alternate-background-color: palette(alternate-base); border: 1px solid palette(mid); border-radius: 7px; gridline-color: palette(midlight); selection-background-color: palette(highlight); selection-color: palette(highlighted-text); })"},
  };
  // The second value of an entry may be omitted, which leaves native_control false, so a new rule
  // applies everywhere unless it says true. Each rule that contains @variant@ is marked true here.
  return rules;
}

// These rules build on the common ones rather than replacing them: a property not set again here
// keeps its common value. For example, workflowStepButton goes from a height of 38px to 28px, but
// still has the padding of 0 10px from the common rule.
const std::vector<Rule>& timer_rules() {
  // States of one button are ordered by priority. A pressed button is normally hovered too, so
  // :pressed follows :hover and brings back the plain accent colour. Selectors that start with
  // #timerRoot carry an extra id, so they outrank the common rules for the same controls wherever
  // they stand. A step that is current and complete has its own rule with both attributes, which
  // beats either single one and gives white text on the accent colour.
  static const std::vector<Rule> rules = {
      {R"(#timerRoot { background: @window@; })"},
      {R"(#appHeader { background: @surface@; border: 1px solid @border@; border-radius: 14px; })"},
      {R"(#appTitle { font-size: 18px; font-weight: 700; color: @text@; })"},
      {R"(#appSubtitle { font-size: 11px; color: @muted@; })"},
      {R"(#sectionTitle { font-size: 15px; font-weight: 700; color: @text@; })"},
      {R"(#statusPill { color: @muted@; background: @surface_subtle@; border: 1px solid @border@; border-radius: 10px; padding: 5px 9px; })"},
      {R"(#statusPill[statusKind="ready"] { color: @pill_ready@; border-color: @pill_ready@; })"},
      {R"(QPushButton#primaryButton { color: #ffffff; font-weight: 700; background: @accent@; border: 1px solid @accent@; })"},
      {R"(QPushButton#primaryButton:hover { background: @accent_hover@; border-color: @accent_hover@; })"},
      {R"(QPushButton#primaryButton:pressed { background: @accent@; })"},
      {R"(QPushButton#primaryButton:disabled { color: @disabled@; background: @surface_subtle@; border: 1px solid @border@; })"},
      {R"(QPushButton#videoActionButton { min-height: 36px; padding: 0 18px; color: #ffffff; font-weight: 700; background: @accent@; border: 1px solid @accent@; })"},
      {R"(QPushButton#videoActionButton:hover { background: @accent_hover@; border-color: @accent_hover@; })"},
      {R"(QPushButton#videoActionButton:pressed { background: @accent@; })"},
      {R"(QPushButton#videoActionButton:disabled { color: @disabled@; background: @surface_subtle@; border: 1px solid @border@; })"},
      {R"(QPushButton#quietButton { color: @text@; background: @surface_subtle@; border: 1px solid @border@; })"},
      {R"(QPushButton#confirmationButton { color: @text@; background: @surface@; border: 1px solid @border_strong@; font-weight: 700; })"},
      {R"(QPushButton#quietButton:hover, QPushButton#confirmationButton:hover { background: @accent_soft@; border-color: @accent@; })"},
      {R"(QPushButton#quietButton:disabled, QPushButton#confirmationButton:disabled { color: @disabled@; border-color: @border@; })"},
      {R"(QPushButton#hitToggleButton, QPushButton#presetButton, QPushButton#resetPositionButton, QPushButton#flipButton { color: @text@; background: @surface@; border: 1px solid @border_strong@; border-radius: 8px; })"},
      {R"(QPushButton#hitToggleButton:checked, QPushButton#presetButton:checked, QPushButton#flipButton:checked { color: @text@; background: @accent_soft@; border-color: @accent@; })"},
      {R"(QPushButton#hitToggleButton:hover, QPushButton#presetButton:hover, QPushButton#resetPositionButton:hover, QPushButton#flipButton:hover { border-color: @accent@; })"},
      {R"(#colorSwatch { border: 2px solid @border_strong@; border-radius: 8px; min-width: 28px; min-height: 28px; padding: 0; })"},
      {R"(#colorSwatch[selected="true"] { border: 3px solid @accent@; })"},
      {R"(#workflowProgress { background: @surface@; border: 1px solid @border@; border-radius: 14px; })"},
      {R"(QPushButton#workflowStepButton { min-height: 28px; max-height: 28px; border-radius: 10px; color: @muted@; background: transparent; border: none; font-weight: 700; })"},
      {R"(QPushButton#workflowStepButton:hover { color: @text@; })"},
      {R"(QPushButton#workflowStepButton:disabled { color: @disabled@; })"},
      {R"(QPushButton#workflowStepButton[current="true"] { color: @text@; background: @accent_soft@; })"},
      {R"(QPushButton#workflowStepButton[complete="true"] { color: @ready@; })"},
      {R"(QPushButton#workflowStepButton[current="true"][complete="true"] { color: #ffffff; background: @accent@; })"},
      {R"(#contentPanel, #reviewRail, #reviewEditor, #timelineTools, #hitInspector, #timerCard { background: @surface@; border: 1px solid @border@; border-radius: 14px; })"},
      {R"(#timelineReview, #candidateReview { background: @surface_subtle@; border: 1px solid @border@; border-radius: 12px; })"},
      {R"(#timelineLegend { color: @muted@; font-size: 11px; })"},
      {R"(#timerRoot QGroupBox { color: @text@; border: 1px solid @border@; border-radius: 12px; })",
       true},
      {R"(#timerRoot QLineEdit, #timerRoot QComboBox, #timerRoot QSpinBox, #timerRoot QDoubleSpinBox, #timerRoot QTextEdit, #timerRoot QPlainTextEdit { color: @text@; background: @surface@; border: 1px solid @border_strong@; border-radius: 9px; selection-background-color: @accent@; selection-color: #ffffff; })",
       true},
      {R"(#timerRoot QLineEdit:focus, #timerRoot QComboBox:focus, #timerRoot QSpinBox:focus, #timerRoot QDoubleSpinBox:focus, #timerRoot QTextEdit:focus, #timerRoot QPlainTextEdit:focus { border-color: @accent@; })",
       true},
      {R"(#timerRoot QLineEdit:disabled, #timerRoot QComboBox:disabled, #timerRoot QSpinBox:disabled, #timerRoot QDoubleSpinBox:disabled { color: @disabled@; background: @surface_subtle@; })",
       true},
      {R"(#timerRoot QTabWidget::pane { border: 1px solid @border@; border-radius: 10px; top: -1px; })",
       true},
      {R"(#timerRoot QTabBar::tab { color: @muted@; background: transparent; padding: 6px 14px; border: none; border-bottom: 2px solid transparent; })",
       true},
      {R"(#timerRoot QTabBar::tab:selected { color: @text@; border-bottom-color: @accent@; })",
       true},
      // The native unticked box is drawn in the window colour, which vanishes on the dark
      // surface; the ticked one keeps its native look.
      {R"(#timerRoot QCheckBox::indicator:unchecked { width: 12px; height: 12px; border: 1px solid @muted@; border-radius: 3px; background: @surface@; })",
       true},
      {R"(#timerRoot QCheckBox::indicator:unchecked:disabled { border-color: @disabled@; })", true},
      {R"(#timerRoot QScrollArea { background: transparent; border: none; })"},
      {R"(#timerRoot QScrollArea > QWidget > QWidget { background: transparent; })"},
      {R"(#pathSummary { background: @surface_subtle@; border: 1px solid @border@; border-radius: 9px; })"},
      {R"(#pathSummary[dropActive="true"] { background: @accent_soft@; border: 2px solid @accent@; })"},
      {R"(#pathName { color: @text@; })"},
      {R"(#pathFolder { color: @muted@; })"},
      {R"(QListWidget#reviewList, QListWidget#hitOverview, QListWidget#analysisList, QListWidget#sourceList { background: transparent; border: none; outline: none; })"},
      {R"(QListWidget#reviewList::item, QListWidget#analysisList::item, QListWidget#sourceList::item { color: @text@; background: @surface@; border: 1px solid @border@; border-radius: 10px; padding: 8px; margin: 3px 0; })"},
      {R"(QListWidget#hitOverview::item { color: @text@; background: @surface@; border: 1px solid @border@; border-radius: 10px; padding: 3px 6px; margin: 1px 0; })"},
      {R"(QListWidget#reviewList::item:selected, QListWidget#hitOverview::item:selected, QListWidget#analysisList::item:selected, QListWidget#sourceList::item:selected { color: @text@; background: @surface_selected@; border-color: @accent@; })"},
      {R"(#timerPreview { background: #000000; border: 1px solid @border@; border-radius: 10px; })"},
      {R"(#hitNavigation, #flipGroup { background: transparent; })"},
      {R"(#markerPreview { background: @surface_subtle@; border: 1px solid @border@; border-radius: 10px; })"},
      {R"(#hitValueInput { font-size: 15px; font-weight: 700; min-width: 64px; })", true},
      {R"(#actionBar { background: @surface@; border: 1px solid @border@; border-radius: 14px; })"},
      {R"(#workflowStatus { color: @muted@; background: transparent; padding: 0 4px; })"},
      {R"(#workflowStatus[statusKind="ready"] { color: @ready@; })"},
      {R"(#workflowStatus[statusKind="warning"] { color: @warning@; })"},
      {R"(QSplitter::handle { background: transparent; })"},
      {R"(QSplitter::handle:hover { background: @border_strong@; })"},
  };
  // Every @name@ used above needs an entry of the same name in timer_colors; without one, the
  // token would stay in the sheet as literal text and its declaration would not be valid.
  return rules;
}

// Native chrome on macOS: the header, stage bar and action bar sit flat on the window.
constexpr const char* kMacTimerRules[] = {
    R"(#appHeader { background: transparent; border: none; border-radius: 0; })",
    R"(#workflowProgress { background: transparent; border: none; border-bottom: 1px solid @border@; border-radius: 0; })",
    R"(#actionBar { background: transparent; border: none; border-top: 1px solid @border@; border-radius: 0; })",
};

// Maps token names, written without the @ signs, to colour values. Both variants must define the
// same keys, since the rules are shared and a key present in only one would leave its token
// unreplaced in the other.
std::map<QString, QString> timer_colors(bool dark) {
  if (dark) {
    // The window and surface colours are equal, so cards and panels stand out by their border and
    // not by their fill. The pill's ready colour is lighter than the general one, as the pill is
    // drawn on surface_subtle.
    return {{"window", "#11181e"},         {"surface", "#11181e"},
            {"surface_subtle", "#182129"}, {"surface_selected", "#233b49"},
            {"border", "#2b3943"},         {"border_strong", "#3b4d59"},
            {"text", "#edf4f8"},           {"muted", "#98a8b4"},
            {"accent", "#497b99"},         {"accent_hover", "#568aa8"},
            {"accent_soft", "#243d4c"},    {"disabled", "#697781"},
            {"ready", "#58c982"},          {"warning", "#f0a43b"},
            {"pill_ready", "#72d69a"}};
  }
  // The window and surface colours match in this variant as well. Contrast runs the other way
  // here: pill_ready is darker than ready, #24794a against #2c8a50, and border_strong is darker
  // than border.
  return {{"window", "#f5f7f9"},         {"surface", "#f5f7f9"},
          {"surface_subtle", "#eef2f5"}, {"surface_selected", "#e9f3f8"},
          {"border", "#dbe2e7"},         {"border_strong", "#cbd6dd"},
          {"text", "#16202a"},           {"muted", "#657481"},
          {"accent", "#315f7c"},         {"accent_hover", "#3b708e"},
          {"accent_soft", "#e4eff6"},    {"disabled", "#9da8af"},
          {"ready", "#2c8a50"},          {"warning", "#9a5b00"},
          {"pill_ready", "#24794a"}};
}

// Adds to the end of the sheet without clearing it, so the order of calls sets which rules win.
// Tokens are copied as they are and must be replaced afterwards.
void append_rules(QString& sheet, const std::vector<Rule>& rules, bool native_look) {
  for (const Rule& rule : rules) {
    // Rules that shape one native control have to share the same flag. If the spin box border were
    // kept while its arrow rules were skipped, the box would lose its native arrows and get no
    // drawn ones.
    if (native_look && rule.native_control) continue;
    sheet += QString::fromUtf8(rule.text);
    sheet += u'\n';
  }
}

}  // namespace

// Returns the complete sheet for one theme and variant. Any name other than TIMER_THEME gets just
// the common rules, where dark affects nothing but the arrow images.
QString application_stylesheet(const QString& theme, bool dark) {
#ifdef Q_OS_MACOS
  // Only the timer theme keeps native controls on macOS. Other themes use the full common list
  // there too, including the drawn arrows.
  const bool native_look = theme == QLatin1String(TIMER_THEME);
#else
  // On other platforms no rule is skipped and the flat macOS overrides are not added, whatever the
  // theme.
  const bool native_look = false;
#endif
  QString sheet;
  append_rules(sheet, common_rules(), native_look);
  // Turns down-@variant@-disabled.svg into down-dark-disabled.svg or down-light-disabled.svg, so
  // the resources need each arrow under both names. With the native look the arrow rules were
  // skipped and nothing is found to replace.
  sheet.replace(QStringLiteral("@variant@"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
  // The common sheet is finished at this point: its remaining colours are palette() references,
  // which Qt resolves from the widget's palette.
  if (theme != QLatin1String(TIMER_THEME)) return sheet;
  append_rules(sheet, timer_rules(), native_look);
  // These overrides use the same selectors as the timer rules, so they take effect only when added
  // after them. They also contain @border@ and therefore have to be in place before the colours
  // are filled in.
  if (native_look) {
    for (const char* rule : kMacTimerRules) sheet += QString::fromUtf8(rule) + u'\n';
  }
  // The order of the map does not matter, because no colour value contains an @ that a later pass
  // could match.
  for (const auto& [name, color] : timer_colors(dark)) {
    // Both @ signs are part of the search text, so replacing @surface@ leaves @surface_subtle@
    // alone. In the dark variant, 1px solid @border@ becomes 1px solid #2b3943 at every place it
    // occurs.
    sheet.replace(u'@' + name + u'@', color);
  }
  // The timer sheet still depends on the palette where no timer rule takes over. Table headers,
  // for example, keep palette(mid) text, so the palette in use should suit the chosen variant.
  return sheet;
}

}  // namespace video_tools_app
