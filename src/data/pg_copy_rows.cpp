#include "data/pg_copy_rows.h"

#if VORLUND_WITH_LIBPQ
#include <libpq-fe.h>
#endif

#include <cctype>
#include <charconv>

#include "data/connection_string.h"
#include "util/clock.h"
#include "util/path_helpers.h"
#include "util/run_error.h"

namespace vorlund {

namespace {

using Reading = PgCopyRows::Reading;

// What the PostgreSQL ODBC driver (Unicode, its default options) reports for a column type,
// and how its value is read. Types not listed keep the ODBC road.
struct KnownType {
    unsigned oid;
    int adoType;
    ValueKind kind;
    Reading reading;
};

constexpr KnownType kKnownTypes[] = {
    {16, adotype::kBoolean, ValueKind::Text, Reading::Boolean},           // bool
    {17, adotype::kLongVarBinary, ValueKind::Binary, Reading::Bytes},     // bytea
    {18, adotype::kWChar, ValueKind::Text, Reading::Text},                // "char"
    {19, adotype::kVarWChar, ValueKind::Text, Reading::Text},             // name
    {20, adotype::kBigInt, ValueKind::Integer, Reading::Integer},         // int8
    {21, adotype::kSmallInt, ValueKind::Integer, Reading::Integer},       // int2
    {23, adotype::kInteger, ValueKind::Integer, Reading::Integer},        // int4
    {25, adotype::kLongVarWChar, ValueKind::Text, Reading::Text},         // text
    {26, adotype::kUnsignedInt, ValueKind::Unsigned, Reading::Unsigned},  // oid
    {28, adotype::kUnsignedInt, ValueKind::Unsigned, Reading::Unsigned},  // xid
    {114, adotype::kVarWChar, ValueKind::Text, Reading::Text},            // json
    {142, adotype::kLongVarWChar, ValueKind::Text, Reading::Text},        // xml
    {650, adotype::kVarWChar, ValueKind::Text, Reading::Text},            // cidr
    {700, adotype::kSingle, ValueKind::Double, Reading::Double},          // float4
    {701, adotype::kDouble, ValueKind::Double, Reading::Double},          // float8
    {790, adotype::kDouble, ValueKind::Double, Reading::Money},           // money
    {869, adotype::kVarWChar, ValueKind::Text, Reading::Text},            // inet
    {1042, adotype::kWChar, ValueKind::Text, Reading::Text},              // bpchar
    {1043, adotype::kVarWChar, ValueKind::Text, Reading::Text},           // varchar
    {1082, adotype::kDBDate, ValueKind::Date, Reading::Date},             // date
    {1083, adotype::kDBTime, ValueKind::Date, Reading::Time},             // time
    {1114, adotype::kDBTimeStamp, ValueKind::Date, Reading::Timestamp},   // timestamp
    {1184, adotype::kDBTimeStamp, ValueKind::Date, Reading::Timestamp},   // timestamptz
    {1186, adotype::kVarWChar, ValueKind::Text, Reading::Text},           // interval
    {1266, adotype::kVarWChar, ValueKind::Text, Reading::Text},           // timetz
    {1700, adotype::kNumeric, ValueKind::Text, Reading::Text},            // numeric
    {2950, adotype::kGUID, ValueKind::Text, Reading::UpperText},          // uuid
    {3802, adotype::kVarWChar, ValueKind::Text, Reading::Text},           // jsonb
};

// (Unused in a build without libpq.)
[[maybe_unused]] const KnownType* FindKnownType(unsigned oid) {
    for (const KnownType& t : kKnownTypes) {
        if (t.oid == oid) return &t;
    }
    return nullptr;
}

// COPY's text form: "\N" is NULL; a backslash escapes the next character, "\b", "\f", "\n",
// "\r", "\t" and "\v" stand for control characters, "\ooo" and "\xhh" for bytes.
void AppendUnescaped(std::string& out, std::string_view raw) {
    size_t i = 0;
    while (i < raw.size()) {
        const size_t slash = raw.find('\\', i);
        if (slash == std::string_view::npos) {
            out.append(raw.substr(i));
            return;
        }
        out.append(raw.substr(i, slash - i));
        i = slash + 1;
        if (i == raw.size()) return;
        const char c = raw[i++];
        auto isOctal = [](char d) { return d >= '0' && d <= '7'; };
        auto hexValue = [](char d) {
            return d >= '0' && d <= '9'   ? d - '0'
                   : d >= 'a' && d <= 'f' ? d - 'a' + 10
                   : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                          : -1;
        };
        switch (c) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            default:
                if (isOctal(c)) {
                    int v = c - '0';
                    for (int k = 0; k < 2 && i < raw.size() && isOctal(raw[i]); ++k)
                        v = v * 8 + (raw[i++] - '0');
                    out += static_cast<char>(v);
                } else if (c == 'x' && i < raw.size() && hexValue(raw[i]) >= 0) {
                    int v = hexValue(raw[i++]);
                    if (i < raw.size() && hexValue(raw[i]) >= 0) v = v * 16 + hexValue(raw[i++]);
                    out += static_cast<char>(v);
                } else {
                    out += c;
                }
                break;
        }
    }
}

// A bytea value's text ("\x00ff", or the older escaped form "\000\377") as the driver shows
// binary data: upper-case hexadecimal.
void AppendByteaHex(std::string& out, std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    if (text.substr(0, 2) == "\\x") {
        for (size_t i = 2; i < text.size(); ++i) {
            const char c = text[i];
            out += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        return;
    }
    auto putByte = [&](unsigned char b) { out += {hex[b >> 4], hex[b & 15]}; };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            putByte('\\');
            ++i;
        } else if (text[i] == '\\' && i + 3 < text.size()) {
            const int v = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            putByte(static_cast<unsigned char>(v));
            i += 3;
        } else {
            putByte(static_cast<unsigned char>(text[i]));
        }
    }
}

