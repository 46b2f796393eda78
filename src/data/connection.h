// The connection facility of the data layer, over ODBC (unixODBC): a connection with its
// connection string, provider name, the two time-outs, the named properties, forward-only
// result sets and an error collection.
//
// Connection strings come in two shapes. ODBC strings ("DRIVER={PostgreSQL Unicode};...",
// "DSN=...") go to the driver manager as they are, and the provider is "MSDASQL.1", the ODBC
// bridge. Strings with a "Provider=" part name an OLE DB provider; it is kept as the provider
// name (the database kind is derived from it) and the string is translated to the ODBC driver
// that stands in for that provider here:
//
//   SQLOLEDB*               → driver "FreeTDS" (SERVER, PORT, DATABASE, UID, PWD);
//                             "(local)", "." and "localhost" mean 127.0.0.1, "host,port" a port;
//                             a "Driver" part names another driver (name or library path);
//                             values braced the way FreeTDS reads them (no "}}" doubling)
//   Microsoft.Jet.OLEDB.*   → driver "MDBTools" (DBQ = Data Source; read-only), or driver
//                             "SQLite3" (Database = Data Source) when the file is an SQLite
//                             database: small local databases of the library (the message
//                             database) may be kept in either form
//   MSDASQL*                → the rest of the string ("Data Source" → DSN, "User ID" → UID,
//                             "Password" → PWD, "Initial Catalog" → DATABASE)
//   anything else           → error 3706, provider not found
//
// Values are read without their braces or quotes and written again through
// QuoteConnectionValue, so a value holding ";" stays one value on the way to the driver.
// Driver names are resolved by unixODBC's odbcinst.ini ($ODBCSYSINI moves it).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "data/connection_string.h"
#include "data/field_value.h"
#include "platform/odbc_types.h"
#include "platform/platform.h"

namespace vorlund {

// True when the file at `path` begins with the SQLite database header.
bool IsSqliteFile(const std::string& path);

// Error number of a provider that does not exist here.
inline constexpr int kErrProviderNotFound = 3706;
// Error number when no better one is known (E_FAIL, as the classic layer reports it).
inline constexpr int kErrProviderFailure = -2147467259;

// One entry of a connection's error collection.
struct DbError {
    long number = 0;  // the native error when the driver gives one, else kErrProviderFailure
    std::string description;
    std::string source;
    std::string sqlState;
    long nativeError = 0;
};

// A value for a "?" marker of a statement: NULL, a whole number, a number, a text or a
// date-time. It reaches the driver as a bound parameter of its own type, never as SQL text.
using DbValue = std::variant<std::monostate, long long, double, std::string, DbDateTime>;

// A forward-only result set. It reads from the connection that made it, which must outlive it.
// The current row's values are read when the set arrives at the row.
//
// Rows come from the driver in blocks (column-wise bound arrays, a few hundred rows chosen by a
// memory budget), so a long export is not one fetch and one read per field per row. A value
// longer than its bound buffer is read again whole from its row (SQLSetPos + SQLGetData), so
// the block path needs a driver that allows reading from any row of a block; without that the
// set falls back to fetching one row at a time and reading each field in pieces.
//
// Every call into the driver runs with "." as the decimal point (platform::PlainNumberLocale),
// so number text is the same under any process locale.
class Recordset {
  public:
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    bool Eof() const { return eof_; }
    // Moves to the next row. Throws RunError.
    void MoveNext();

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    const std::string& FieldName(int i) const { return fields_.at(i).name; }
    // The ADO type code. A PostgreSQL boolean, which its driver describes as text, is Boolean.
    int FieldType(int i) const { return fields_.at(i).adoType; }
    ValueKind Kind(int i) const { return fields_.at(i).kind; }
    bool IsNull(int i) const;
    // The value in its plain text form: text as it is (UTF-8), integers in full, floating
    // numbers with at most 15 significant digits ("." as decimal point, "E+16" exponents),
    // exact decimals as the driver writes them ("." as decimal point), dates "YYYY/MM/DD",
    // times "hh:mm:ss", date-times "YYYY/MM/DD hh:mm:ss", booleans "True"/"False", binary data
    // as hexadecimal digits. Empty for NULL. Throws when at the end.
    const std::string& Text(int i) const;
    std::optional<std::string> Value(int i) const;
    // The date-time of a date, time or date-time field; nullopt for NULL and other types.
    std::optional<DbDateTime> DateValue(int i) const;
    // The number of a field of kind Integer, Unsigned or Double (0 for NULL). Throws when at
    // the end.
    long long IntegerValue(int i) const;
    unsigned long long UnsignedValue(int i) const;
    double DoubleValue(int i) const;
    // Rows per fetch: the block size, or 1 when the set fetches row by row.
    unsigned long BlockRows() const { return columns_.empty() ? 1 : blockRows_; }

