#include "data/db_check.h"

#include <memory>

#include "data/connection_string.h"
#include "data/db_connections.h"
#include "shell/error_log.h"
#include "shell/globals.h"
#include "shell/job_params.h"
#include "util/path_helpers.h"
#include "util/settings_store.h"

namespace vorlund {

std::string DBCheckConnectionString(const std::string& dbType, const std::string& dbName,
                                    const std::string& login, const std::string& password) {
    // Names and passwords are typed by the operator; braces keep a ";" in them from adding
    // attributes of its own.
    const std::string name = QuoteConnectionValue(dbName);
    const std::string user = QuoteConnectionValue(login);
    const std::string pwd = QuoteConnectionValue(password);
    if (dbType == "MSSQL") {
        // The server, its port and the driver the backups use: the login and password go to
        // that server only, never to whatever listens on this computer's default port.
        const MssqlServerSettings server = ReadMssqlServerSettings(gIniFile);
        return "Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=" +
               QuoteConnectionValue(server.host + "," + std::to_string(server.port)) +
               ";Initial Catalog=" + name + ";User ID=" + user + ";password=" + pwd +
               ";Driver=" + QuoteConnectionValue(server.driver) + ";";
    }
    std::string host = TrimText(ReadINI(gIniFile, "Param", "PGHost"));
    std::string port = TrimText(ReadINI(gIniFile, "Param", "PGPort"));
    if (host.empty()) host = "127.0.0.1";
    if (port.empty()) port = "5432";
    return "DRIVER={PostgreSQL Unicode};PORT=" + QuoteConnectionValue(port) +
           ";SERVER=" + QuoteConnectionValue(host) + ";DATABASE=" + name + ";UID=" + user +
           ";PWD=" + pwd + ";";
}

bool CheckDBExists(const std::string& dbType, const std::string& dbName, const std::string& login,
                   const std::string& password) {
    bool result = false;
    TrapErrors("fmInputDBSetting_CheckDBExists", ErrorReport::Box, [&] {
        std::unique_ptr<Connection> cn;
        result = ConnectADO(DBCheckConnectionString(dbType, dbName, login, password), cn) &&
                 cn != nullptr;
    });
    return result;
}

}  // namespace vorlund
