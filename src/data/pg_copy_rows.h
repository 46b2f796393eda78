// Rows of a query read straight from a PostgreSQL server with libpq's COPY protocol, for the
// exports. A result that the PostgreSQL ODBC driver hands over row by row (through a cursor,
// the driver and the server taking turns) streams here in one piece, the server producing rows
// while the client writes them.
//
// The rows look exactly as the ODBC driver presents the same query through a Recordset: the
// same field names, ADO type codes and value kinds, and the same values (numbers parsed from
// the server's text as the driver parses them, dates and times in the driver's struct form, the
// driver's booleans, upper-case GUIDs and binary data in upper-case hexadecimal), so an export
// writes the same bytes through either road. Only column types whose description and
// conversion are known here take this road; a query with any other column type is left to the
// ODBC connection.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/connection.h"

// libpq's connection handle (libpq-fe.h).
typedef struct pg_conn PGconn;

namespace vorlund {

// libpq's connection keywords and their values, in order (a later one wins).
using PgConnectParams = std::vector<std::pair<std::string, std::string>>;

// The keyword and value arrays of libpq's "…Params" calls (each ended by a null entry),
// pointing into `params`, which must outlive them.
struct PgParamArrays {
    std::vector<const char*> keys, values;
};
PgParamArrays PgParamArraysOf(const PgConnectParams& params);

// The libpq connection behind an ODBC connection string for the PostgreSQL driver: its server,
// port, database, login, password and SSL mode, then the driver's "pqopt" libpq options.
// nullopt for another driver, a DSN (whose settings live in the driver manager's files) or a
// "pqopt" that libpq cannot read.
std::optional<PgConnectParams> PgParamsOfOdbcString(const std::string& odbcString);

class PgCopyRows {
  public:
    ~PgCopyRows();
    PgCopyRows(const PgCopyRows&) = delete;
    PgCopyRows& operator=(const PgCopyRows&) = delete;

    // Connects and starts `sql` as COPY (sql) TO STDOUT, with the session settings of the
    // ODBC driver (ISO dates, shortest exact floating text, UTF-8). `timeoutSeconds` limits
    // the connection attempt and `statementSeconds` the statement (0: no limit). nullptr,
    // with nothing read, when the rows cannot come this way: no connection, a statement that
    // is not one query, a column type not known here, or a failure before the first row. The
    // caller then runs the query through ODBC, which reports any error in its usual way.
    static std::unique_ptr<PgCopyRows> Open(const PgConnectParams& params, const std::string& sql,
                                            int timeoutSeconds, int statementSeconds);

    bool Eof() const { return eof_; }
    // Moves to the next row. Throws RunError (the server's message) when the server fails
    // during the rows.
    void MoveNext();

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const std::string& FieldName(int i) const { return fields_.at(i).name; }
    int FieldType(int i) const { return fields_.at(i).adoType; }
    ValueKind Kind(int i) const { return fields_.at(i).kind; }
    bool IsNull(int i) const { return cells_.at(i).null; }
    // As Recordset::Text.
    const std::string& Text(int i) const;
    std::optional<DbDateTime> DateValue(int i) const;
    long long IntegerValue(int i) const;
    unsigned long long UnsignedValue(int i) const;
    double DoubleValue(int i) const;

    // How a column's text from the server becomes its value.
    enum class Reading {
        Text,
        UpperText,
        Boolean,
        Integer,
        Unsigned,
        Double,
        Money,
        Date,
        Time,
        Timestamp,
        Bytes
    };

  private:
    struct FieldInfo {
        std::string name;
        int adoType = 0;
        ValueKind kind = ValueKind::Text;
        Reading reading = Reading::Text;
    };
    using Cell = FieldValue;

    explicit PgCopyRows(PGconn* conn) : conn_(conn) {}
    // Reads the next row into the cells; false at the end of the rows.
    bool ReadRow();
    void StoreField(int i, std::string_view raw);
    // Throws RunError with the server's message (or `what` when it gives none); the rows end.
    [[noreturn]] void ThrowServerError(const std::string& message, const std::string& what);
    const Cell& CurrentCell(int i) const;

    PGconn* conn_ = nullptr;
    std::vector<FieldInfo> fields_;
    std::vector<Cell> cells_;
    std::string unescaped_;
    // The local date that the driver puts in a date it cannot read.
    std::optional<DbDateTime> today_;
    bool eof_ = true;
    bool copyDone_ = false;
};

// The COPY rows of `sql` for an open ODBC connection to PostgreSQL: the same server, database,
// login and time limits. nullptr when the connection is of another kind or not open, when it is
// in a transaction (a connection of its own would not see the transaction's changes), or when
// PgCopyRows::Open gives none.
std::unique_ptr<PgCopyRows> OpenCopyRowsLike(const Connection& cn, const std::string& sql);

}  // namespace vorlund
