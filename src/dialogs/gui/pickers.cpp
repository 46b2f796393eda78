#include "dialogs/gui/pickers.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>

#include "dialogs/gui/modal_seam.h"
#include "shell_base/error_log.h"
#include "util/file_filter.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {
namespace {
QStringList NameFilters(const std::string& filter) {
    QStringList out;
    for (const std::string& f : DialogNameFilters(filter)) out << Q(f);
    return out;
}

// The toolkit's icons with the type column in the window's language.
class ChineseTypeNames final : public QFileIconProvider {
  public:
    QString type(const QFileInfo& info) const override {
        return Q(FileTypeName(info.isDir(), S(info.fileName())));
    }
};

// One dialog run through the modal seam. Empty text on cancel.
QString RunFileDialog(QFileDialog::AcceptMode mode, QFileDialog::FileMode fileMode,
                      const std::string& title, const std::string& folder,
                      const std::string& filter) {
    ChineseTypeNames typeNames;  // outlives the dialog that uses it
    QFileDialog dialog(DlgSettings().owner);
    dialog.setObjectName(QStringLiteral("CommonDialog1"));
    dialog.setIconProvider(&typeNames);
    // The toolkit's own dialog, so the operator sees the same one everywhere and tests can
    // drive it.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(fileMode);
    if (fileMode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!title.empty()) dialog.setWindowTitle(Q(title));
    if (!folder.empty()) dialog.setDirectory(Q(folder));
    const QStringList filters = NameFilters(filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.first());
    }
    if (ExecModal(&dialog) != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}
}  // namespace

DialogSettings& DlgSettings() {
    static DialogSettings* const settings = new DialogSettings;  // never destroyed
    return *settings;
}

std::string BrowseFolder() {
    const DialogSettings& s = DlgSettings();
    QString folder = RunFileDialog(QFileDialog::AcceptOpen, QFileDialog::Directory, s.browseTitle,
                                   BrowseStartFolder(s.browseStart), {});
    if (folder.isEmpty()) return {};
    folder = QDir::toNativeSeparators(QDir::cleanPath(folder));
    // A root keeps its separator; other folders come without one.
    return S(folder);
}

std::string BrowseStartFolder(const std::string& folder) {
    if (!folder.empty() && QFileInfo(Q(folder)).isDir()) return folder;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return S(desktop);
    return S(QDir::homePath());
}

bool SelectDir(QWidget* window, std::string& folder) {
    bool chosen = false;
    TrapErrors("SelectDir", ErrorReport::Box, [&] {
        DialogSettings& s = DlgSettings();
        s.owner = window;
        s.browseTitle = kSelectDirTitle;
        s.browseFlags = 1;
        s.browseStart = folder;
        const std::string picked = BrowseFolder();
        if (!picked.empty()) {
            folder = picked;
            chosen = true;
        }
    });
    return chosen;
}

void SelectDir(QWidget* window, QLineEdit* box) {
    std::string folder = box ? S(box->text()) : std::string();
    if (SelectDir(window, folder) && box) box->setText(Q(folder));
}

bool SelectFile(const std::string& initialFolder, std::string& file, std::string* title) {
    bool chosen = false;
    TrapErrors("SelectFile", ErrorReport::Box, [&] {
        const DialogSettings& s = DlgSettings();
        const QString path = RunFileDialog(QFileDialog::AcceptOpen, QFileDialog::ExistingFile,
                                           s.openTitle, initialFolder, s.filter);
        if (path.isEmpty()) return;
        file = S(path);
        if (title) *title = S(QFileInfo(path).fileName().left(50));
        chosen = true;
    });
    return chosen;
}

std::string GetOpenFileAt(const std::string& initialFolder, std::string* title) {
    const DialogSettings& s = DlgSettings();
    const QString path = RunFileDialog(QFileDialog::AcceptOpen, QFileDialog::ExistingFile,
                                       s.openTitle, initialFolder, s.filter);
    if (!path.isEmpty() && title) *title = S(QFileInfo(path).fileName().left(20));
    return S(path);
}

std::string GetOpenFile() { return GetOpenFileAt({}); }

std::string GetSaveFile() {
    const DialogSettings& s = DlgSettings();
    return S(
        RunFileDialog(QFileDialog::AcceptSave, QFileDialog::AnyFile, s.saveTitle, {}, s.filter));
}

std::string GetDisplayName(const std::string& path) {
    const QFileInfo info(Q(path));
    if (info.isRoot()) return S(QDir::toNativeSeparators(info.absoluteFilePath()));
    QString name = info.fileName();
    if (name.isEmpty()) name = QFileInfo(QDir::cleanPath(Q(path))).fileName();
    return S(name);
}

std::string CommonDialog::ShowOpen(QWidget* owner) {
    QPointer<QWidget> saved = DlgSettings().owner;
    DlgSettings().owner = owner;
    const QString path =
        RunFileDialog(QFileDialog::AcceptOpen, QFileDialog::ExistingFile, {}, initDir, filter);
    DlgSettings().owner = saved;
    fileName = S(path);
    return fileName;
}

}  // namespace vorlund::gui
