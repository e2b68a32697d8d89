// Connection strings and the choice of driver.
//
// A connection string is OLE DB style: "key=value" items separated by ";",
// keys compared without regard to ASCII case. The `Provider` picks the driver:
//   Provider=SQLite;Data Source=path          SQLite (also: only Data Source)
//   Provider=PostgreSQL;Data Source=host;...  libpq (also postgresql:// URIs)
//   Provider=MSDASQL;..., or Driver=/DSN=     ODBC through the driver manager
// A provider name may carry a version suffix ("PostgreSQL.1", "MSDASQL.1").
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver.h"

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

// `message` with every occurrence of `secret` replaced by "********"; an empty
// secret leaves the message as it is.
std::string ScrubSecret(std::string message, std::string_view secret);

// The connection string as it may be shown on the console, in the log and
// in messages: "********" in place of the values of Password and PWD items
// and of every password in an address (postgresql://user:password@host and
// "password=" among its query parameters), whether the address is the whole
// string or the value of an item. Works on malformed strings too (an
// unterminated quote masks to the end).
std::string MaskConnectionPasswords(std::string_view connectionString);

// The passwords written in the addresses within `text`, as written and, when
// different, percent-decoded; for scrubbing them from messages.
std::vector<std::string> UriPasswords(std::string_view text);

// The driver a connection string selects.
enum class TDriverKind { None, Sqlite, Postgres, Odbc };

// The driver `connectionString` names, without connecting: None with `problem`
// set ("Unknown provider: <name>", or that it names neither a Provider nor a
// Data Source) when it names none. Raises EMorvexError like
// ParseConnectionString for a string that does not parse.
TDriverKind SelectDriver(std::string_view connectionString, std::string& problem);

// Opens a connection with the driver the string names. Every failure raises
// EMorvexError with a message that starts "Cannot connect to database! " and
// never holds the password: an unknown provider ("Unknown provider: <name>"),
// a SQLite database file that does not exist (never created here), or the
// server's or driver manager's own reason.
std::unique_ptr<TDbConnection> OpenConnection(const std::string& connectionString);

}  // namespace morvex
