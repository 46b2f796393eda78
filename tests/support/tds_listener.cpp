/*
 * Implements a scripted TDS listener: each accepted connection runs Serve, which reads whole
 * messages (packets joined until the end-of-message flag) and answers PRELOGIN, LOGIN7 and
 * attention directly. SQL batches go to AnswerBatch once the connection has logged in. Replies are
 * built as token streams by Tokens and split back into packets by WriteMessage. The configuration
 * lists and the recorded batches, backups and login names share mutex_, since Serve runs on the
 * listener's thread while the test reads and configures from its own. UsePrivateFreeTdsConfig
 * writes a per-process freetds.conf and points FREETDSCONF at it.
 */
#include "support/tds_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "support/loopback.h"
#include "util/json_text.h"

namespace vorlund::test {
namespace {

// ---- Text: UTF-8 ↔ UTF-16LE, kept apart from the data layer's own conversion ---------------

std::string Utf16le(const std::string& utf8) {
    std::string out;
    auto unit = [&](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    // The lead byte gives the sequence length (1 to 4) and its payload bits; each continuation
    // byte adds six bits. Example: "é" is C3 A9; 0xC3 >> 5 is 6, so len is 2, cp starts at 0x03
    // and becomes (0x03 << 6) | 0x29 = 0xE9, written as E9 00.
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
        uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < len && i + k < utf8.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += len;
        // Code points beyond the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string Utf8(const std::string& utf16le) {
    std::string out;
    // Reads little-endian 16-bit units; a trailing odd byte is ignored. A high surrogate followed
    // by another unit is joined with it into one code point, and the extra step of 2 skips the low
    // half.
    for (size_t i = 0; i + 1 < utf16le.size(); i += 2) {
        uint32_t cp = static_cast<unsigned char>(utf16le[i]) |
                      (static_cast<unsigned char>(utf16le[i + 1]) << 8);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < utf16le.size()) {
            uint32_t lo = static_cast<unsigned char>(utf16le[i + 2]) |
                          (static_cast<unsigned char>(utf16le[i + 3]) << 8);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// ---- TDS packets -------------------------------------------------------------------------

// Packet types of the TDS protocol.
constexpr uint8_t kSqlBatch = 0x01, kReply = 0x04, kAttention = 0x06, kLogin7 = 0x10,
                  kPrelogin = 0x12;
// Each packet has an 8-byte header; at most 4096 bytes are sent per packet, so each carries at
// most 4088 bytes of payload.
constexpr size_t kHeaderSize = 8, kPacketSize = 4096;

bool ReadExactly(int fd, char* buf, size_t n) {
    while (n > 0) {
        // recv may return fewer bytes than asked, so the loop keeps reading; a closed connection
        // (0) or an error (negative) ends it with false.
        ssize_t got = ::recv(fd, buf, n, 0);
        if (got <= 0) return false;
        buf += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteExactly(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE in the test process; the
        // error shows as a failed send instead.
        ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

struct Message {
    uint8_t type = 0;
    std::string payload;
};

// One message: the payloads of its packets up to the one marked end-of-message.
std::optional<Message> ReadMessage(int fd) {
    Message m;
    for (;;) {
        char header[kHeaderSize];
        if (!ReadExactly(fd, header, kHeaderSize)) return std::nullopt;
        // The type is taken from each packet, so the message carries the last packet's type. The
        // length in bytes 2 and 3 is big-endian and counts the header too, so a value below 8
        // cannot be valid and ends the read.
        m.type = static_cast<uint8_t>(header[0]);
        size_t length =
            (static_cast<unsigned char>(header[2]) << 8) | static_cast<unsigned char>(header[3]);
        if (length < kHeaderSize) return std::nullopt;
        std::string body(length - kHeaderSize, '\0');
        if (!ReadExactly(fd, body.data(), body.size())) return std::nullopt;
        m.payload += body;
        // Bit 0x01 of the status byte marks the last packet of the message.
        if (header[1] & 0x01) return m;
    }
}

bool WriteMessage(int fd, uint8_t type, const std::string& payload) {
    std::string out;
    uint8_t packetId = 1;
    size_t at = 0;
    // A do-while so that an empty payload still goes out as one header-only packet marked last.
    // Example: a 5000-byte payload is sent as 4088 bytes in packet 1 (status 0) and 912 bytes in
    // packet 2 (status 1).
    do {
        size_t n = std::min(payload.size() - at, kPacketSize - kHeaderSize);
        bool last = at + n == payload.size();
        size_t length = n + kHeaderSize;
        out += static_cast<char>(type);
        out += static_cast<char>(last ? 0x01 : 0x00);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
        out += std::string("\x00\x33", 2);  // server process id
        out += static_cast<char>(packetId++);
        out += '\0';
        out += payload.substr(at, n);
        at += n;
    } while (at < payload.size());
    return WriteExactly(fd, out);
}

// ---- Tokens of a reply -------------------------------------------------------------------

constexpr uint8_t kTokenError = 0xAA, kTokenInfo = 0xAB, kTokenLoginAck = 0xAD,
                  kTokenEnvChange = 0xE3, kTokenDone = 0xFD;
// DONE status flags: 0 ends the reply, 0x01 says more results follow, 0x02 marks an error and 0x20
// acknowledges an attention.
constexpr uint16_t kDoneFinal = 0x00, kDoneMore = 0x01, kDoneError = 0x02, kDoneAttention = 0x20;
constexpr const char* kServerName = "FAKESQL";

// Accumulates reply tokens in order; Bytes() is the payload handed to WriteMessage.
// Length-prefixed tokens get a 16-bit little-endian body length from Token, while DONE is written
// with its fixed layout directly.
class Tokens {
  public:
    const std::string& Bytes() const { return out_; }

    void LoginAck() {
        std::string body;
        body += '\x01';                              // interface: T-SQL
        body += std::string("\x74\x00\x00\x04", 4);  // TDS 7.4
        body += BVarChar("Microsoft SQL Server");
        body += std::string("\x0F\x00\x07\xD0", 4);  // 15.0.2000
        Token(kTokenLoginAck, body);
    }
    void EnvChange(uint8_t type, const std::string& value, const std::string& old) {
        Token(kTokenEnvChange,
              std::string(1, static_cast<char>(type)) + BVarChar(value) + BVarChar(old));
    }
    void Collation() {
        // Latin1_General_CI_AS as a server announces it.
        std::string body = "\x07";
        body += '\x05';
        body += std::string("\x09\x04\xD0\x00\x34", 5);
        body += '\x00';
        Token(kTokenEnvChange, body);
    }
    void Info(int number, const std::string& text) { Msg(kTokenInfo, number, 0, text); }
    void Error(int number, int severity, const std::string& text) {
        Msg(kTokenError, number, severity, text);
    }
    void Done(uint16_t status) {
        out_ += static_cast<char>(kTokenDone);
        U16(out_, status);
        U16(out_, 0xC1);               // current command: SELECT, as servers report for a batch
        out_ += std::string(8, '\0');  // row count
    }

  private:
    static void U16(std::string& s, uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>((v >> 8) & 0xFF);
    }
    static void U32(std::string& s, uint32_t v) {
        U16(s, v & 0xFFFF);
        U16(s, v >> 16);
    }
    // A byte-length string: one byte counting UTF-16 units, then the units, so it holds at most
    // 255 units.
    static std::string BVarChar(const std::string& text) {
        std::string wide = Utf16le(text);
        return std::string(1, static_cast<char>(wide.size() / 2)) + wide;
    }
    // Like BVarChar but with a 16-bit unit count, as message text needs.
    static std::string UsVarChar(const std::string& text) {
        std::string wide = Utf16le(text), out;
        U16(out, static_cast<uint32_t>(wide.size() / 2));
        return out + wide;
    }
    void Token(uint8_t token, const std::string& body) {
        out_ += static_cast<char>(token);
        U16(out_, static_cast<uint32_t>(body.size()));
        out_ += body;
    }
    // Message body: number, state, severity, text, server name, procedure name and line, in that
    // order.
    void Msg(uint8_t token, int number, int severity, const std::string& text) {
        std::string body;
        U32(body, static_cast<uint32_t>(number));
        body += '\x01';  // state
        body += static_cast<char>(severity);
        body += UsVarChar(text);
        body += BVarChar(kServerName);
        body += BVarChar("");  // procedure
        U32(body, 1);          // line
        Token(token, body);
    }

    std::string out_;
};

// ---- PRELOGIN and LOGIN7 -----------------------------------------------------------------

std::string PreloginReply() {
    // Options: version, encryption (2 = not supported), instance (none), thread id (empty),
    // MARS (off); each a (token, offset, length) entry, the list ended by 0xFF.
    struct Option {
        uint8_t token;
        std::string data;
    };
    const Option options[] = {{0x00, std::string("\x0F\x00\x07\xD0\x00\x00", 6)},
                              {0x01, std::string("\x02", 1)},
                              {0x02, std::string("\x00", 1)},
                              {0x03, std::string()},
                              {0x04, std::string("\x00", 1)}};
    const size_t count = sizeof options / sizeof options[0];
    // The option table is five entries of 5 bytes plus the 0xFF terminator, so the data starts at
    // offset 26. The offsets come out as 26, 32, 33, 34 and 34 for data lengths 6, 1, 1, 0 and 1.
    size_t offset = count * 5 + 1;
    std::string head, data;
    for (const auto& o : options) {
        head += static_cast<char>(o.token);
        // Offsets and lengths in PRELOGIN are big-endian, unlike the little-endian fields
        // elsewhere in TDS.
        head += static_cast<char>(offset >> 8);
        head += static_cast<char>(offset & 0xFF);
        head += static_cast<char>(o.data.size() >> 8);
        head += static_cast<char>(o.data.size() & 0xFF);
        data += o.data;
        offset += o.data.size();
    }
    return head + '\xFF' + data;
}

uint16_t U16At(const std::string& s, size_t at) {
    // Out of range reads give 0, so a short LOGIN7 yields empty fields instead of reading past the
    // end.
    if (at + 2 > s.size()) return 0;
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                                 (static_cast<unsigned char>(s[at + 1]) << 8));
}

// A text field of LOGIN7: its offset and length in characters at `at` of the fixed part.
std::string LoginField(const std::string& login, size_t at) {
    size_t offset = U16At(login, at), chars = U16At(login, at + 2);
    // Lengths are in UTF-16 characters, hence the doubling; a field reaching past the message
    // gives an empty string.
    if (offset + chars * 2 > login.size()) return {};
    return login.substr(offset, chars * 2);
}

// LOGIN7 hides the password: each byte had its nibbles swapped and was XORed with 0xA5.
std::string Unscramble(std::string bytes) {
    for (char& c : bytes) {
        // Undoes the scrambling in reverse order: XOR with 0xA5 first, then swap the nibbles.
        // Example: 0x12 becomes 0xB7, then 0x7B.
        auto b = static_cast<unsigned char>(c) ^ 0xA5;
        c = static_cast<char>(((b << 4) | (b >> 4)) & 0xFF);
    }
    return bytes;
}

// ---- SQL text ----------------------------------------------------------------------------

// The statement text of a batch: after the ALL_HEADERS block that TDS 7.2 and later put first.
std::string BatchText(const std::string& payload) {
    // The ALL_HEADERS block starts with its own 32-bit little-endian total length. A value below 4
    // or beyond the payload is taken as no header block, so the whole payload is decoded as text.
    uint32_t headers = U16At(payload, 0) | (static_cast<uint32_t>(U16At(payload, 2)) << 16);
    if (headers < 4 || headers > payload.size()) headers = 0;
    return Utf8(payload.substr(headers));
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return Upper(text.substr(0, prefix.size())) == Upper(prefix);
}

// Reads a "[...]" identifier ("]]" is one "]") or a bare word at `at`; moves `at` past it.
std::string ReadIdentifier(const std::string& sql, size_t& at) {
    std::string out;
    // Example: "[a]]b] TO ..." gives "a]b" with at just past the closing bracket; a bare word
    // stops at the first whitespace.
    if (at < sql.size() && sql[at] == '[') {
        for (++at; at < sql.size(); ++at) {
            if (sql[at] == ']') {
                if (at + 1 < sql.size() && sql[at + 1] == ']') {
                    out += ']';
                    ++at;
                } else {
                    ++at;
                    break;
                }
            } else {
                out += sql[at];
            }
        }
        return out;
    }
    while (at < sql.size() && !std::isspace(static_cast<unsigned char>(sql[at]))) out += sql[at++];
    return out;
}

// The first N'...' literal from `at` on ("''" is one "'"); nullopt when there is none.
std::optional<std::string> ReadNLiteral(const std::string& sql, size_t at) {
    // Upper changes byte values only, never the length, so the index found in the upper-cased copy
    // is valid in sql. This lets "n'" match as well as "N'".
    size_t start = Upper(sql).find("N'", at);
    if (start == std::string::npos) return std::nullopt;
    std::string out;
    for (size_t i = start + 2; i < sql.size(); ++i) {
        if (sql[i] != '\'') {
            out += sql[i];
        } else if (i + 1 < sql.size() && sql[i + 1] == '\'') {
            out += '\'';
            ++i;
        } else {
            return out;
        }
    }
    return std::nullopt;  // not closed
}

std::string CannotOpenDevice(const std::string& path) {
    return "Cannot open backup device '" + path +
           "'. Operating system error 3(The system cannot find the path specified.).";
}

}  // namespace

// ---- FakeTdsServer -----------------------------------------------------------------------

FakeTdsServer::FakeTdsServer(std::string login, std::string password, Mode mode)
    : LoopbackListenerFake(mode), login_(std::move(login)), password_(std::move(password)) {
    Start();
}

FakeTdsServer::~FakeTdsServer() { Stop(); }

void FakeTdsServer::RefuseDatabase(const std::string& name, int number,
                                   const std::string& message) {
    std::lock_guard lock(mutex_);
    refused_[name] = {number, message};
}

void FakeTdsServer::RefuseLoginTo(const std::string& database) {
    std::lock_guard lock(mutex_);
    missingDatabases_.push_back(database);
}

void FakeTdsServer::StallOn(const std::string& text) {
    std::lock_guard lock(mutex_);
    stalls_.push_back(text);
}

std::vector<std::string> FakeTdsServer::Batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
}

std::vector<FakeTdsServer::BackupRequest> FakeTdsServer::Backups() const {
    std::lock_guard lock(mutex_);
    return backups_;
}

std::vector<std::string> FakeTdsServer::LoginNames() const {
    std::lock_guard lock(mutex_);
    return loginNames_;
}

void FakeTdsServer::Serve(int fd) {
    // Login state is per connection: a batch sent before a successful LOGIN7 falls through to the
    // shutdown below.
    bool loggedIn = false;
    while (auto m = ReadMessage(fd)) {
        Tokens t;
        if (m->type == kPrelogin) {
            if (!WriteMessage(fd, kReply, PreloginReply())) return;
            continue;
        }
        if (m->type == kLogin7) {
            // The user, password and database are read from the offset and length pairs at 40, 44
            // and 68 of the fixed part; the password bytes are unscrambled before decoding.
            const std::string user = Utf8(LoginField(m->payload, 40));
            const std::string password = Utf8(Unscramble(LoginField(m->payload, 44)));
            std::string database = Utf8(LoginField(m->payload, 68));
            if (database.empty()) database = "master";
            bool databaseMissing = false;
            {
                // The name is recorded before any check, so LoginNames() also lists refused
                // logins.
                std::lock_guard lock(mutex_);
                loginNames_.push_back(user);
                for (const auto& missing : missingDatabases_) {
                    databaseMissing = databaseMissing || missing == database;
                }
            }
            loggedIn = user == login_ && password == password_ && !databaseMissing;
            // A refused database wins over correct credentials, and loggedIn is false in that case
            // too.
            if (databaseMissing) {
                t.Error(4060, 11,
                        "Cannot open database \"" + database +
                            "\" requested by the login. The login failed.");
                t.Error(18456, 14, "Login failed for user '" + user + "'.");
                t.Done(kDoneError);
            } else if (loggedIn) {
                t.EnvChange(1, database, "master");
                t.Info(5701, "Changed database context to '" + database + "'.");
                t.Collation();
                t.EnvChange(4, std::to_string(kPacketSize), std::to_string(kPacketSize));
                t.LoginAck();
                t.Done(kDoneFinal);
            } else {
                t.Error(18456, 14, "Login failed for user '" + user + "'.");
                t.Done(kDoneError);
            }
            if (!WriteMessage(fd, kReply, t.Bytes())) return;
            continue;
        }
        // An attention is acknowledged whether or not a batch is pending; this is how a stalled
        // batch ends once the client cancels.
        if (m->type == kAttention) {
            t.Done(kDoneAttention);
            if (!WriteMessage(fd, kReply, t.Bytes())) return;
            continue;
        }
        if (m->type == kSqlBatch && loggedIn) {
            std::string reply = AnswerBatch(BatchText(m->payload));
            // An empty reply means a stall: nothing is written and the loop waits for the client's
            // next message, usually an attention.
            if (!reply.empty() && !WriteMessage(fd, kReply, reply)) return;
            continue;
        }
        // Anything else ends the conversation; the client sees the connection close.
        ::shutdown(fd, SHUT_RDWR);
        return;
    }
}

std::string FakeTdsServer::AnswerBatch(const std::string& sql) {
    // The lock is held for the whole answer, so configuration calls made while a batch is being
    // answered take effect from the next batch.
    std::lock_guard lock(mutex_);
    // The batch is recorded before the stall check, so stalled batches also appear in Batches().
    batches_.push_back(sql);
    for (const auto& stall : stalls_) {
        if (sql.find(stall) != std::string::npos) return {};
    }

    Tokens t;
    size_t at = sql.find_first_not_of(" \t\r\n");
    if (at == std::string::npos) at = sql.size();
    const std::string statement = sql.substr(at);
    const bool backup = StartsWithNoCase(statement, "BACKUP DATABASE");
    const bool verify = StartsWithNoCase(statement, "RESTORE VERIFYONLY");
    const char* terminating = backup ? "BACKUP DATABASE is terminating abnormally."
                                     : "VERIFY DATABASE is terminating abnormally.";
    if (backup || verify) {
        // The first result: a message about the work begun, finished with "more follows".
        t.Info(3211, "10 percent processed.");
        t.Done(kDoneMore);
    }
    // Refusals match anywhere in the batch text. std::map iterates by name, so when several names
    // match, the alphabetically first one decides.
    for (const auto& [name, refusal] : refused_) {
        if (sql.find(name) == std::string::npos) continue;
        t.Error(refusal.number, 16, refusal.message);
        if (backup || verify) t.Error(3013, 16, terminating);
        t.Done(kDoneError);
        return t.Bytes();
    }

    if (backup) {
        // Parsing starts after the keyword and any whitespace; the database is the next
        // identifier, and the path is the first N'...' literal after it. Example: "BACKUP DATABASE
        // [shop] TO DISK = N'/b/shop.bak'" gives database "shop" and path "/b/shop.bak".
        size_t pos = std::string("BACKUP DATABASE").size();
        while (pos < statement.size() && std::isspace(static_cast<unsigned char>(statement[pos]))) {
            ++pos;
        }
        BackupRequest request;
        request.database = ReadIdentifier(statement, pos);
        request.path = ReadNLiteral(statement, pos).value_or("");
        // The request is recorded before the file is written, so Backups() also lists requests
        // whose file could not be created.
        backups_.push_back(request);
        std::ofstream file(request.path, std::ios::binary | std::ios::trunc);
        file << "fake backup of " << request.database << "\n";
        file.close();
        // An empty path never opens, and a missing folder fails the open; either way the stream is
        // in a failed state after close, and error 3201 is reported.
        if (request.path.empty() || !file) {
            t.Error(3201, 16, CannotOpenDevice(request.path));
            t.Error(3013, 16, terminating);
            t.Done(kDoneError);
            return t.Bytes();
        }
        t.Info(4035, "Processed 1 pages for database '" + request.database + "', file '" +
                         request.database + "' on file 1.");
        t.Info(3014, "BACKUP DATABASE successfully processed 1 pages in 0.001 seconds.");
    } else if (verify) {
        // The path is the first N'...' literal anywhere in the statement; only an existing regular
        // file passes.
        const std::string path = ReadNLiteral(statement, 0).value_or("");
        if (path.empty() || !std::filesystem::is_regular_file(path)) {
            t.Error(3201, 16, CannotOpenDevice(path));
            t.Error(3013, 16, terminating);
            t.Done(kDoneError);
            return t.Bytes();
        }
        t.Info(3262, "The backup set on file 1 is valid.");
    }
    t.Done(kDoneFinal);
    return t.Bytes();
}

// ---- FreeTDS settings for tests ----------------------------------------------------------

namespace {
// The folder of the test freetds.conf, removed when the process that made it ends (FreeTDS may
// read the file at any connection until then).
struct ConfigFolder {
    std::string path;
    pid_t owner = 0;
    ~ConfigFolder() {
        // Only the process that made the folder removes it. A forked child that runs static
        // destructors at exit leaves it in place for the parent.
        if (!path.empty() && ::getpid() == owner) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};
}  // namespace

void UsePrivateFreeTdsConfig() {
    static ConfigFolder folder;
    static std::once_flag once;
    // If the body throws, std::call_once does not mark the flag done, so a later call tries again.
    std::call_once(once, [] {
        namespace fs = std::filesystem;
        std::string tmpl = (fs::temp_directory_path() / "vorlund-freetds-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("freetds: mkdtemp failed");
        folder.path = tmpl;
        folder.owner = ::getpid();
        const std::string conf = tmpl + "/freetds.conf";
        // Encryption is asked for, not required: the fake server declines it.
        std::ofstream(conf, std::ios::trunc) << "[global]\n\ttds version = 7.4\n"
                                                "\tencryption = request\n";
        ::setenv("FREETDSCONF", conf.c_str(), 1);
    });
}

}  // namespace vorlund::test
