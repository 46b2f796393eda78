// Window placement in the program's twips, and the fonts its windows are drawn with.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace vorlund::gui {

// Fifteen twips to a pixel, as on the screens the layouts were drawn for.
inline constexpr int kTwipsPerPixel = 15;
// Room left for the task bar below centred and bottom-right windows.
inline constexpr int kTaskBarTwips = 375;

inline int Px(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

// The part of the screen windows are placed in: the screen's available geometry (panels, docks
// and trays left out), with its bottom at least 375 twips above the screen's bottom, the room the
// layouts leave for a task bar.
QRect WorkArea(const QRect& screen, const QRect& available);
// The top-left corner of a window whose outer size (frame included) is `outer`: centred in
// `area`, or in its bottom right corner; never above or left of it.
QPoint CentredPosition(const QRect& area, const QSize& outer);
QPoint BottomRightPosition(const QRect& area, const QSize& outer);

// Centres the window in its screen's work area (Left = (width - window width) / 2, Top =
// (height - window height - 375 twips) / 2 on a screen without panels). A window that cannot be
// placed stays where it is.
void CenterForm(QWidget* form);
// Puts the window in the bottom right corner of its screen's work area (Left = width - window
// width, Top = height - window height - 375 twips on a screen without panels).
// Both count the window's own frame. Before the window manager has framed it, the frame is
// taken to be the one last seen on a window placed here (or the style's title bar); once the
// window is up with its real frame, it is placed again, so no other window (a tray icon's
// embedded window, a panel) decides where it lands.
void PlaceFormBottomRight(QWidget* form);

// Fonts of the Traditional Chinese windows: "新細明體" and "細明體" where the system has them,
// otherwise Noto Serif CJK TC (Taiwan's glyph forms and Latin letters that keep "l" and "1"
// apart), then the AR PL UMing face, so that no Japanese or Simplified face draws the text.
inline constexpr const char* kMingSubstitute = "Noto Serif CJK TC";
inline constexpr const char* kMingFallback = "AR PL UMing TW";
void InstallChineseFontSubstitutes();
// The toolkit's own texts (file dialogs, message box buttons) in Traditional Chinese, whatever
// the process locale is. Returns false when the translations are not installed.
bool InstallQtTranslations();
// What every window front does first: the toolkit's translations, the font substitutes, the
// application's font, and `programTitle` as the application's name, which the toolkit shows for
// a window without a caption (instead of the executable's name).
void PrepareApplication(const QString& programTitle);
QFont MingFont(double points, bool bold = false);       // 新細明體
QFont FixedMingFont(double points, bool bold = false);  // 細明體
QFont NamedFont(const QString& family, double points, bool bold = false);

// The lines `text` breaks into at `width` pixels in `font`, paragraph by paragraph ("\n"),
// as a word-wrapping label breaks them.
QStringList WrappedLines(const QString& text, const QFont& font, int width);
// The narrowest width up to `maxWidth` at which `text` takes no more lines than it needs and no
// line holds a single character alone; `maxWidth` when no such width exists. Balances the lines
// of a wrapped message.
int NoLoneCharacterWidth(const QString& text, const QFont& font, int maxWidth);

inline QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
inline QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
inline std::string S(const QString& text) { return text.toStdString(); }

}  // namespace vorlund::gui
