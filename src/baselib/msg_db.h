// The message database: user-facing texts of the library kept in a small database file (table
// Msg: MsgID up to 30 characters, MsgText with the placeholders "%%1" to "%%3") and looked up
// by identifier when they are shown. An identifier the table lacks comes back as it is.
//
// The file is an Access database (read through MDBTools) or an SQLite database; the Jet
// connection string picks the driver by the file's header. The lookup is a prepared statement
// with the identifier bound; MDBTools cannot run those, so on an Access file the lookup reads
// the table and matches the identifier without regard to letter case, as Jet compares text.
#pragma once

#include <optional>
#include <string>

#include "platform/env.h"

namespace vorlund {

class UiHost;

// The file: INI key "RURUZ" of section "PARAM" of the settings file, "RURUZ.MDB" when empty,
// inside the program folder; both read through `env`.
std::string MsgDBPath(platform::Env& env);

// Opens the message database and prepares the lookup. A missing file shows
// "Error Open MSGDB:" and the path on `ui` and answers false. Errors: ErrLog "InitMsgDB",
// false. A second call replaces the first one's connection.
bool InitMsgDB(platform::Env& env, UiHost& ui);
// Closes the message database; lookups fail until InitMsgDB runs again.
void CloseMsgDB();

// The text of `id` with "%%1" replaced by `v1`; only when `v1` is given, "%%2" by `v2`; only
// when both are given, "%%3" by `v3`. `id` itself when the table has no such row. A failed
// lookup (no database open) writes the quiet error-log entry "LocalMsg" and answers "".
std::string LocalMsg(const std::string& id, const std::optional<std::string>& v1 = {},
                     const std::optional<std::string>& v2 = {},
                     const std::optional<std::string>& v3 = {});
// LocalMsg under the error-log label "RURUZ".
std::string RURUZ(const std::string& id, const std::optional<std::string>& v1 = {},
                  const std::optional<std::string>& v2 = {},
                  const std::optional<std::string>& v3 = {});

// Every `from` in `text` replaced by `to`, left to right, the replacement not searched again.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);

}  // namespace vorlund
