// One field's value in the current row of a result, as the result sets of the data layer hold
// it (the ODBC Recordset and the PostgreSQL COPY rows alike), and the readings every result set
// offers of it: its plain text form, its number, its date.
#pragma once

#include <optional>
#include <string>

namespace vorlund {

// The published data type numbers of ADO that the layer reports for result-set fields.
namespace adotype {
inline constexpr int kEmpty = 0, kSmallInt = 2, kInteger = 3, kSingle = 4, kDouble = 5,
                     kCurrency = 6, kDate = 7, kBSTR = 8, kBoolean = 11, kDecimal = 14,
                     kTinyInt = 16, kUnsignedTinyInt = 17, kUnsignedSmallInt = 18,
                     kUnsignedInt = 19, kBigInt = 20, kUnsignedBigInt = 21, kGUID = 72,
                     kBinary = 128, kChar = 129, kWChar = 130, kNumeric = 131, kDBDate = 133,
                     kDBTime = 134, kDBTimeStamp = 135, kVarChar = 200, kLongVarChar = 201,
                     kVarWChar = 202, kLongVarWChar = 203, kVarBinary = 204, kLongVarBinary = 205;
}  // namespace adotype

// A date-time value of a result-set field. A time-only value carries 1899-12-30.
struct DbDateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
};

// "YYYY/MM/DD hh:mm:ss".
std::string FormatDbDateTime(const DbDateTime& value);

// How a field's values are held: numbers of integer and floating columns as numbers (read from
// the driver in binary, so neither a currency sign nor the process locale can spoil them), date
// and time columns as dates, binary data as bytes, everything else (exact decimals included) as
// text.
enum class ValueKind { Text, Integer, Unsigned, Double, Date, Binary };

// Numbers and dates are kept as they arrived; a number's or a date's text is made only when
// someone asks for it. Buffers are kept from row to row, so reading a row allocates nothing
// once the longest value has been seen.
struct FieldValue {
    bool null = true;
    long long integer = 0;
    unsigned long long unsignedInteger = 0;
    double real = 0;
    DbDateTime date;
    mutable bool textReady = false;
    mutable std::string text;
};

// The plain text form (see Recordset::Text) of a value of the given kind and ADO type; empty
// for NULL.
const std::string& ValueText(const FieldValue& value, ValueKind kind, int adoType);
// The date-time of a Date value; nullopt for NULL and other kinds.
std::optional<DbDateTime> ValueDate(const FieldValue& value, ValueKind kind);
// The number of a value (0 for NULL); a text value gives its leading number.
long long ValueInteger(const FieldValue& value, ValueKind kind);
unsigned long long ValueUnsigned(const FieldValue& value, ValueKind kind);
double ValueDouble(const FieldValue& value, ValueKind kind, int adoType);

// "YYYY/MM/DD" and "hh:mm:ss" of a date-time, appended.
void AppendDbDate(std::string& out, const DbDateTime& d);
void AppendDbTime(std::string& out, const DbDateTime& d);

}  // namespace vorlund