// sscanf's "%Nd": an optional sign and digits, at most `width` characters in all. False (and
// `pos` unchanged) when no digit is there.
bool ScanInt(std::string_view text, size_t& pos, size_t width, int& value) {
    size_t i = pos;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t end = std::min(text.size(), pos + width);
    int v = 0;
    const size_t firstDigit = i;
    while (i < end && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
    if (i == firstDigit) return false;
    value = negative ? -v : v;
    pos = i;
    return true;
}

// Reads "<int>sep<int>sep<int>" as sscanf does: fields are filled from the left until one does
// not match; the rest keep what they held. Returns the fields read.
int ScanTriple(std::string_view text, size_t& pos, char sep, size_t firstWidth, int& a, int& b,
               int& c) {
    int* fields[] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (pos >= text.size() || text[pos] != sep) return k;
            ++pos;
        }
        if (!ScanInt(text, pos, k == 0 ? firstWidth : 2, *fields[k])) return k;
    }
    return 3;
}

// A money text of the server ("$1,234.50", "-$1,234.50", "($1,234.50)") as the number the
// driver reads from it: every character but the digits, the point and the sign left out.
double MoneyValue(std::string_view text) {
    std::string plain;
    bool negative = false;
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == '.') {
            plain += c;
        } else if (c == '-' || c == '(') {
            negative = true;
        }
    }
    double v = 0;
    std::from_chars(plain.data(), plain.data() + plain.size(), v);
    return negative ? -v : v;
}

}  // namespace

