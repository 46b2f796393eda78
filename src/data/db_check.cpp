#include "data/db_check.h"

#include <memory>

#include "data/db_connections.h"
#include "shell/error_log.h"
#include "shell/globals.h"
#include "util/path_helpers.h"
#include "util/settings_store.h"

namespace vorlund {

std::string DBCheckConnectionString(const std::string& dbType, const std::string& dbName,
                                    const std::string& login, const std::string& password) {
    if (dbType == "MSSQL") {
        return "Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=(local);"
               "Initial Catalog=" +
               dbName + ";User ID=" + login + ";password=" + password + ";";
    }
    std::string host = TrimText(ReadINI(gIniFile, "Param", "PGHost"));
    std::string port = TrimText(ReadINI(gIniFile, "Param", "PGPort"));
    if (host.empty()) host = "127.0.0.1";
    if (port.empty()) port = "5432";
    return "DRIVER={PostgreSQL Unicode};PORT=" + port + ";SERVER=" + host + ";DATABASE=" + dbName +
           ";UID=" + login + ";PWD=" + password + ";";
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
