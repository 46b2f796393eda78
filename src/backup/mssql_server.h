// The SQL Server side of the SQL Server backup: connect with a login, let the server write a
// full backup of a database into a file, and let it verify that file. The engine works
// through the interface; the real implementation goes through the data layer's ODBC
// connection with the SQL Server driver the "SQLDMO" setting names (FreeTDS here).
#pragma once

#include <memory>
#include <string>

namespace vorlund {

class MssqlServer {
  public:
    virtual ~MssqlServer() = default;

    // Connects to the server at host:port with SQL Server authentication ("master" as the
    // current database), closing an earlier connection first. Throws RunError on failure,
    // with the server's error number and text when it sent one (18456: login failed).
    virtual void Connect(const std::string& host, int port, const std::string& login,
                         const std::string& password) = 0;
    // A full backup of `dbName` into `path` (a path on the server's machine), written anew.
    // Throws RunError with the server's first error number and its messages.
    virtual void BackupDatabase(const std::string& dbName, const std::string& path) = 0;
    // The server reads the backup file through and checks it. Throws RunError like
    // BackupDatabase.
    virtual void VerifyBackup(const std::string& path) = 0;
};

// The server through ODBC. `driverLibrary` is the SQL Server ODBC driver: its library path
// (the "SQLDMO" setting, e.g. FreeTDS's libtdsodbc.so) or a driver name of odbcinst.ini; empty
// means the driver named "FreeTDS". `loginTimeoutSeconds` bounds Connect, and
// `commandTimeoutSeconds` each statement; 0 means no limit.
std::unique_ptr<MssqlServer> CreateOdbcMssqlServer(const std::string& driverLibrary,
                                                   int loginTimeoutSeconds,
                                                   int commandTimeoutSeconds);

// "BACKUP DATABASE [name] TO DISK = N'path' WITH INIT, CHECKSUM": the name one bracket-quoted
// identifier ("]" doubled), the path one Unicode literal ("'" doubled).
std::string BackupStatement(const std::string& name, const std::string& path);
// "RESTORE VERIFYONLY FROM DISK = N'path' WITH CHECKSUM".
std::string VerifyStatement(const std::string& path);

}  // namespace vorlund