std::optional<PgConnectParams> PgParamsOfOdbcString(const std::string& odbcString) {
    bool postgres = false;
    PgConnectParams params;
    std::string options;
    for (const auto& [key, value] : SplitConnectionString(odbcString)) {
        const std::string k = UpperText(key);
        if (k == "DSN" || k == "FILEDSN") return std::nullopt;
        if (k == "DRIVER") postgres = UpperText(value).find("POSTGRESQL") != std::string::npos;
        const char* libpqKey = (k == "SERVER" || k == "SERVERNAME") ? "host"
                               : k == "PORT"                        ? "port"
                               : k == "DATABASE"                    ? "dbname"
                               : (k == "UID" || k == "USERNAME")    ? "user"
                               : (k == "PWD" || k == "PASSWORD")    ? "password"
                               : k == "SSLMODE"                     ? "sslmode"
                                                                    : nullptr;
        if (libpqKey && !value.empty()) params.emplace_back(libpqKey, value);
        if (k == "PQOPT") options = value;
    }
    if (!postgres) return std::nullopt;
    if (!TrimText(options).empty()) {
#if VORLUND_WITH_LIBPQ
        char* error = nullptr;
        PQconninfoOption* parsed = PQconninfoParse(options.c_str(), &error);
        if (!parsed) {
            PQfreemem(error);
            return std::nullopt;
        }
        for (PQconninfoOption* o = parsed; o->keyword; ++o) {
            if (o->val) params.emplace_back(o->keyword, o->val);
        }
        PQconninfoFree(parsed);
#else
        return std::nullopt;  // options only libpq can read
#endif
    }
    return params;
}

PgParamArrays PgParamArraysOf(const PgConnectParams& params) {
    PgParamArrays arrays;
    for (const auto& [k, v] : params) {
        arrays.keys.push_back(k.c_str());
        arrays.values.push_back(v.c_str());
    }
    arrays.keys.push_back(nullptr);
    arrays.values.push_back(nullptr);
    return arrays;
}

std::unique_ptr<PgCopyRows> OpenCopyRowsLike(const Connection& cn, const std::string& sql) {
    if (!cn.IsOpen() || cn.InTransaction()) return nullptr;
    std::optional<PgConnectParams> params;
    try {
        params = PgParamsOfOdbcString(cn.OdbcConnectionString());
    } catch (const RunError&) {
        return nullptr;
    }
    if (!params) return nullptr;
    return PgCopyRows::Open(*params, sql, cn.ConnectionTimeout, cn.CommandTimeout);
}

#if VORLUND_WITH_LIBPQ
PgCopyRows::~PgCopyRows() {
    // A copy left half read ends with the connection; the server stops sending.
    if (conn_) PQfinish(conn_);
}

std::unique_ptr<PgCopyRows> PgCopyRows::Open(const PgConnectParams& params, const std::string& sql,
                                             int timeoutSeconds, int statementSeconds) {
    PgConnectParams all = params;
    if (timeoutSeconds > 0) all.emplace_back("connect_timeout", std::to_string(timeoutSeconds));
    all.emplace_back("client_encoding", "UTF8");
    all.emplace_back("fallback_application_name", "vorlund");
    const PgParamArrays arrays = PgParamArraysOf(all);
    std::unique_ptr<PgCopyRows> rows(
        new PgCopyRows(PQconnectdbParams(arrays.keys.data(), arrays.values.data(), 0)));
    PGconn* conn = rows->conn_;
    if (!conn || PQstatus(conn) != CONNECTION_OK) return nullptr;

    auto commandOk = [](PGresult* r, ExecStatusType wanted) {
        const bool ok = r && PQresultStatus(r) == wanted;
        PQclear(r);
        return ok;
    };
    // The session as the ODBC driver sets it up, so the server writes the same texts.
    const std::string setup =
        "SET DateStyle = 'ISO'; SET extra_float_digits = 2; "
        "SET statement_timeout = " +
        std::to_string(statementSeconds > 0 ? statementSeconds * 1000 : 0);
    if (!commandOk(PQexec(conn, setup.c_str()), PGRES_COMMAND_OK)) return nullptr;

    // The statement alone is described first: one query with known column types, or nothing.
    if (!commandOk(PQprepare(conn, "", sql.c_str(), 0, nullptr), PGRES_COMMAND_OK)) return nullptr;
    PGresult* described = PQdescribePrepared(conn, "");
    if (!described || PQresultStatus(described) != PGRES_COMMAND_OK || PQnfields(described) == 0) {
        PQclear(described);
        return nullptr;
    }
    for (int i = 0; i < PQnfields(described); ++i) {
        const KnownType* type = FindKnownType(PQftype(described, i));
        if (!type) {
            PQclear(described);
            return nullptr;
        }
        rows->fields_.push_back({PQfname(described, i), type->adoType, type->kind, type->reading});
    }
    PQclear(described);
    rows->cells_.resize(rows->fields_.size());

    // A trailing ";" would end the statement inside the parentheses, a trailing comment would
    // swallow them. The extended protocol runs one statement only.
    std::string query = sql;
    while (!query.empty() &&
           (query.back() == ';' || std::isspace(static_cast<unsigned char>(query.back())))) {
        query.pop_back();
    }
    const std::string copy = "COPY (" + query + "\n) TO STDOUT";
    if (!commandOk(PQexecParams(conn, copy.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0),
                   PGRES_COPY_OUT)) {
        return nullptr;
    }
    try {
        rows->eof_ = !rows->ReadRow();
    } catch (const RunError&) {
        return nullptr;
    }
    return rows;
}

