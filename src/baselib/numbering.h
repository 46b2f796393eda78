// Running document numbers per number series (table xxNO) and the next record number of a
// table.
//
// xxNO: NoType, NoCode, NoBy (the series key, text), NoNext (the next number, integer),
// FileDate and UpdDate (local clock).
#pragma once

#include <cstdint>
#include <string>

#include "util/clock.h"

namespace vorlund {

class Connection;

// The number text: `noBy` followed by the number as "-000" up to 999 and "0000" from 1000 on
// ("A" and 5 give "A-005", 1000 gives "A1000").
std::string NoText(const std::string& noBy, long number);

// Hands out the next number of the series (NoType, NoCode, NoBy) on gCNT: a new series starts
// at 1. The series row stays locked from reading to its update, in one transaction (SELECT ...
// FOR UPDATE on PostgreSQL, a write transaction from the start on SQLite, update and range
// locks on SQL Server), so two connections never get the same number; on PostgreSQL a series
// that does not exist yet is added under an exclusive lock of the table, so that two first
// calls do not both add it. `noText`, when given,
// receives NoText(NoBy, number). Errors: ErrLog "getNextNo", false (`number` is then not to
// be used; the transaction is rolled back).
bool getNextNo(const Clock& clock, const std::string& noType, const std::string& noCode,
               const std::string& noBy, long& number, std::string* noText = nullptr);
// The same on `cn`.
bool getNextNo(Connection& cn, const Clock& clock, const std::string& noType,
               const std::string& noCode, const std::string& noBy, long& number,
               std::string* noText = nullptr);

// The highest RNo of `table` plus one on gCNT, as a 64-bit number; 0 for an empty table, on any
// failure (which is not logged) and for a number that does not fit in 64 bits. Takes no lock:
// two callers can get the same number.
std::int64_t GetNextRNo(const std::string& table);

}  // namespace vorlund
