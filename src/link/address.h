// The panel's socket address as plain data, and the HOST:PORT text rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace net {

/// One IPv4 or IPv6 socket address, independent of the platform's socket types.
struct PanelAddress {
  bool ipv6 = false;
  /// The address in network order: 4 bytes for IPv4, 16 for IPv6.
  std::array<std::uint8_t, 16> ip{};
  std::uint16_t port = 0;
  /// The IPv6 zone index; 0 when there is none.
  std::uint32_t scope_id = 0;

  friend bool operator==(const PanelAddress&, const PanelAddress&) = default;
};

/// Orders addresses as values, so that they can key a map.
bool operator<(const PanelAddress& left, const PanelAddress& right);

/// Hashes addresses as values, so that they can key a hash map.
struct AddressHash {
  std::size_t operator()(const PanelAddress& address) const;
};

/// The address as the wire has it: an IPv4-mapped IPv6 address is its IPv4 address, which a
/// connection to either reaches; any other address is itself.
PanelAddress unmapped(const PanelAddress& address);

/// "a.b.c.d:port" for IPv4, "[addr%zone]:port" for IPv6.
std::string address_text(const PanelAddress& address);

/// True for addresses on the loopback interface: 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8.
bool is_loopback(const PanelAddress& address);

/// The port of a host text that names none (one without a colon).
inline constexpr std::string_view kDefaultPort = "100";

/// The address text of a host argument: the host with ":" and the default port appended when it
/// holds no colon at all, otherwise the host itself. An IPv6 literal holds colons, so it never
/// receives the default port.
std::string host_address_text(std::string_view host);

/// A host name and a port, split from a HOST:PORT text.
struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};

/// Splits at the last colon; the port must be decimal digits alone, of value 0 to 65535 with any
/// number of leading zeros. The error is a text.
std::variant<HostPort, std::string> split_host_port(std::string_view text);

/// The addresses a HOST:PORT text stands for, in the resolver's order, or the resolver's error
/// text.
using Resolution = std::variant<std::vector<PanelAddress>, std::string>;

/// The platform's resolver: the addresses of a host, each with `port`, in the resolver's order;
/// `numeric_only` accepts literal addresses alone and never asks a server. On failure, the
/// resolver's error text.
Resolution lookup_host(const std::string& host, std::uint16_t port, bool numeric_only);

/// What a HOST:PORT text names without asking a name server: its addresses when it is a literal
/// socket address, the error text when it cannot be split, or else the host name and port that
/// the system's resolver is to look up.
using LiteralResolution = std::variant<std::vector<PanelAddress>, std::string, HostPort>;

/// The first part of resolve_address, which never asks a name server.
LiteralResolution resolve_literal(std::string_view text);

/// The first of `resolved`'s addresses, or its error text ("no addresses" when there is none).
std::variant<PanelAddress, std::string> first_of(Resolution resolved);

/// The first address a HOST:PORT text resolves to, or the error text ("no addresses" when the
/// resolver found none).
std::variant<PanelAddress, std::string> first_address(std::string_view text);

/// Resolves a HOST:PORT text: a literal socket address stands for itself, any other text is
/// split at its last colon and its host looked up through the system's resolver.
Resolution resolve_address(std::string_view text);

}  // namespace net