void PgCopyRows::ThrowServerError(const std::string& message, const std::string& what) {
    eof_ = true;
    std::string text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    throw RunError(kErrProviderFailure, text.empty() ? what : text);
}

bool PgCopyRows::ReadRow() {
    if (copyDone_) return false;
    char* buffer = nullptr;
    const int n = PQgetCopyData(conn_, &buffer, 0);
    if (n == -1) {
        copyDone_ = true;
        PGresult* end = PQgetResult(conn_);
        const bool ok = end && PQresultStatus(end) == PGRES_COMMAND_OK;
        if (!ok) {
            const std::string message = end ? PQresultErrorMessage(end) : PQerrorMessage(conn_);
            PQclear(end);
            ThrowServerError(message, "COPY failed");
        }
        PQclear(end);
        while (PGresult* more = PQgetResult(conn_)) PQclear(more);
        return false;
    }
    if (n < 0 || !buffer) ThrowServerError(PQerrorMessage(conn_), "reading a row failed");
    struct Free {
        char* p;
        ~Free() { PQfreemem(p); }
    } release{buffer};
    std::string_view line(buffer, static_cast<size_t>(n));
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    size_t start = 0;
    for (int i = 0; i < FieldCount(); ++i) {
        const size_t tab = line.find('\t', start);
        const bool last = i + 1 == FieldCount();
        if ((tab == std::string_view::npos) != last) {
            ThrowServerError("", "a row of COPY has another number of fields");
        }
        const size_t end = last ? line.size() : tab;
        StoreField(i, line.substr(start, end - start));
        start = end + 1;
    }
    return true;
}
#else
// A build without libpq (VORLUND_WITH_LIBPQ off) has no COPY road: every export reads its rows
// through the ODBC connection, which gives the same bytes.
PgCopyRows::~PgCopyRows() = default;

std::unique_ptr<PgCopyRows> PgCopyRows::Open(const PgConnectParams&, const std::string&, int, int) {
    return nullptr;
}

void PgCopyRows::ThrowServerError(const std::string& message, const std::string& what) {
    eof_ = true;
    throw RunError(kErrProviderFailure, message.empty() ? what : message);
}

bool PgCopyRows::ReadRow() { return false; }
#endif

