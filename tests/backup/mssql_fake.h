// MssqlServerFake: a test fake of the SQL Server interface (no SQL Server runs on Linux). It
// records every call, writes a backup file the way a server would, and fails where a test
// tells it to.
#pragma once

#include <string>
#include <vector>

#include "backup/mssql_server.h"
#include "support/temp_dir.h"
#include "util/run_error.h"

namespace vorlund::test {

struct MssqlServerFakeScript {
    std::vector<std::string> calls;
    RunError connectError{0, ""};
    RunError backupError{0, ""};
    RunError verifyError{0, ""};
    std::string backupBytes = "TAPE backup of the database";
    // A server that fails half-way leaving a folder under the backup's name, which nobody can
    // remove as a file.
    bool leavesFolder = false;
};

class MssqlServerFake : public MssqlServer {
  public:
    explicit MssqlServerFake(MssqlServerFakeScript& script) : script_(script) {}
    void Connect(const std::string& host, int port, const std::string& login,
                 const std::string& password) override {
        script_.calls.push_back("connect " + host + ":" + std::to_string(port) + " " + login + " " +
                                password);
        if (script_.connectError.Number() != 0) throw script_.connectError;
    }
    void BackupDatabase(const std::string& dbName, const std::string& path) override {
        script_.calls.push_back("backup " + dbName + " " + path);
        if (script_.leavesFolder) WriteBytes(path + "/part", "partial");
        if (script_.backupError.Number() != 0) throw script_.backupError;
        WriteBytes(path, script_.backupBytes);
    }
    void VerifyBackup(const std::string& path) override {
        script_.calls.push_back("verify " + path);
        if (script_.verifyError.Number() != 0) throw script_.verifyError;
    }

  private:
    MssqlServerFakeScript& script_;
};

}  // namespace vorlund::test
