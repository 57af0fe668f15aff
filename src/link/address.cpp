/*
 * Turns HOST:PORT texts into socket addresses, and addresses into texts, map keys and hash values.
 * A text is split at its last colon, tried as a literal address, and only then handed to
 * lookup_host as a name; first_address keeps the front of that result. Errors travel as the
 * std::string alternative of the variants. Comparison and hashing read all 16 address bytes, so
 * two IPv4 addresses match only if their 12 unused bytes match too.
 */
#include "link/address.h"

#include "text/format.h"

#include <algorithm>
#include <functional>
#include <tuple>

namespace net {

namespace {

// Groups of the longest run of at least two zero groups, first run on a tie: [begin, end).
std::pair<int, int> longest_zero_run(const std::array<std::uint16_t, 8>& groups) {
  // The empty result {-1, -1} has length 0 and a begin that no group index equals, so ipv6_text
  // then shortens nothing.
  std::pair<int, int> best{-1, -1};
  for (int i = 0; i < 8;) {
    if (groups[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end < 8 && groups[static_cast<std::size_t>(end)] == 0) {
      ++end;
    }
    // The strict comparison keeps the first of equal runs: 2001:db8:0:0:1:0:0:1 gives {2, 4}, not
    // {5, 7}.
    if (end - i >= 2 && end - i > best.second - best.first) {
      best = {i, end};
    }
    i = end;
  }
  return best;
}

std::string ipv6_text(const std::array<std::uint8_t, 16>& ip) {
  std::array<std::uint16_t, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) {
    groups[i] = static_cast<std::uint16_t>(ip[2 * i] << 8 | ip[2 * i + 1]);
  }
  const bool mapped_ipv4 = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 &&
                           groups[4] == 0 && groups[5] == 0xFFFF;
  if (mapped_ipv4) {
    return fmt::format("::ffff:{}.{}.{}.{}", ip[12], ip[13], ip[14], ip[15]);
  }
  const auto [zero_begin, zero_end] = longest_zero_run(groups);
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == zero_begin) {
      text += "::";
      // The loop's own increment then lands on zero_end. With the run {2, 4} of
      // 2001:db8:0:0:1:0:0:1, i becomes 3, then 4, and the text ends as 2001:db8::1:0:0:1.
      i = zero_end - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') {
      text += ':';
    }
    text += fmt::format("{:x}", groups[static_cast<std::size_t>(i)]);
  }
  return text;
}

}  // namespace

std::string address_text(const PanelAddress& address) {
  if (!address.ipv6) {
    return fmt::format("{}.{}.{}.{}:{}", address.ip[0], address.ip[1], address.ip[2], address.ip[3],
                       address.port);
  }
  if (address.scope_id != 0) {
    return fmt::format("[{}%{}]:{}", ipv6_text(address.ip), address.scope_id, address.port);
  }
  return fmt::format("[{}]:{}", ipv6_text(address.ip), address.port);
}

bool is_loopback(const PanelAddress& address) {
  if (!address.ipv6) {
    return address.ip[0] == 127;
  }
  const auto& ip = address.ip;
  // Ten leading zero bytes are common to ::1 and to IPv4-mapped addresses; the bytes after them
  // tell the two apart.
  const bool zeros = std::all_of(ip.begin(), ip.begin() + 10, [](auto byte) { return byte == 0; });
  const bool one =
      zeros && std::all_of(ip.begin() + 10, ip.begin() + 15, [](auto byte) { return byte == 0; }) &&
      ip[15] == 1;
  const bool mapped = zeros && ip[10] == 0xFF && ip[11] == 0xFF && ip[12] == 127;
  return one || mapped;
}

std::string host_address_text(std::string_view host) {
  if (host.find(':') != std::string_view::npos) {
    return std::string(host);
  }
  return fmt::format("{}:{}", host, kDefaultPort);
}

