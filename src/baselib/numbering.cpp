#include "baselib/numbering.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "baselib/keyed_access.h"
#include "data/connection.h"
#include "data/db_connections.h"
#include "shell_base/error_log.h"
#include "util/numbers.h"
#include "util/path_helpers.h"

namespace vorlund {

namespace {

// How a server keeps the series row to one reader until the number is written back.
enum class RowLock { Postgres, Sqlite, SqlServer, Plain };

RowLock RowLockOf(Connection& cn) {
    const std::string dbms = UpperText(cn.DbmsName());
    if (dbms.find("POSTGRES") != std::string::npos) return RowLock::Postgres;
    if (dbms.find("SQLITE") != std::string::npos) return RowLock::Sqlite;
    if (dbms.find("SQL SERVER") != std::string::npos) return RowLock::SqlServer;
    return RowLock::Plain;
}

// The transaction around one number. SQLite has no row locks: "BEGIN IMMEDIATE" takes the
// database's write lock before the read, so a second writer waits (the driver's busy time-out)
// instead of reading the same row. Its driver would start a deferred transaction of its own,
// so there the statements are sent as they are, with automatic commit on.
class NumberTransaction {
  public:
    NumberTransaction(Connection& cn, RowLock lock) : cn_(cn), lock_(lock) {
        Begin();
        open_ = true;
    }
    ~NumberTransaction() {
        // Only on the way out of a failed number, which getNextNo reports.
        if (open_) BestEffort("getNextNo:Rollback", [&] { Rollback(); });
    }
    // Ends the transaction without changes and starts a new one.
    void Restart() {
        open_ = false;
        Rollback();
        Begin();
        open_ = true;
    }
    void Commit() {
        open_ = false;
        if (lock_ == RowLock::Sqlite) {
            cn_.Execute("COMMIT");
        } else {
            cn_.CommitTrans();
        }
    }

  private:
    void Begin() {
        if (lock_ == RowLock::Sqlite) {
            cn_.Execute("BEGIN IMMEDIATE");
        } else {
            cn_.BeginTrans();
        }
    }
    void Rollback() {
        if (lock_ == RowLock::Sqlite) {
            cn_.Execute("ROLLBACK");
        } else {
            cn_.RollbackTrans();
        }
    }

    Connection& cn_;
    RowLock lock_;
    bool open_ = false;
};

}  // namespace

std::string NoText(const std::string& noBy, long number) {
    char digits[32];
    if (number <= 999) {
        std::snprintf(digits, sizeof digits, "-%03ld", number);
    } else {
        std::snprintf(digits, sizeof digits, "%04ld", number);
    }
    return noBy + digits;
}

bool getNextNo(Connection& cn, const Clock& clock, const std::string& noType,
               const std::string& noCode, const std::string& noBy, long& number,
               std::string* noText) {
    bool result = false;
    TrapErrors("getNextNo", ErrorReport::Box, [&] {
        const RowLock lock = RowLockOf(cn);
        const std::string where = " Where NoCode = " + SQLQuote(noCode) +
                                  "   And NoBy = " + SQLQuote(noBy) +
                                  "   And NoType = " + SQLQuote(noType);
        const std::string select =
            "Select * From xxNO" +
            std::string(lock == RowLock::SqlServer ? " WITH (UPDLOCK, HOLDLOCK)" : "") + where +
            (lock == RowLock::Postgres ? " FOR UPDATE" : "");

        NumberTransaction tx(cn, lock);
        auto rs = cn.Execute(select);
        if (rs->Eof() && lock == RowLock::Postgres) {
            // No row to lock yet: two first calls would both add the series. A new transaction
            // takes the table for itself (row locks of others are waited for, new ones wait)
            // and looks again, so one caller adds the series and the other then reads the row
            // it added. Holding nothing while it waits, it cannot deadlock with a caller that
            // holds a row and waits to update it.
            rs.reset();
            tx.Restart();
            cn.Execute("LOCK TABLE xxNO IN EXCLUSIVE MODE");
            rs = cn.Execute(select);
        }
        const DbDateTime now = ToDbDateTime(clock.Now());
        long handedOut = 1;
        if (!rs->Eof()) {
            const int field = rs->RequiredFieldIndex("NoNext");
            if (rs->IsNull(field)) throw RunError(94, "Invalid use of Null");
            handedOut = static_cast<long>(LeadingNumber(rs->Text(field)));
            rs.reset();
            cn.Execute("UPDATE xxNO SET NoNext = ?, UpdDate = ?" + where,
                       {static_cast<long long>(handedOut) + 1, now});
        } else {
            rs.reset();
            cn.Execute(
                "INSERT INTO xxNO (NoType, NoCode, NoBy, NoNext, FileDate, UpdDate) "
                "VALUES (" +
                    SQLQuote(noType) + ", " + SQLQuote(noCode) + ", " + SQLQuote(noBy) +
                    ", ?, ?, ?)",
                {2LL, now, now});
        }
        tx.Commit();
        number = handedOut;
        if (noText) *noText = NoText(noBy, handedOut);
        result = true;
    });
    return result;
}

bool getNextNo(const Clock& clock, const std::string& noType, const std::string& noCode,
               const std::string& noBy, long& number, std::string* noText) {
    bool result = false;
    TrapErrors("getNextNo", ErrorReport::Box, [&] {
        Connection& cn = GlobalConnection();
        result = getNextNo(cn, clock, noType, noCode, noBy, number, noText);
    });
    return result;
}

namespace {
// The whole number a driver's text holds ("18", "18.0000", " 3000000001"); 0 when it is none or
// does not fit in 64 bits. Read exactly: a double would round numbers past 2^53.
std::int64_t WholeNumberOf(const std::string& text) {
    const std::string trimmed = TrimText(text);
    std::int64_t value = 0;
    const char* end = trimmed.data() + trimmed.size();
    const auto [stop, error] = std::from_chars(trimmed.data(), end, value);
    if (error != std::errc() || stop == trimmed.data()) return 0;
    // A fraction of zeros only (a numeric column's text); anything else is no whole number.
    if (stop != end &&
        (*stop != '.' || std::any_of(stop + 1, end, [](char c) { return c != '0'; })))
        return 0;
    return value;
}
}  // namespace

std::int64_t GetNextRNo(const std::string& table) {
    std::int64_t result = 0;
    // A failure gives 0 and leaves no trace: 0 is how the caller learns there is no number.
    IgnoreErrors([&] {
        CheckIdentifier(table, "table");
        auto rs = GlobalConnection().Execute("Select Max(RNo) + 1 NewRNo From " + table);
        if (rs->Eof() || rs->IsNull(0)) return;
        result = WholeNumberOf(rs->Text(0));
    });
    return result;
}

}  // namespace vorlund
