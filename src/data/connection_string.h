// Reading, writing and masking "key=value;key=value" connection strings.
//
// Values are what an operator typed or a setting holds: a password or a database name may well
// contain ";" or "=". Written raw, such a value would end its part early and add attributes of
// its own ("x;UID=postgres" would change the login). Every value this layer writes therefore
// goes through QuoteConnectionValue, which wraps it in ODBC braces when it needs them, and the
// reader takes braces (and OLE DB double quotes) off again, so that a value comes back exactly
// as it went in.
//
// Connection strings also end up in the error log, the run log and on screen; the password
// parts are masked there (MaskConnectionString), so a log never holds a password in clear.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorlund {

// Splits "key=value;key={va;lue};..." into its parts, in order. Keys are trimmed. A value in
// braces comes back without them, "}}" read as one "}"; a value in double quotes (OLE DB form)
// comes back without them, "" read as one ". Other values are kept as they are, blanks
// included. A part without "=" becomes a key with an empty value; blank parts are dropped. An
// opening brace or quote without its closing one, or text after the closing one, leaves the
// value as it is written.
std::vector<std::pair<std::string, std::string>> SplitConnectionString(const std::string& text);

// The value as it goes after "key=": unchanged when it can stand alone, else in braces with
// every "}" doubled. Values with ";", "=", a brace, a quote or a blank at either end need
// braces; an empty value does not.
std::string QuoteConnectionValue(const std::string& value);

// "key=value;" for each part, values through QuoteConnectionValue; a DRIVER value is always
// braced ("DRIVER={FreeTDS};"), as the driver manager expects a driver name, and so is a
// password holding "%" or "+", which a driver would otherwise URL-decode.
std::string JoinConnectionString(const std::vector<std::pair<std::string, std::string>>& parts);

// JoinConnectionString for the FreeTDS driver. FreeTDS reads a braced value up to the first "}"
// that a ";" (or the end) follows, and takes "}}" as two characters; braced values are
// therefore written without doubling. A value holding "};" cannot be written for it at all
// (its rest would become attributes of their own): RunError 5, invalid argument.
std::string JoinFreeTdsConnectionString(
    const std::vector<std::pair<std::string, std::string>>& parts);

// The text with the value of every password part (keys "PWD", "Password" and
// "Jet OLEDB:Database Password", any letter case, blanks anywhere in the key) replaced by
// "***", braces or quotes (double or single) included, also inside a value that holds a
// connection string of its own (the bridge's `Extended Properties="DRIVER=…;PWD=…"`); the
// rest stays byte for byte. Text that is not a connection string is only changed where it has
// such a "key=value" part. The one masking of connection strings shown or logged anywhere.
std::string MaskConnectionString(const std::string& text);

}  // namespace vorlund
