#include "shell/gui/window_front.h"

#include <QApplication>

#include "shell/app.h"
#include "shell/globals.h"
#include "shell/gui/fm_vorlund.h"
#include "shell/headless.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {

int RunWindowFront(App& app, int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationDisplayName(Q(kProgramTitle));
    // The window may live hidden behind its tray icon; only the exit button ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallChineseFontSubstitutes();
    QApplication::setFont(MingFont(12));

    FmVorlund window(app);
    window.show();
    window.Form_Load();
    CenterForm(&window);
    return qapp.exec();
}

void RegisterWindowFront(int argc, char** argv) { SetWindowFront(&RunWindowFront, argc, argv); }

}  // namespace vorlund::gui
