// Names and checks of Access database files: the lock-file name, the size floor, the file's
// signature and the lock files another program keeps beside a database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlund {

// A database file shorter than this is refused before anything touches it.
inline constexpr std::uintmax_t kMdbMinimumSize = 2048;

// The lock-file name of a database: every "MDB" of the whole path, letters compared without
// regard to case, becomes "LDB" (folder names included, so D:\MDBDATA\shop.mdb gives
// D:\LDBDATA\shop.ldb). Only the first letter changes and it keeps its case ("MDB" → "LDB",
// "mdb" → "ldb", "Mdb" → "Ldb"): a Windows file system ignores the case anyway, and here the
// name then matches a lock file that was written in the database name's own case.
std::string LockFileName(const std::string& path);

// True when the file exists and is at least kMdbMinimumSize bytes long.
bool MdbSizeAcceptable(const std::string& path);

// True when the file carries the database engine's signature at byte 4: "Standard Jet DB"
// (.mdb, Jet 3 and 4) or "Standard ACE DB" (.accdb). False for shorter, unreadable or missing
// files.
bool HasJetSignature(const std::string& path);

// The existing lock files beside the database: in its folder, its name without extension
// followed by ".ldb" or ".laccdb", letters compared without regard to case. The engine's own
// file name rule (LockFileName) rewrites folders too and so may name a file elsewhere; this
// one names what a program that opened the database really leaves next to it.
std::vector<std::string> LockFilesBeside(const std::string& path);

}  // namespace vorlund
