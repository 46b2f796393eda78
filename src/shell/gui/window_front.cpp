#include "shell/gui/window_front.h"

#include <QApplication>

#include "shell/app.h"
#include "shell/globals.h"
#include "shell/gui/fm_vorlund.h"
#include "shell/gui/qt_ui_host.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {

int RunWindowFront(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // The window may live hidden behind its tray icon; only the exit button ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    PrepareApplication(Q(kProgramTitle));

    App app(QtHost());
    FmVorlund window(app);
    window.show();
    window.Form_Load();
    CenterForm(&window);
    return qapp.exec();
}

}  // namespace vorlund::gui
