// Reading and deleting rows by a key or by record number, and the advisory edit lock of a row,
// on the global connection gCNT unless a connection is passed.
//
// The statements are written as fixed SQL text around the table and column names; those names
// must be plain identifiers (letters, digits and "_", not starting with a digit, optionally
// qualified with "." as schema.table), anything else is refused with run-time error 5. Key
// values and record numbers never become SQL text: they are bound to "?" markers, so a value
// holding a quote is simply a value. Conditions (getRec, DelTable) are SQL the calling program
// writes; values inside them belong in `params`, with a "?" for each.
//
// Tables carry the record-number column RNo and, for locking, EditInfo (who edits the row,
// empty when free) and EditTime (stamped with gDBNow).
//
// Every routine traps its errors: ErrLog with its own name as label, and false.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/connection.h"

namespace vorlund {

class UiHost;

// The key of a row: columns and the values they must equal, all joined by AND.
using KeyCondition = std::vector<std::pair<std::string, DbValue>>;

// True for "name" or "schema.name" (up to three parts) made of ASCII letters, digits and "_",
// each part starting with a letter or "_".
bool IsPlainIdentifier(const std::string& name);
// Throws RunError 5 (invalid argument) naming `what` unless `name` is a plain identifier.
void CheckIdentifier(const std::string& name, const char* what);

// SELECT * from table WHERE column = value, the value bound with its own type (a number for a
// numeric column, a text for a text column). True when a row came back; `rs` holds the rows.
bool QryByKey(const std::string& table, const std::string& column, const DbValue& value,
              std::unique_ptr<Recordset>& rs);
// As QryByKey for a text value, compared as a text literal would be (blanks at both ends
// trimmed). Without `rs` only the test for a row is made.
bool QryByKeyText(const std::string& table, const std::string& column, const std::string& value,
                  std::unique_ptr<Recordset>* rs = nullptr);
// Select * From table Where condition (the caller's SQL, with `params` for its markers).
bool getRec(const std::string& table, const std::string& condition, std::unique_ptr<Recordset>& rs,
            const std::vector<DbValue>& params = {});
// Select * From table Where RNo = number.
bool getRecByRNo(const std::string& table, long long rno, std::unique_ptr<Recordset>& rs);

// DELETE From table WHERE column = value (blanks at both ends trimmed). True when it ran.
bool DelByKey(const std::string& table, const std::string& column, const std::string& value);
// As DelByKey, the value taken as it is, on `cn` (nullptr: gCNT).
bool DelByPKey(const std::string& table, const std::string& column, const std::string& value,
               Connection* cn = nullptr);
// DELETE FROM table WHERE RNo = number. A number below 1 deletes nothing. True when exactly
// one row went.
bool DelByRNo(const std::string& table, long long rno);
// DELETE From table [WHERE condition] on `cn` (nullptr: gCNT); an empty condition empties the
// table. True when it ran.
bool DelTable(const std::string& table, const std::string& condition, Connection* cn = nullptr,
              const std::vector<DbValue>& params = {});

// Takes the edit lock of row `rno` for this workstation (gComputerName). A missing row shows
// the message "ErrorRNo" and answers false; a row another holder has locked asks `ui` whether
// to take it over (No: false). True when the lock is now this workstation's.
bool TXChkLock(UiHost& ui, const std::string& table, long long rno);
// Frees row `rno` (EditInfo emptied, EditTime stamped). True when the statement ran.
bool TXUnLock(const std::string& table, long long rno);
// As TXChkLock for the row of `key`, held under the user ID (gUserID); a missing row shows
// "ErrorKey". An empty key is an invalid argument.
bool TXChkLockByKey(UiHost& ui, const std::string& table, const KeyCondition& key);
// As TXUnLock for the row of `key`.
bool TXUnLockByKEY(const std::string& table, const KeyCondition& key);

}  // namespace vorlund
