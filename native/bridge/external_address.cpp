#include "external_address.hpp"

#include <algorithm>
#include <string>

namespace quorvel::bridge {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
int hex_value(char c) { return is_digit(c) ? c - '0' : lower(c) - 'a' + 10; }

Error refuse(std::string why) { return Error{std::move(why)}; }

// Characters kept as they are in the path, query and fragment (RFC 3986 unreserved, sub-delims,
// ":", "@", "/", "?", "#", "[", "]"); everything else is escaped.
bool keep_as_is(char c) {
  if (is_alpha(c) || is_digit(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += '%';
      out += static_cast<char>(text[i + 1] >= 'a' ? text[i + 1] - 32 : text[i + 1]);
      out += static_cast<char>(text[i + 2] >= 'a' ? text[i + 2] - 32 : text[i + 2]);
      i += 2;
    } else if (b != '%' && keep_as_is(static_cast<char>(b))) {
      out += static_cast<char>(b);
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
}

// "host[:port]" of a hierarchical address: a DNS name or IPv4 address, or a bracketed IPv6
// address; the port, when present, is 1 to 5 digits.
bool canonical_authority(std::string_view authority, std::string& out) {
  std::string_view host = authority, port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
    for (char c : host.substr(1, host.size() - 2))
      if (!is_hex(c) && c != ':' && c != '.') return false;
    if (host.size() < 4) return false;
  } else {
    auto colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (host.empty() || host.front() == '.' || host.front() == '-') return false;
    for (char c : host)
      if (!is_alpha(c) && !is_digit(c) && c != '.' && c != '-') return false;
  }
  if (port.size() > 5) return false;
  for (char c : port)
    if (!is_digit(c)) return false;
  for (char c : host) out += lower(c);
  if (!port.empty()) {
    out += ':';
    out += port;
  }
  return true;
}

bool has_escaped_backslash(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i)
    if (text[i] == '%' && text[i + 1] == '5' && lower(text[i + 2]) == 'c') return true;
  return false;
}

// A header field name of a mailto query, percent-decoded and in lower case.
std::string field_name(std::string_view field) {
  std::string name;
  for (std::size_t i = 0; i < field.size() && field[i] != '='; ++i) {
    if (field[i] == '%' && i + 2 < field.size() && is_hex(field[i + 1]) && is_hex(field[i + 2])) {
      name += lower(static_cast<char>(hex_value(field[i + 1]) * 16 + hex_value(field[i + 2])));
      i += 2;
    } else {
      name += lower(field[i]);
    }
  }
  return name;
}

// Some mail programs attach any local file that a mailto address names in "attach" or
// "attachment": those fields go, everything else of the address stays as it was.
void drop_attachments(std::string& mailto) {
  const std::size_t query = mailto.find('?');
  if (query == std::string::npos) return;
  const std::size_t fragment = std::min(mailto.find('#', query), mailto.size());
  std::string_view fields(mailto.data() + query + 1, fragment - query - 1);
  std::string kept;
  while (true) {
    const std::size_t amp = fields.find('&');
    std::string_view field = fields.substr(0, amp);
    const std::string name = field_name(field);
    if (name != "attach" && name != "attachment") {
      kept += kept.empty() ? "" : "&";
      kept += field;
    }
    if (amp == std::string_view::npos) break;
    fields.remove_prefix(amp + 1);
  }
  std::string tail = mailto.substr(fragment);
  mailto.resize(query);
  if (!kept.empty()) mailto += "?" + kept;
  mailto += tail;
}
}  // namespace

Result<std::string> normalize_external_address(std::string_view url) {
  for (char c : url) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return refuse("contains a control character");
    if (c == ' ') return refuse("contains a space");
    if (c == '"' || c == '\'') return refuse("contains a quote");
  }
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url.front())) return refuse("has no scheme");
  std::string out;
  for (char c : url.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return refuse("has no scheme");
    out += lower(c);
  }
  out += ':';
  std::string_view rest = url.substr(colon + 1);
  if (out == "http:" || out == "https:") {
    if (rest.substr(0, 2) != "//") return refuse("has no host");
    rest.remove_prefix(2);
    // Browsers end the authority at a backslash too, while escaping one here would move it into
    // user information: "a\@b" would become "a%5C@b", whose host is b. Neither form may appear.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('\\') != std::string_view::npos || has_escaped_backslash(authority))
      return refuse("has a backslash in its host");
    // User information in a link is only ever used to disguise the real host.
    if (authority.find('@') != std::string_view::npos) return refuse("has user information");
    out += "//";
    if (!canonical_authority(authority, out)) return refuse("has a malformed host");
    rest.remove_prefix(authority.size());
  }
  append_escaped(out, rest);
  if (out.starts_with("mailto:")) drop_attachments(out);
  return out;
}

Result<std::string> external_address_for_opening(std::string_view url) {
  Result<std::string> address = normalize_external_address(url);
  if (!address) return Error{"Not allowed to open url " + std::string(url) + ": " + address.error().message};
  return address;
}

}  // namespace quorvel::bridge
