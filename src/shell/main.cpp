// The program's entry: reads the command line and hands over to the chosen front.
#include "shell/command_line.h"

int main(int argc, char** argv) { return vorlund::RunCommandLine(argc, argv); }
