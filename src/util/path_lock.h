// Threads of this program that write the same file or folder take turns.
//
// Several list entries may back up at the same time; files they all write (the run record, the
// logs, a folder's manifest, a command file of fixed name) are changed by one thread at a time.
// This orders the program's own threads only; other programs are kept out by the files' owner
// and modes.
#pragma once

#include <mutex>
#include <string>

namespace vorlund {

// Holds the lock of `path` (as written: callers name a file the same way each time) until the
// returned object goes. While holding it, a thread waits for no other thread that might want
// the same lock.
std::unique_lock<std::mutex> LockPath(const std::string& path);

}  // namespace vorlund
