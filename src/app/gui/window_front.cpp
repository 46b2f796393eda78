#include "app/gui/window_front.h"

#include <QApplication>

#include "app/app.h"
#include "app/gui/fm_vorlund.h"
#include "app/gui/qt_ui_host.h"
#include "shell_base/globals.h"
#include "util/gui/window_helpers.h"

namespace vorlund::gui {

int RunWindowFront(int argc, char** argv, platform::Env& env, const ProgramFiles& files) {
    QApplication qapp(argc, argv);
    // The window may live hidden behind its tray icon; only the exit button ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    PrepareApplication(Q(kProgramTitle));

    App app(QtHost(), TheSystemClock(), env, files);
    FmVorlund window(app);
    window.show();
    window.Form_Load();
    CenterForm(&window);
    return qapp.exec();
}

}  // namespace vorlund::gui
