// Window placement in the program's twips, and the fonts its windows are drawn with.
#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace vorlund::gui {

// Fifteen twips to a pixel, as on the screens the layouts were drawn for.
inline constexpr int kTwipsPerPixel = 15;
// Room left for the task bar below centred and bottom-right windows.
inline constexpr int kTaskBarTwips = 375;

inline int Px(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

// Left = (screen width - window width) / 2, top = (screen height - window height - 375 twips)
// / 2. A window that cannot be placed stays where it is.
void CenterForm(QWidget* form);
// Left = screen width - window width, top = screen height - window height - 375 twips.
void PlaceFormBottomRight(QWidget* form);

// Fonts of the Traditional Chinese windows: "新細明體" and "細明體" where the system has them,
// otherwise the AR PL UMing face, so that no Japanese face draws the Chinese text.
void InstallChineseFontSubstitutes();
QFont MingFont(double points, bool bold = false);       // 新細明體
QFont FixedMingFont(double points, bool bold = false);  // 細明體
QFont NamedFont(const QString& family, double points, bool bold = false);

inline QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
inline QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
inline std::string S(const QString& text) { return text.toStdString(); }

}  // namespace vorlund::gui