    // The index of the field named `name` (letters compared without regard to case, as the
    // servers fold unquoted names); -1 when there is none.
    int FieldIndex(const std::string& name) const;
    // The same for a field the caller cannot do without: throws RunError 3265 ("Item cannot
    // be found: " + name) when there is none.
    int RequiredFieldIndex(const std::string& name) const;

  private:
    friend class Connection;
    friend class Command;
    struct FieldInfo {
        std::string name;
        int adoType = 0;
        ValueKind kind = ValueKind::Text;
        SQLSMALLINT sqlType = 0;
        SQLULEN columnSize = 0;  // as the driver describes it; 0 when unknown
        SQLLEN displaySize = 0;  // characters a value needs as text; 0 when unknown
    };
    using Cell = FieldValue;
    // One column's slice of a block: the values of every row of the block side by side.
    struct BoundColumn {
        SQLSMALLINT cType = 0;
        size_t width = 0;  // bytes per row
        std::unique_ptr<unsigned char[]> data;
        std::vector<SQLLEN> indicators;  // one per row
    };
    // `ownsStatement` false: the statement belongs to a Command, which runs it again later; the
    // set then only closes its cursor when it goes.
    Recordset(SQLHSTMT stmt, bool blockFetch, bool ownsStatement = true);
    bool BindBlock();
    void FetchRow();
    void FetchBlock();
    void ReadColumn(int i);
    bool ReadNumberColumn(int i);
    void ReadBoundColumn(int i);
    // Throws the statement's first diagnostic (or `what`); atEnd leaves the set at its end.
    [[noreturn]] void ThrowFetchError(const std::string& what, bool atEnd = true);
    const Cell& CurrentCell(int i) const;
    void StoreText(int i, const void* wide, size_t chars);
    void StoreBinary(int i, const unsigned char* bytes, size_t n);
    void StoreTime(int i, const void* timeStruct);
    void StoreTimestamp(int i, const void* timestampStruct);
    void StoreNumber(int i, const void* number);

    SQLHSTMT stmt_ = nullptr;
    bool ownsStatement_ = true;
    std::unique_ptr<platform::PlainNumberLocale> plainNumbers_;
    std::vector<FieldInfo> fields_;
    std::vector<Cell> cells_;
    bool eof_ = true;

