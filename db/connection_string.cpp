#include "db/connection_string.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "text/error.h"
#include "text/text_edit.h"
#include "text/utf.h"

namespace morvex {

namespace {

bool IsBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

bool IsUri(std::string_view text) {
  return StartsWithIgnoringAsciiCase(text, "postgresql://") ||
         StartsWithIgnoringAsciiCase(text, "postgres://");
}

// "%xx" sequences decoded; a "%" without two hex digits stays.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && AsciiHexValue(text[i + 1]) >= 0 &&
        AsciiHexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(AsciiHexValue(text[i + 1]) * 16 + AsciiHexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Calls `mask(begin, end)` for the password of every address
// ("scheme://user:password@host/...?password=...&...") in `text`, from the
// first to the last: the part after the user name and the value of every
// query parameter named password or sslpassword (letter case and
// percent-encoding aside). An address's parameters are libpq's keywords, of
// which these two hold secrets; other names are shown as they are.
// `mask` may change `text` from `begin` on and returns where the password now
// ends. An address ends at a blank or ";" (the end of an item) or the text's end.
template <typename Mask>
void ForEachUriPassword(std::string& text, Mask mask) {
  size_t pos = 0;
  for (size_t scheme = text.find("://"); scheme != std::string::npos;
       scheme = text.find("://", pos)) {
    const size_t authority = scheme + 3;
    size_t end = text.find_first_of(" \t\r\n;", authority);
    if (end == std::string::npos) end = text.size();
    // A whole-text address may hold ";" in its password: it runs to the end.
    if (scheme == text.find("://") && IsUri(TrimBlanks(text))) end = text.size();
    size_t authorityEnd = text.find_first_of("/?#", authority);
    if (authorityEnd == std::string::npos || authorityEnd > end) authorityEnd = end;
    const size_t at = text.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at != std::string::npos && at >= authority && at < authorityEnd) {
      const size_t colon = text.find(':', authority);
      if (colon != std::string::npos && colon < at) {
        const size_t newEnd = mask(colon + 1, at);
        end = end - at + newEnd;
        authorityEnd = authorityEnd - at + newEnd;
      }
    }
    size_t query = text.find('?', authorityEnd);
    if (query != std::string::npos && query < end) {
      size_t queryEnd = text.find('#', query);
      if (queryEnd == std::string::npos || queryEnd > end) queryEnd = end;
      size_t pairStart = query + 1;
      while (pairStart < queryEnd) {
        size_t pairEnd = text.find('&', pairStart);
        if (pairEnd == std::string::npos || pairEnd > queryEnd) pairEnd = queryEnd;
        const size_t equals = text.find('=', pairStart);
        if (equals != std::string::npos && equals < pairEnd &&
            ConnectionKeyIs(
                PercentDecoded(std::string_view(text).substr(pairStart, equals - pairStart)),
                {"password", "sslpassword"})) {
          const size_t newEnd = mask(equals + 1, pairEnd);
          queryEnd = queryEnd - pairEnd + newEnd;
          end = end - pairEnd + newEnd;
          pairEnd = newEnd;
        }
        pairStart = pairEnd + 1;
      }
    }
    pos = std::min(end, text.size());
    if (pos <= scheme) pos = authority;
  }
}

}  // namespace

EMorvexError InvalidConnectionString(std::string_view why) {
  return CannotConnectError("The connection string is not valid: " + std::string(why));
}

bool IsPasswordKey(std::string_view key) {
  const std::string lower = AsciiLower(key);
  return lower.find("password") != std::string::npos || lower.find("pwd") != std::string::npos;
}

bool ConnectionKeyIs(std::string_view key, std::initializer_list<std::string_view> names) {
  std::string lower = AsciiLower(key);
  for (std::string_view name : names) {
    if (lower == name) return true;
  }
  return false;
}

std::vector<TConnectionStringItem> ParseConnectionString(std::string_view text) {
  std::vector<TConnectionStringItem> items;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    size_t itemEnd = i;
    while (itemEnd < n && text[itemEnd] != ';' && text[itemEnd] != '=') ++itemEnd;
    std::string_view key = TrimBlanks(text.substr(i, itemEnd - i));
    if (itemEnd >= n || text[itemEnd] == ';') {
      if (!key.empty()) throw InvalidConnectionString("an item has no \"=\"");
      i = itemEnd + 1;
      continue;
    }
    if (key.empty()) throw InvalidConnectionString("an item has no key");
    size_t v = itemEnd + 1;
    while (v < n && IsBlank(text[v]) && text[v] != ';') ++v;
    std::string value;
    if (v < n && (text[v] == '\'' || text[v] == '"' || text[v] == '{')) {
      char close = text[v] == '{' ? '}' : text[v];
      size_t j = v + 1;
      bool closed = false;
      while (j < n) {
        if (text[j] == close) {
          if (j + 1 < n && text[j + 1] == close) {
            value += close;
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        value += text[j++];
      }
      if (!closed) throw InvalidConnectionString("a quoted value has no closing quote");
      while (j < n && IsBlank(text[j])) ++j;
      if (j < n && text[j] != ';') throw InvalidConnectionString("text follows a quoted value");
      i = j + 1;
    } else {
      size_t end = text.find(';', v);
      if (end == std::string_view::npos) end = n;
      value = std::string(TrimBlanks(text.substr(v, end - v)));
      i = end + 1;
    }
    items.push_back({std::string(key), std::move(value)});
  }
  return items;
}

const std::string* FindConnectionValue(const std::vector<TConnectionStringItem>& items,
                                       std::initializer_list<std::string_view> keys) {
  const std::string* found = nullptr;
  for (const auto& item : items) {
    if (ConnectionKeyIs(item.Key, keys)) found = &item.Value;
  }
  return found;
}

std::string ScrubSecret(std::string message, std::string_view secret) {
  if (secret.empty()) return message;
  static constexpr std::string_view kMask = "********";
  for (size_t pos = message.find(secret); pos != std::string::npos;
       pos = message.find(secret, pos + kMask.size())) {
    message.replace(pos, secret.size(), kMask);
  }
  return message;
}

std::string MaskConnectionPasswords(std::string_view connectionString) {
  static constexpr std::string_view kMask = "********";
  std::string text(connectionString);
  if (IsUri(TrimBlanks(text))) {
    ForEachUriPassword(text, [&](size_t begin, size_t end) {
      text.replace(begin, end - begin, kMask);
      return begin + kMask.size();
    });
    return text;
  }
  size_t itemStart = 0;
  while (itemStart <= text.size()) {
    const size_t equals = text.find('=', itemStart);
    if (equals == std::string::npos) break;
    const size_t semicolon = text.find(';', itemStart);
    if (semicolon != std::string::npos && semicolon < equals) {
      itemStart = semicolon + 1;
      continue;
    }
    const std::string_view key =
        TrimBlanks(std::string_view(text).substr(itemStart, equals - itemStart));
    // Blanks before a quote are skipped as the parser skips them, so that a
    // quoted value holding ";" is masked whole.
    size_t valueStart = equals + 1;
    while (valueStart < text.size() && IsBlank(text[valueStart])) ++valueStart;
    // The value ends at the next ";" or, when quoted, at its closing quote.
    size_t valueEnd = text.find(';', valueStart);
    if (valueStart < text.size() &&
        (text[valueStart] == '\'' || text[valueStart] == '"' || text[valueStart] == '{')) {
      const char close = text[valueStart] == '{' ? '}' : text[valueStart];
      size_t pos = valueStart + 1;
      for (;;) {
        pos = text.find(close, pos);
        if (pos == std::string::npos || pos + 1 >= text.size() || text[pos + 1] != close) break;
        pos += 2;  // a doubled quote stands for one
      }
      valueEnd = pos == std::string::npos ? std::string::npos : text.find(';', pos);
    }
    if (valueEnd == std::string::npos) valueEnd = text.size();
    if (IsPasswordKey(key)) {
      text.replace(valueStart, valueEnd - valueStart, kMask);
      valueEnd = valueStart + kMask.size();
    }
    itemStart = valueEnd + 1;
  }
  // An item's value (or text that is no connection string at all) may hold
  // an address with a password in it.
  ForEachUriPassword(text, [&](size_t begin, size_t end) {
    text.replace(begin, end - begin, kMask);
    return begin + kMask.size();
  });
  return text;
}

std::vector<std::string> UriPasswords(std::string_view text) {
  std::string copy(text);
  std::vector<std::string> passwords;
  ForEachUriPassword(copy, [&](size_t begin, size_t end) {
    if (end > begin) {
      passwords.push_back(copy.substr(begin, end - begin));
      const std::string decoded = PercentDecoded(passwords.back());
      if (decoded != passwords.back()) passwords.push_back(decoded);
    }
    return end;
  });
  return passwords;
}

std::string SqliteDatabaseFile(const std::string& connectionString) {
  std::vector<TConnectionStringItem> items;
  try {
    items = ParseConnectionString(connectionString);
  } catch (const EMorvexError&) {
    return {};
  }
  if (const std::string* provider = FindConnectionValue(items, {"provider"})) {
    const std::string name = AsciiLower(TrimText(*provider));
    if (name.substr(0, name.find('.')) != "sqlite") return {};
  } else if (FindConnectionValue(items, {"driver", "dsn", "filedsn"}) != nullptr) {
    return {};
  }
  const std::string* path = FindConnectionValue(items, {"data source"});
  return path && *path != ":memory:" ? *path : std::string();
}

}  // namespace morvex
