#include "baselib/msg_db.h"

#include <memory>

#include "data/connection.h"
#include "data/connection_string.h"
#include "platform/platform.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "shell_base/ui_host.h"
#include "util/path_helpers.h"
#include "util/settings_store.h"

namespace vorlund {

namespace {

// The module's own connection (never gCNT) and the prepared lookup on it. MDBTools cannot
// run a statement with "?" markers; on an Access file the lookup reads the (small) table and
// matches the identifier itself, as Jet compares text: without regard to letter case. Open
// until CloseMsgDB; one still open at exit is left to the process's end instead of being
// closed by a destructor in an order nobody chose.
struct MsgDb {
    std::unique_ptr<Connection> cn;
    std::unique_ptr<Command> cmd;
    bool scan = false;
};
MsgDb& TheMsgDb() {
    static MsgDb* const db = new MsgDb;
    return *db;
}

// The row of `id` in a scan of the whole table; false when there is none.
bool ScanTo(Recordset& rs, const std::string& id) {
    const int field = rs.RequiredFieldIndex("MsgID");
    const std::string wanted = UpperText(id);
    for (; !rs.Eof(); rs.MoveNext()) {
        if (UpperText(rs.Text(field)) == wanted) return true;
    }
    return false;
}

constexpr int kLookupTimeoutSeconds = 5;

std::string Lookup(const char* label, const std::string& id, const std::optional<std::string>& v1,
                   const std::optional<std::string>& v2, const std::optional<std::string>& v3) {
    std::string result;
    TrapErrors(label, ErrorReport::Quiet, [&] {
        MsgDb& db = TheMsgDb();
        std::unique_ptr<Recordset> scanned;
        Recordset* found = nullptr;
        if (db.cmd) {
            found = &db.cmd->Execute({id});
            if (found->Eof()) found = nullptr;
        } else if (db.scan && db.cn) {
            scanned = db.cn->Execute("Select * From Msg");
            if (ScanTo(*scanned, id)) found = scanned.get();
        } else {
            throw RunError(91, "Object variable or With block variable not set");
        }
        if (!found) {
            result = id;
            return;
        }
        Recordset& rs = *found;
        const int field = rs.RequiredFieldIndex("MsgText");
        std::string text = rs.Text(field);
        if (v1) {
            text = ReplaceAll(text, "%%1", *v1);
            if (v2) {
                text = ReplaceAll(text, "%%2", *v2);
                if (v3) text = ReplaceAll(text, "%%3", *v3);
            }
        }
        result = text;
    });
    return result;
}

}  // namespace

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out += to;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::string MsgDBPath(platform::Env& env) {
    std::string name = ReadINI(env, gIniFile, "PARAM", "RURUZ");
    if (name.empty()) name = "RURUZ.MDB";
    return env.ProgramFolder() + platform::kPathSeparator + name;
}

bool InitMsgDB(platform::Env& env, UiHost& ui) {
    bool result = false;
    TrapErrors("InitMsgDB", ErrorReport::Box, [&] {
        const std::string path = MsgDBPath(env);
        if (!FileExists(path)) {
            ui.ShowWarningBox("Error Open MSGDB:" + path, kProgramTitle, BoxIcon::Information);
            return;
        }
        CloseMsgDB();
        auto cn = std::make_unique<Connection>();
        cn->Open("Provider=Microsoft.Jet.OLEDB.4.0;data source=" + QuoteConnectionValue(path) +
                 ";");
        MsgDb& db = TheMsgDb();
        if (UpperText(cn->DbmsName()).find("MDBTOOLS") != std::string::npos) {
            cn->CommandTimeout = kLookupTimeoutSeconds;
            db.scan = true;
        } else {
            db.cmd = std::make_unique<Command>(*cn, "Select * From Msg Where MsgID = ?",
                                               kLookupTimeoutSeconds);
        }
        db.cn = std::move(cn);
        result = true;
    });
    return result;
}

void CloseMsgDB() {
    MsgDb& db = TheMsgDb();
    db.cmd.reset();
    db.cn.reset();
    db.scan = false;
}

std::string LocalMsg(const std::string& id, const std::optional<std::string>& v1,
                     const std::optional<std::string>& v2, const std::optional<std::string>& v3) {
    return Lookup("LocalMsg", id, v1, v2, v3);
}

std::string RURUZ(const std::string& id, const std::optional<std::string>& v1,
                  const std::optional<std::string>& v2, const std::optional<std::string>& v3) {
    return Lookup("RURUZ", id, v1, v2, v3);
}

}  // namespace vorlund
