// The folder browser, the open/save file dialogs and the shell's display name of a file, on
// the toolkit's dialogs. Module state (owner, filter, titles, browse flags) is shared by all of
// them for the life of the process, as the callers expect.
#pragma once

#include <QPointer>
#include <QString>
#include <string>

class QLineEdit;
class QWidget;

namespace vorlund::gui {

struct DialogSettings {
    QPointer<QWidget> owner;  // gDlgOwner
    std::string filter;       // gDlgFilter, "desc|pattern|desc|pattern"
    std::string openTitle;    // gDlgOpenTitle (empty: the dialog's own)
    std::string saveTitle;    // gDlgSaveTitle
    std::string browseTitle;  // gDlgBrowseTitle
    int browseFlags = 0;      // gDlgBrowseFlags; 1 = file-system folders only
    std::string browseStart;  // the folder the browser opens in (empty: the desktop)
};
DialogSettings& DlgSettings();

inline constexpr const char* kSelectDirTitle = "選擇轉入檔案目錄";

// On OK the box's text becomes the chosen folder; on cancel the box is untouched. The browser
// opens in the box's folder when it exists, otherwise at the desktop.
// Errors: ErrLog "SelectDir".
void SelectDir(QWidget* window, QLineEdit* box);
// The same for a text held outside a box (it is also where the browser opens); returns true
// when a folder was chosen.
bool SelectDir(QWidget* window, std::string& folder);
// The chosen folder, or empty text on cancel. Roots keep their trailing separator.
std::string BrowseFolder();
// Where the browser opens for a box holding `folder`: that folder when it exists, otherwise the
// desktop (the home folder when there is no desktop folder).
std::string BrowseStartFolder(const std::string& folder);

// Open-file dialog in `initialFolder`; true and the chosen path (and the name alone, cut to
// 50 characters) when a file was chosen; cancel leaves both as they were.
// Errors: ErrLog "SelectFile".
bool SelectFile(const std::string& initialFolder, std::string& file, std::string* title = nullptr);
std::string GetOpenFileAt(const std::string& initialFolder, std::string* title = nullptr);
std::string GetOpenFile();
std::string GetSaveFile();
// The name as the file manager shows it: the last part of the path (a root shows itself).
std::string GetDisplayName(const std::string& path);

// The main window's own open-file dialog: filter and initial folder are kept between uses,
// like a dialog control that lives on the window.
class CommonDialog {
  public:
    std::string filter;
    std::string initDir;
    std::string fileName;
    // Shows the open-file dialog; returns the chosen path (also kept in fileName), or empty.
    std::string ShowOpen(QWidget* owner);
};

}  // namespace vorlund::gui
