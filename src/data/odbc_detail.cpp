#include "data/odbc_detail.h"

#include "util/json_text.h"

namespace vorlund::odbc {

// ---- UTF-8 ↔ UTF-16 (SQLWCHAR is 16 bits with unixODBC) --------------------------------

std::basic_string<SQLWCHAR> ToWide(const std::string& utf8) {
    std::basic_string<SQLWCHAR> out;
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < utf8.size()) {
            cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < utf8.size()) {
            cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < utf8.size()) {
            cp = ((c & 0x07) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) |
                 (utf8[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<SQLWCHAR>(0xD800 + (cp >> 10));
            out += static_cast<SQLWCHAR>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<SQLWCHAR>(cp);
        }
    }
    return out;
}

std::string FromWide(const SQLWCHAR* w, size_t n) {
    std::string out;
    AppendFromWide(out, w, n);
    return out;
}

void AppendFromWide(std::string& out, const SQLWCHAR* w, size_t n) {
    // ASCII runs, the usual case, go over in one piece.
    size_t i = 0;
    while (i < n) {
        size_t run = i;
        while (run < n && w[run] < 0x80) ++run;
        if (run > i) {
            const size_t at = out.size();
            out.resize(at + (run - i));
            for (size_t k = i; k < run; ++k) out[at + (k - i)] = static_cast<char>(w[k]);
            i = run;
            if (i == n) break;
        }
        char32_t cp = w[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        }
        ++i;
        AppendUtf8(out, cp);
    }
}

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

std::vector<DbError> ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<DbError> errors;
    if (!handle) return errors;
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR msg[2048] = {};
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRecW(type, handle, rec, state, &native, msg,
                                      static_cast<SQLSMALLINT>(sizeof msg / sizeof msg[0]), &len);
        if (!Ok(rc)) break;
        DbError e;
        e.sqlState = FromWide(state, 5);
        e.nativeError = native;
        e.number = native != 0 ? native : kErrProviderFailure;
        size_t n = std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(len, 0)),
                                    sizeof msg / sizeof msg[0] - 1);
        e.description = FromWide(msg, n);
        e.source = "ODBC";
        errors.push_back(e);
    }
    return errors;
}

int AdoTypeOf(SQLSMALLINT sqlType, bool isUnsigned) {
    using namespace adotype;
    switch (sqlType) {
        case SQL_CHAR:
            return kChar;
        case SQL_VARCHAR:
            return kVarChar;
        case SQL_LONGVARCHAR:
            return kLongVarChar;
        case SQL_WCHAR:
            return kWChar;
        case SQL_WVARCHAR:
            return kVarWChar;
        case SQL_WLONGVARCHAR:
            return kLongVarWChar;
        case SQL_SMALLINT:
            return isUnsigned ? kUnsignedSmallInt : kSmallInt;
        case SQL_INTEGER:
            return isUnsigned ? kUnsignedInt : kInteger;
        case SQL_TINYINT:
            return isUnsigned ? kUnsignedTinyInt : kTinyInt;
        case SQL_BIGINT:
            return isUnsigned ? kUnsignedBigInt : kBigInt;
        case SQL_REAL:
            return kSingle;
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return kDouble;
        case SQL_DECIMAL:
            return kDecimal;
        case SQL_NUMERIC:
            return kNumeric;
        case SQL_BIT:
            return kBoolean;
        case SQL_TYPE_DATE:
        case SQL_DATE:
            return kDBDate;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            return kDBTime;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            return kDBTimeStamp;
        case SQL_GUID:
            return kGUID;
        case SQL_BINARY:
            return kBinary;
        case SQL_VARBINARY:
            return kVarBinary;
        case SQL_LONGVARBINARY:
            return kLongVarBinary;
        default:
            return kVarWChar;  // unknown types are read as text
    }
}

}  // namespace vorlund::odbc
