// A listening TCP socket on a free loopback port, for the test servers.
#pragma once

#include <string>

namespace vorlund::test {

// Opens a socket listening on 127.0.0.1 at a port the system picks, and stores that port.
// Throws std::runtime_error naming `who` when it cannot.
int ListenOnLoopback(int& port, const std::string& who);

}  // namespace vorlund::test