void PgCopyRows::StoreField(int i, std::string_view raw) {
    Cell& cell = cells_[i];
    if (raw == "\\N") {
        cell.null = true;
        return;
    }
    cell.null = false;
    const FieldInfo& f = fields_[i];
    std::string_view text = raw;
    if (raw.find('\\') != std::string_view::npos) {
        unescaped_.clear();
        AppendUnescaped(unescaped_, raw);
        text = unescaped_;
    }
    cell.textReady = false;
    switch (f.reading) {
        case Reading::Text:
            cell.text.assign(text);
            cell.textReady = true;
            return;
        case Reading::UpperText:
            cell.text = UpperText(std::string(text));
            cell.textReady = true;
            return;
        case Reading::Boolean:
            cell.text = text == "t" ? "True" : "False";
            cell.textReady = true;
            return;
        case Reading::Bytes:
            cell.text.clear();
            AppendByteaHex(cell.text, text);
            cell.textReady = true;
            return;
        case Reading::Integer:
            cell.integer = 0;
            std::from_chars(text.data(), text.data() + text.size(), cell.integer);
            return;
        case Reading::Unsigned:
            cell.unsignedInteger = 0;
            std::from_chars(text.data(), text.data() + text.size(), cell.unsignedInteger);
            return;
        case Reading::Double:
            cell.real = 0;
            std::from_chars(text.data(), text.data() + text.size(), cell.real);
            return;
        case Reading::Money:
            cell.real = MoneyValue(text);
            return;
        case Reading::Time: {
            // Hours, minutes and seconds; a fraction is dropped, as the driver's time holds none.
            cell.date = DbDateTime{};
            size_t pos = 0;
            ScanTriple(text, pos, ':', 2, cell.date.hour, cell.date.minute, cell.date.second);
            return;
        }
        case Reading::Date:
        case Reading::Timestamp:
            break;
    }
    // Dates and date-times as the driver reads them: "infinity" and "-infinity" of a date-time
    // become its last and first representable moments, "BC" a negative year of a date-time;
    // fields it cannot read (a year of five digits) keep today's date and midnight.
    if (!today_) {
        // The driver asks the machine, whatever clock the program is given.
        const LocalTime now = TheSystemClock().Now();
        today_ = DbDateTime{now.year, now.month, now.day, 0, 0, 0};
    }
    if (f.reading == Reading::Timestamp && text == "infinity") {
        cell.date = DbDateTime{9999, 12, 31, 23, 59, 59};
        return;
    }
    if (f.reading == Reading::Timestamp && text == "-infinity") {
        cell.date = DbDateTime{-9999, 1, 1, 0, 0, 0};
        return;
    }
    DbDateTime d = *today_;
    size_t pos = 0;
    if (f.reading == Reading::Date) {
        ScanTriple(text, pos, '-', 4, d.year, d.month, d.day);
        cell.date = d;
        return;
    }
    DbDateTime read = d;
    const bool dateRead = ScanTriple(text, pos, '-', 4, read.year, read.month, read.day) == 3 &&
                          pos < text.size() && text[pos] == ' ';
    if (dateRead) {
        ++pos;
        ScanTriple(text, pos, ':', 2, read.hour, read.minute, read.second);
        if (text.size() >= 3 && text.substr(text.size() - 3) == " BC") read.year = -read.year;
        d = read;
    }
    cell.date = d;
}

void PgCopyRows::MoveNext() {
    if (eof_)
        throw RunError(3021, "Either BOF or EOF is True, or the current record has been deleted.");
    eof_ = !ReadRow();
}

const PgCopyRows::Cell& PgCopyRows::CurrentCell(int i) const {
    if (eof_)
        throw RunError(3021, "Either BOF or EOF is True, or the current record has been deleted.");
    return cells_.at(i);
}

const std::string& PgCopyRows::Text(int i) const {
    return ValueText(CurrentCell(i), fields_[i].kind, fields_[i].adoType);
}

std::optional<DbDateTime> PgCopyRows::DateValue(int i) const {
    return ValueDate(CurrentCell(i), fields_[i].kind);
}

long long PgCopyRows::IntegerValue(int i) const {
    return ValueInteger(CurrentCell(i), fields_[i].kind);
}

unsigned long long PgCopyRows::UnsignedValue(int i) const {
    return ValueUnsigned(CurrentCell(i), fields_[i].kind);
}

double PgCopyRows::DoubleValue(int i) const {
    return ValueDouble(CurrentCell(i), fields_[i].kind, fields_[i].adoType);
}

}  // namespace vorlund
