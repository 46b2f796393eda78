// The body of every GUI test program's main: a QApplication, strict modal windows (a box
// nobody expected is answered at once and noted instead of waiting for a click), then the
// tests. Included once by tests/<subsystem>/gui/main.cpp.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include "dialogs/gui/modal_seam.h"
#include "shell_base/globals.h"
#include "util/gui/window_helpers.h"

inline int RunGuiTests(int argc, char** argv) {
    // Test discovery runs the program outside ctest's environment: no screen is needed there
    // either.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's own start-up: the toolkit's translations, fonts and application font.
    vorlund::gui::PrepareApplication(vorlund::gui::Q(vorlund::kProgramTitle));
    vorlund::gui::SetModalStrict(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
