/*
 * Builds one private ODBC configuration per process. The first call to UsePrivateOdbcDrivers makes
 * a temporary folder, writes an odbcinst.ini entry for each library in the driver table plus an
 * empty odbc.ini, and points ODBCSYSINI and ODBCINI at them. The folder's path lives in a
 * function-local static whose destructor removes it at exit, but only in the process that recorded
 * its id. The PgOdbcString overloads only format connection text from a PgCluster's port, host and
 * credentials.
 */
#include "support/odbc_env.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "support/pg_cluster.h"

namespace vorlund::test {
namespace fs = std::filesystem;

namespace {
// Removes the folder when the process that made it ends (not in forked children).
struct Folder {
    std::string path;
    pid_t owner = 0;
    ~Folder() {
        // A forked child inherits this static and runs its destructor when it exits; the pid check
        // keeps the child from deleting the parent's folder, and an empty path means no folder was
        // ever recorded.
        if (!path.empty() && ::getpid() == owner) {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    }
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

struct Driver {
    const char* name;
    const char* library;
    const char* package;
};

constexpr Driver kDrivers[] = {
    {"PostgreSQL Unicode", "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", "odbc-postgresql"},
    {"FreeTDS", "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "tdsodbc"},
    {"SQLite3", "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", "libsqliteodbc"},
    {"MDBTools", "/usr/lib/x86_64-linux-gnu/odbc/libmdbodbc.so", "odbc-mdbtools"},
};
}  // namespace

void UsePrivateOdbcDrivers() {
    static std::once_flag once;
    // If the lambda throws, call_once leaves the flag unset, so a later call tries again from the
    // start with a new folder.
    std::call_once(once, [] {
        std::string tmpl = (fs::temp_directory_path() / "vorlund-odbc-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("odbc_env: mkdtemp failed");
        std::ofstream ini(tmpl + "/odbcinst.ini", std::ios::trunc);
        for (const auto& d : kDrivers) {
            if (!fs::exists(d.library)) {
                throw std::runtime_error(std::string("ODBC driver missing: ") + d.library +
                                         " (install the Debian package " + d.package + ")");
            }
            ini << "[" << d.name << "]\nDriver=" << d.library << "\nUsageCount=1\n\n";
        }
        ini.close();
        std::ofstream(tmpl + "/odbc.ini", std::ios::trunc).close();
        ::setenv("ODBCSYSINI", tmpl.c_str(), 1);
        ::setenv("ODBCINI", (tmpl + "/odbc.ini").c_str(), 1);
        // The path and owner are recorded only after both files are written, so OdbcSysIniDir
        // returns an empty string until then.
        TheFolder().path = tmpl;
        TheFolder().owner = ::getpid();
    });
}

std::string OdbcSysIniDir() { return TheFolder().path; }

std::string PgOdbcString(const PgCluster& pg, const std::string& database, const std::string& user,
                         const std::string& password) {
    return "DRIVER={PostgreSQL Unicode};PORT=" + std::to_string(pg.Port()) +
           ";SERVER=" + pg.Host() + ";DATABASE=" + database + ";UID=" + user + ";PWD=" + password +
           ";";
}

std::string PgOdbcString(const PgCluster& pg, const std::string& database) {
    return PgOdbcString(pg, database, pg.User(), pg.Password());
}

}  // namespace vorlund::test
