// Connection strings: parsing, and masking the passwords they hold. The
// driver factory OpenConnection is in db/open_connection.h (included here
// for the callers that open a connection from this header).
//
// A connection string is OLE DB style: "key=value" items separated by ";",
// keys compared without regard to ASCII case.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver.h"
#include "db/open_connection.h"

namespace morvex {

struct TConnectionStringItem {
  std::string Key;  // as written, trimmed
  std::string Value;
};

// Splits a connection string into its items, in order. Keys and unquoted
// values are trimmed of blanks. A value may be quoted with ' or " (a doubled
// quote inside stands for one) or with braces as in ODBC ("}}" for "}"), so
// that it can hold ";"; the quotes are not part of the value. Empty items are
// skipped. Raises EMorvexError for an item without "=" or an unterminated
// quote; the message never repeats the text, which may hold a password.
std::vector<TConnectionStringItem> ParseConnectionString(std::string_view text);

// The value of the last item whose key is one of `keys` (ASCII case ignored),
// or null when there is none.
const std::string* FindConnectionValue(const std::vector<TConnectionStringItem>& items,
                                       std::initializer_list<std::string_view> keys);

// True when `key` is one of `names` (given in lower case), ASCII case
// ignored.
bool ConnectionKeyIs(std::string_view key, std::initializer_list<std::string_view> names);

// True when an item of this key holds a secret: its name holds "password" or
// "pwd", ASCII case ignored (Password, PWD, SSLPassword, ProxyPwd, ...).
bool IsPasswordKey(std::string_view key);

// "Cannot connect to database! The connection string is not valid: <why>".
EMorvexError InvalidConnectionString(std::string_view why);

// `message` with every occurrence of `secret` replaced by "********"; an empty
// secret leaves the message as it is.
std::string ScrubSecret(std::string message, std::string_view secret);

// The connection string as it may be shown on the console, in the log and
// in messages: "********" in place of the values of the items whose key
// IsPasswordKey, and of every password in an address
// (postgresql://user:password@host, and "password=" or "sslpassword=" among
// its query parameters), whether the address is the whole
// string or the value of an item. Works on malformed strings too (an
// unterminated quote masks to the end).
std::string MaskConnectionPasswords(std::string_view connectionString);

// The database file a SQLite connection string opens, as written; empty text
// for other drivers, an in-memory database or a string that does not parse.
std::string SqliteDatabaseFile(const std::string& connectionString);

// The passwords written in the addresses within `text`, as written and, when
// different, percent-decoded; for scrubbing them from messages.
std::vector<std::string> UriPasswords(std::string_view text);

}  // namespace morvex
