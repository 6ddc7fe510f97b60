#pragma once
// The system's light or dark colour scheme, across Qt versions. Qt 6.5 reports it through
// QStyleHints::colorScheme(); Qt 6.4 has no such API, so there the watcher reads the platform
// palette again after every theme change the platform announces.

#include <QObject>
#include <QtGlobal>

namespace video_tools_app {

enum class ColorScheme { Unknown, Light, Dark };

// Lives on the user-interface thread, as long as the application object it is created for.
class ColorSchemeWatcher : public QObject {
  Q_OBJECT

 public:
  explicit ColorSchemeWatcher(QObject* parent = nullptr);

  // The scheme the system reports now; Unknown when it reports none (always before the first
  // theme change on Qt 6.4).
  ColorScheme current() const { return current_; }

 signals:
  void changed(ColorScheme scheme);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void read_platform_scheme();

  ColorScheme current_ = ColorScheme::Unknown;
  bool read_pending_ = false;
};

}  // namespace video_tools_app