// The host comes back as written, brackets included, and may be empty: "[::1]:80" gives "[::1]"
// and 80.
std::variant<HostPort, std::string> split_host_port(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return std::string("invalid socket address");
  }
  const std::string_view port_text = text.substr(colon + 1);
  if (port_text.empty()) {
    return std::string("invalid port value");
  }
  // Decimal digits only; leading zeros do not count, however many there are.
  unsigned port = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9') {
      return std::string("invalid port value");
    }
    port = port * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so port is at most 65535 before the next multiplication and cannot
    // overflow: 70000 is refused at its fifth digit, while 00080 passes as 80.
    if (port > 0xFFFF) {
      return std::string("invalid port value");
    }
  }
  return HostPort{std::string(text.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

// IPv4 sorts before IPv6, as false is less than true. The fields compared cover all that
// operator== compares, so two addresses of which neither is less are equal.
bool operator<(const PanelAddress& left, const PanelAddress& right) {
  return std::tie(left.ipv6, left.ip, left.port, left.scope_id) <
         std::tie(right.ipv6, right.ip, right.port, right.scope_id);
}

std::size_t AddressHash::operator()(const PanelAddress& address) const {
  // The bytes that make the address, in a fixed order, hashed as one text.
  std::array<char, 1 + 16 + 2 + 4> bytes{};
  auto at = bytes.begin();
  *at++ = address.ipv6 ? '6' : '4';
  at = std::copy(address.ip.begin(), address.ip.end(), at);
  // Shifting puts the low byte first whatever the machine's byte order: port 100 gives 0x64, 0x00.
  for (const unsigned shift : {0U, 8U}) {
    *at++ = static_cast<char>((address.port >> shift) & 0xFFU);
  }
  for (const unsigned shift : {0U, 8U, 16U, 24U}) {
    *at++ = static_cast<char>((address.scope_id >> shift) & 0xFFU);
  }
  return std::hash<std::string_view>{}(std::string_view(bytes.data(), bytes.size()));
}

PanelAddress unmapped(const PanelAddress& address) {
  const auto& ip = address.ip;
  const bool mapped =
      address.ipv6 &&
      std::all_of(ip.begin(), ip.begin() + 10, [](auto byte) { return byte == 0; }) &&
      ip[10] == 0xFF && ip[11] == 0xFF;
  if (!mapped) {
    return address;
  }
  // Only the port and the last four bytes carry over. The other fields keep their defaults, so the
  // result equals the same address built as IPv4.
  PanelAddress v4{.port = address.port};
  std::copy(ip.begin() + 12, ip.end(), v4.ip.begin());
  return v4;
}

LiteralResolution resolve_literal(std::string_view text) {
  auto split = split_host_port(text);
  if (auto* error = std::get_if<std::string>(&split)) {
    return std::move(*error);
  }
  const HostPort& host_port = std::get<HostPort>(split);
  const std::string& host = host_port.host;
  // "[v6]:port" is a literal socket address. Only an IPv6 address stands in brackets; any
  // other bracketed text is a host name like the rest, and the resolver judges it.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    Resolution bracketed = lookup_host(host.substr(1, host.size() - 2), host_port.port, true);
    auto* addresses = std::get_if<std::vector<PanelAddress>>(&bracketed);
    if (addresses != nullptr && !addresses->empty() && addresses->front().ipv6) {
      return std::move(*addresses);
    }
  }
  // A failed numeric lookup is no error here: its text is dropped and the host goes back as a name
  // for the caller to look up.
  Resolution literal = lookup_host(host, host_port.port, true);
  auto* addresses = std::get_if<std::vector<PanelAddress>>(&literal);
  if (addresses != nullptr && !addresses->empty()) {
    return std::move(*addresses);
  }
  // host_port and host refer into split, so it may be moved from only after their last use.
  return std::get<HostPort>(std::move(split));
}

Resolution resolve_address(std::string_view text) {
  LiteralResolution literal = resolve_literal(text);
  if (auto* addresses = std::get_if<std::vector<PanelAddress>>(&literal)) {
    return std::move(*addresses);
  }
  if (auto* error = std::get_if<std::string>(&literal)) {
    return std::move(*error);
  }
  const HostPort& name = std::get<HostPort>(literal);
  return lookup_host(name.host, name.port, false);
}

std::variant<PanelAddress, std::string> first_of(Resolution resolved) {
  if (auto* error = std::get_if<std::string>(&resolved)) {
    return std::move(*error);
  }
  const auto& addresses = std::get<std::vector<PanelAddress>>(resolved);
  if (addresses.empty()) {
    return std::string("no addresses");
  }
  return addresses.front();
}

std::variant<PanelAddress, std::string> first_address(std::string_view text) {
  return first_of(resolve_address(text));
}

}  // namespace net
