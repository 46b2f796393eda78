#include "backup/mssql_server.h"

#include "data/connection.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {

namespace {

// Names and paths come from the backup list and the settings; a NUL inside would end the
// text early for some parsers on the way, so it is refused rather than sent.
void RefuseNul(const std::string& value, const char* what) {
    if (value.find('\0') != std::string::npos) {
        throw RunError(kErrInvalidArgument, std::string("invalid character in the ") + what);
    }
}

std::string Identifier(const std::string& name) {
    RefuseNul(name, "database name");
    return Enclosed(name, '[', ']');
}

std::string UnicodeLiteral(const std::string& text) {
    RefuseNul(text, "backup file path");
    return "N" + Enclosed(text, '\'', '\'');
}

class OdbcMssqlServer : public MssqlServer {
  public:
    OdbcMssqlServer(std::string driver, int loginTimeout, int commandTimeout)
        : driver_(std::move(driver)),
          loginTimeout_(loginTimeout),
          commandTimeout_(commandTimeout) {}

    void Connect(const std::string& host, int port, const std::string& login,
                 const std::string& password) override {
        // The data layer's SQL Server connection (FreeTDS by default), "master" as the
        // current database, with the driver this server was made with.
        cn_ = std::make_unique<Connection>();
        cn_->SetProvider("SQLOLEDB.1");
        cn_->SetProperty("Data Source", TrimText(host) + "," + std::to_string(port));
        cn_->SetProperty("Initial Catalog", "master");
        cn_->SetProperty("User ID", login);
        cn_->SetProperty("Password", password);
        if (!driver_.empty()) cn_->SetProperty("Driver", driver_);
        cn_->ConnectionTimeout = loginTimeout_;
        cn_->CommandTimeout = commandTimeout_;
        try {
            cn_->Open();
        } catch (const RunError& e) {
            // The driver adds records of its own ("Unable to connect to data source") to the
            // server's; the server's number is the one worth reporting.
            for (const auto& err : cn_->Errors()) {
                if (err.nativeError != 0) {
                    throw RunError(static_cast<int>(err.nativeError), e.Description());
                }
            }
            throw;
        }
    }

    void BackupDatabase(const std::string& dbName, const std::string& path) override {
        Open().ExecuteNoRecords(BackupStatement(dbName, path));
    }

    void VerifyBackup(const std::string& path) override {
        Open().ExecuteNoRecords(VerifyStatement(path));
    }

  private:
    Connection& Open() {
        if (!cn_) throw RunError(3704, "Operation is not allowed when the object is closed.");
        return *cn_;
    }

    std::string driver_;
    int loginTimeout_;
    int commandTimeout_;
    std::unique_ptr<Connection> cn_;
};

}  // namespace

std::unique_ptr<MssqlServer> CreateOdbcMssqlServer(const std::string& driverLibrary,
                                                   int loginTimeoutSeconds,
                                                   int commandTimeoutSeconds) {
    return std::make_unique<OdbcMssqlServer>(TrimText(driverLibrary), loginTimeoutSeconds,
                                             commandTimeoutSeconds);
}

std::string BackupStatement(const std::string& name, const std::string& path) {
    return "BACKUP DATABASE " + Identifier(name) + " TO DISK = " + UnicodeLiteral(path) +
           " WITH INIT, CHECKSUM";
}

std::string VerifyStatement(const std::string& path) {
    return "RESTORE VERIFYONLY FROM DISK = " + UnicodeLiteral(path) + " WITH CHECKSUM";
}

}  // namespace vorlund
