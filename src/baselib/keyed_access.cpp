/*
 * Reads, deletes and locks table rows chosen by a key column, a row number (RNo) or a condition,
 * on GlobalConnection() unless a connection is passed. CheckIdentifier checks each table and
 * column name before it is spliced into the SQL text, while key values go in as ? parameters.
 * Locking works through the EditInfo and EditTime columns. TakeLock reads them, asks before taking
 * a row someone else holds, and writes the new holder; the unlock routines blank EditInfo again.
 * Each public routine runs inside TrapErrors, so a failure is reported in a box instead of being
 * thrown.
 */
#include "baselib/keyed_access.h"

#include "baselib/msg_db.h"
#include "data/db_connections.h"
#include "shell_base/error_log.h"
#include "shell_base/globals.h"
#include "shell_base/ui_host.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {

namespace {

// A letter or underscore first, then letters, digits or underscores, ASCII only: "_x1" passes,
// "1x" and "a-b" do not.
bool IsIdentifierPart(const std::string& part) {
    if (part.empty()) return false;
    auto letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (!letter(part[0])) return false;
    for (char c : part) {
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

// A text key as a quoted literal would compare it: SQLQuote trims blanks at both ends.
std::string LiteralValue(const std::string& value) { return TrimText(value); }

// " WHERE a = ? AND b = ?" and the values, in order.
std::string KeyWhere(const KeyCondition& key, std::vector<DbValue>& params) {
    // An empty key would leave an UPDATE without a WHERE, which would touch every row, so an empty
    // key is refused.
    if (key.empty()) throw RunError(kErrInvalidArgument, "The key condition is empty.");
    std::string where;
    // {Dept: "A", No: 5} gives " WHERE Dept = ? AND No = ?", with "A" and then 5 appended to
    // params.
    for (const auto& [column, value] : key) {
        CheckIdentifier(column, "column");
        where += (where.empty() ? " WHERE " : " AND ") + column + " = ?";
        params.push_back(value);
    }
    return where;
}

// A null recordset counts as no row.
bool HasRow(std::unique_ptr<Recordset>& rs) { return rs && !rs->Eof(); }

// The shared steps of both lock routines: read the lock columns of the row, ask before taking
// over a lock someone else holds, then write the holder.
struct LockTexts {
    // The message when the row does not exist.
    std::string (*missingRowText)();
    // The question when `holder` has the row since `since`.
    std::string (*question)(const std::string& holder, const std::string& since);
    // Title of the takeover question; the by-key lock passes an empty one.
    const char* caption;
};

// Answers true only after the holder was written. It answers false when the row is missing or the
// operator does not answer Yes.
bool TakeLock(UiHost& ui, const std::string& table, const std::string& where,
              const std::vector<DbValue>& whereParams, const std::string& holder,
              const LockTexts& texts) {
    Connection& cn = GlobalConnection();
    auto rs = cn.Execute("SELECT EditInfo, EditTime  FROM " + table + where, whereParams);
    if (rs->Eof()) {
        ui.ShowWarningBox(texts.missingRowText(), kProgramTitle, BoxIcon::Information);
        return false;
    }
    // A blank-padded column holds blanks when free.
    const std::string editInfo = TrimText(rs->Text(0));
    // Any holder prompts the question, even the same workstation or user asking again.
    if (!editInfo.empty()) {
        const std::string since = rs->Text(1);
        rs.reset();
        // No is the default answer, so pressing Enter on the box keeps the other holder's lock.
        if (ui.AskYesNo(texts.question(editInfo, since), texts.caption, BoxAnswer::No) !=
            BoxAnswer::Yes) {
            return false;
        }
    }
    // The recordset is released before the UPDATE runs on the same connection. On the free-row
    // path it is still open at this point.
    rs.reset();
    std::vector<DbValue> params{holder};
    // The holder comes first because EditInfo's ? comes before the WHERE placeholders.
    params.insert(params.end(), whereParams.begin(), whereParams.end());
    // gDBNow goes in as SQL text, not as a parameter.
    cn.Execute("UPDATE " + table + " SET " + " EditInfo = ?, " + " EditTime = " + gDBNow + where,
               params);
    return true;
}

std::string MissingRNoText() {
    // Without a message database (or without its text) the identifier itself is shown.
    std::string text = LocalMsg("ErrorRNo");
    return text.empty() ? std::string("ErrorRNo") : text;
}

// No message lookup here: the identifier itself is the text.
std::string MissingKeyText() { return "ErrorKey"; }

std::string RNoLockQuestion(const std::string& holder, const std::string& since) {
    return "<TXChkLOCK>\n本筆記錄已被工作站(" + holder + ")鎖定編輯\n    鎖定時間:" + since +
           "\n    是否要繼續執行作業?";
}

std::string KeyLockQuestion(const std::string& holder, const std::string& since) {
    return "<TXChkLOCKByKey>\nUSERID" + holder + "\nEDITTIME" + since + "\nConfirmEXEC?";
}

}  // namespace

// At most three dot-separated parts, each a valid part: "dbo.Items" passes; "a.b.c.d", "x." and
// "a..b" fail.
bool IsPlainIdentifier(const std::string& name) {
    size_t start = 0;
    for (int parts = 1; parts <= 3; ++parts) {
        const size_t dot = name.find('.', start);
        if (!IsIdentifierPart(name.substr(start, dot - start))) return false;
        // No further dot: every part so far was valid.
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
    // A fourth part was found.
    return false;
}

void CheckIdentifier(const std::string& name, const char* what) {
    if (!IsPlainIdentifier(name)) {
        // Only the first 64 characters of the rejected name go into the message.
        throw RunError(kErrInvalidArgument,
                       std::string("Invalid ") + what + " name: " + name.substr(0, 64));
    }
}

bool QryByKey(const std::string& table, const std::string& column, const DbValue& value,
              std::unique_ptr<Recordset>& rs) {
    bool result = false;
    TrapErrors("QryByKey", ErrorReport::Box, [&] {
        CheckIdentifier(table, "table");
        CheckIdentifier(column, "column");
        // rs receives the recordset even when it has no row; the answer is true only when a row
        // came.
        rs = GlobalConnection().Execute("SELECT * from " + table + " WHERE " + column + " = ?",
                                        {value});
        result = HasRow(rs);
    });
    return result;
}

bool QryByKeyText(const std::string& table, const std::string& column, const std::string& value,
                  std::unique_ptr<Recordset>* rs) {
    bool result = false;
    TrapErrors("QryByKeyText", ErrorReport::Box, [&] {
        CheckIdentifier(table, "table");
        CheckIdentifier(column, "column");
        auto found = GlobalConnection().Execute(
            "SELECT * from " + table + " WHERE " + column + " = ?", {LiteralValue(value)});
        result = HasRow(found);
        // With no rs, the call only tests that the row exists.
        if (rs) *rs = std::move(found);
    });
    return result;
}

bool getRec(const std::string& table, const std::string& condition, std::unique_ptr<Recordset>& rs,
            const std::vector<DbValue>& params) {
    bool result = false;
    TrapErrors("getRec", ErrorReport::Box, [&] {
        CheckIdentifier(table, "table");
        // condition is SQL text used as given, and only table is checked; its ? marks take params
        // in order.
        rs = GlobalConnection().Execute(
            "Select * " + std::string(" From ") + table + " Where " + condition, params);
        result = HasRow(rs);
    });
    return result;
}

bool getRecByRNo(const std::string& table, long long rno, std::unique_ptr<Recordset>& rs) {
    bool result = false;
    TrapErrors("getRecByRNo", ErrorReport::Box, [&] {
        CheckIdentifier(table, "table");
        rs = GlobalConnection().Execute(
            "Select * " + std::string(" From ") + table + " Where RNo = ?", {rno});
        result = HasRow(rs);
    });
    return result;
}

bool DelByKey(const std::string& table, const std::string& column, const std::string& value) {
    // Answers what TrapErrors answers; the number of deleted rows is not looked at. The value is
    // trimmed, as in QryByKeyText.
    return TrapErrors("DelByKey", ErrorReport::Box, [&] {
        CheckIdentifier(table, "table");
        CheckIdentifier(column, "column");
        GlobalConnection().Execute("DELETE From " + table + " WHERE " + column + " = ?",
                                   {LiteralValue(value)});
    });
}

bool DelByPKey(const std::string& table, const std::string& column, const std::string& value,
               Connection* cn) {
    return TrapErrors("DelByPKey", ErrorReport::Box, [&] {
        CheckIdentifier(table, "table");
        CheckIdentifier(column, "column");
        // Unlike DelByKey, the value is bound as given, untrimmed. A null cn means
        // GlobalConnection().
        Connection& c = cn ? *cn : GlobalConnection();
        c.Execute("DELETE FROM " + table + " WHERE " + column + " = ? ", {value});
    });
}

bool DelByRNo(const std::string& table, long long rno) {
    bool result = false;
    TrapErrors("DelByRNo", ErrorReport::Box, [&] {
        // Row numbers below 1 answer false without a query.
        if (rno < 1) return;
        CheckIdentifier(table, "table");
        // True only when exactly one row was deleted: no match, or several matches, answer false.
        result =
            GlobalConnection().ExecuteCount("DELETE FROM " + table + " WHERE RNo = ?", {rno}) == 1;
    });
    return result;
}

bool DelTable(const std::string& table, const std::string& condition, Connection* cn,
              const std::vector<DbValue>& params) {
    return TrapErrors("DelTable", ErrorReport::Box, [&] {
        CheckIdentifier(table, "table");
        Connection& c = cn ? *cn : GlobalConnection();
        std::string sql = "DELETE From " + table;
        // An empty condition deletes every row of the table.
        if (!condition.empty()) sql += " WHERE " + condition;
        c.Execute(sql, params);
    });
}

bool TXChkLock(UiHost& ui, const std::string& table, long long rno) {
    bool result = false;
    TrapErrors("TXChkLock", ErrorReport::Box, [&] {
        CheckIdentifier(table, "table");
        const LockTexts texts{&MissingRNoText, &RNoLockQuestion, "資料使用中"};
        // The holder is recorded as the computer name.
        result = TakeLock(ui, table, " WHERE RNo = ?", {rno}, gComputerName, texts);
    });
    return result;
}

bool TXUnLock(const std::string& table, long long rno) {
    return TrapErrors("TXUnLock", ErrorReport::Box, [&] {
        CheckIdentifier(table, "table");
        // Blanks EditInfo whoever holds the lock, and stamps EditTime.
        GlobalConnection().Execute("UPDATE " + table + " SET " + " EditInfo = '', " +
                                       " EditTime = " + gDBNow + " WHERE RNo = ?",
                                   {rno});
    });
}

bool TXChkLockByKey(UiHost& ui, const std::string& table, const KeyCondition& key) {
    bool result = false;
    TrapErrors("TXChkLockByKey", ErrorReport::Box, [&] {
        CheckIdentifier(table, "table");
        std::vector<DbValue> params;
        const std::string where = KeyWhere(key, params);
        const LockTexts texts{&MissingKeyText, &KeyLockQuestion, ""};
        // Here the holder is recorded as the user ID.
        result = TakeLock(ui, table, where, params, gUserID, texts);
    });
    return result;
}

bool TXUnLockByKEY(const std::string& table, const KeyCondition& key) {
    return TrapErrors("TXUnLockByKEY", ErrorReport::Box, [&] {
        CheckIdentifier(table, "table");
        std::vector<DbValue> params;
        const std::string where = KeyWhere(key, params);
        // The key is handled as in TXChkLockByKey, so an empty key throws before any UPDATE runs.
        GlobalConnection().Execute(
            "UPDATE " + table + " SET " + " EditInfo = '', " + " EditTime = " + gDBNow + where,
            params);
    });
}

}  // namespace vorlund