    // Block fetching; empty columns_ means one row per fetch.
    std::vector<BoundColumn> columns_;
    std::vector<SQLUSMALLINT> rowStatus_;  // one per row
    SQLULEN rowsFetched_ = 0;              // rows of the current block
    SQLULEN row_ = 0;                      // the current row within the block
    SQLULEN blockRows_ = 0;
};

class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The connection string as set (the driver manager's completed string is not kept).
    std::string ConnectionString;
    // Seconds; 0 = no limit.
    int ConnectionTimeout = 15;
    int CommandTimeout = 30;
    // Result sets fetch their rows in blocks when the driver allows it; false fetches them one
    // row at a time (each field read on its own), as a driver that cannot do better would.
    bool FetchInBlocks = true;

    // The provider: set explicitly (SetProvider) or taken from the string's "Provider=" part,
    // else "MSDASQL.1".
    std::string Provider() const;
    void SetProvider(const std::string& provider) { provider_ = provider; }

    // Named properties ("Data Source", "Initial Catalog", "User ID", "Password"; names match
    // without regard to case). They are added to the string's parts when the connection opens.
    void SetProperty(const std::string& name, const std::string& value);
    std::string Property(const std::string& name) const;

    // The ODBC connection string that Open would hand to the driver manager (an Access file
    // by its path; Open names it to the driver by the name of the file it holds open). Throws
    // RunError for an unknown provider.
    std::string OdbcConnectionString() const;

    // Opens the connection; on failure fills Errors() and throws RunError (first error's number
    // and the descriptions). Opening an open connection is an error.
    void Open();
    void Open(const std::string& connectionString);
    bool IsOpen() const { return dbc_ != nullptr && open_; }
    void Close();

    // Runs one statement; the result set is forward-only (empty and at its end for statements
    // that return no rows). `params` are the values of the statement's "?" markers, in order
    // (the statement is then prepared and the values bound). `recordsAffected`, when given,
    // receives the rows an INSERT, UPDATE or DELETE changed (-1 when the driver cannot say).
    // Throws RunError, filling Errors().
    std::unique_ptr<Recordset> Execute(const std::string& sql,
                                       const std::vector<DbValue>& params = {},
                                       long* recordsAffected = nullptr);
    // Runs a statement that returns no rows and answers the rows it changed (-1 when the
    // driver cannot say). Throws RunError, filling Errors().
    long ExecuteCount(const std::string& sql, const std::vector<DbValue>& params = {});
    // The driver's table list (SQLTables, every table type, system tables included) as a
    // forward-only result set with the columns TABLE_CAT, TABLE_SCHEM, TABLE_NAME, TABLE_TYPE
    // and REMARKS. Throws RunError, filling Errors().
    std::unique_ptr<Recordset> OpenSchemaTables();
    // Runs a statement whose rows are of no interest and reads every result it produces. A
    // server may report a failure only with a later result (the messages of a SQL Server
    // BACKUP come that way through FreeTDS), which Execute, stopping at the first result,
    // would never see. Errors() then holds every message, informational ones (SQLSTATE class
    // "01") included. Throws RunError when a call failed or a message is an error: the first
    // error's native number and the texts of the errors.
    void ExecuteNoRecords(const std::string& sql);

    const std::vector<DbError>& Errors() const { return errors_; }

    // Transactions: BeginTrans switches automatic commit off until CommitTrans or
    // RollbackTrans ends the transaction. Closing the connection in a transaction rolls it
    // back. Throws RunError.
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return inTransaction_; }

    // The server product the driver reports ("PostgreSQL", "SQLite", "Microsoft SQL Server",
    // ...); empty when it does not say. Throws RunError (3704) when the connection is closed.
    std::string DbmsName();

  private:
    friend class Command;
    void EndTransaction(bool commit);
    // Runs or prepares statement text on a statement handle (SQLRETURN).
    short ExecDirect(void* stmt, const std::string& sql);
    short Prepare(void* stmt, const std::string& sql);
    // A new statement handle on the open connection (errors cleared first). Throws RunError
    // (3704 when the connection is closed).
    SQLHSTMT NewStatement();
    void CollectErrors(SQLSMALLINT handleType, SQLHANDLE handle);
    // Whether the driver lets a value be read from any row of a fetched block (see Recordset).
    bool DriverReadsFromBlocks();
    [[noreturn]] void ThrowErrors(const std::string& what);
    // Adds one error of the provider's own (number and text) and throws it as RunError.
    [[noreturn]] void Fail(long number, const std::string& text);

    // An Access file held open while the connection reads it (see Open), and the name it is
    // given to the driver under while the connection string is built.
    platform::HeldFile HoldAccessFile() const;
    platform::HeldFile accessFile_;
    std::string accessFileName_;

    std::string provider_;
    std::vector<std::pair<std::string, std::string>> properties_;
    std::vector<DbError> errors_;
    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    bool open_ = false;
    bool inTransaction_ = false;
    bool narrowUtf8_ = false;   // statement text goes to the driver's narrow calls as UTF-8
    unsigned long opened_ = 0;  // counts opens, so that a command sees a reopened connection
    std::optional<bool> readsFromBlocks_;
};

// A statement prepared once on a connection and run again with new values for its "?"
// markers. The result set of a run stays with the command and is replaced by the next run.
// The connection must outlive the command.
class Command {
  public:
    // Prepares `sql`; `timeoutSeconds` 0 = no limit. Throws RunError, filling the
    // connection's Errors().
    Command(Connection& cn, const std::string& sql, int timeoutSeconds = 0);
    ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const std::string& Text() const { return sql_; }
    // Runs the statement with `params` bound to its markers, in order. Throws RunError.
    Recordset& Execute(const std::vector<DbValue>& params);

  private:
    bool StatementLive() const;
    void DropResult();

    Connection& cn_;
    std::string sql_;
    void* stmt_ = nullptr;
    unsigned long opened_ = 0;  // the connection's open count when the statement was made
    std::unique_ptr<Recordset> rs_;
};

}  // namespace vorlund
