/*
 * Entry point for the GUI tests; RunGuiTests gets the command line, and its result becomes the
 * process exit status.
 */
#include "support/gui_test_main.h"

int main(int argc, char** argv) { return RunGuiTests(argc, argv); }
