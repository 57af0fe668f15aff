/*
 * Checks how the text of a socket address is split into host and port, how an address is written
 * back as text, and how a text is resolved with or without a name server. The tests are mostly
 * tables whose rows go through split_host_port, resolve_address or resolve_literal. Each of these
 * returns a variant, so a test establishes which alternative it holds before reading it. Resolved
 * addresses are compared through address_text, so a fault there shows up in the resolving tests as
 * well.
 */
#include "link/address.h"

#include <gtest/gtest.h>

#include <utility>

namespace net {

namespace {

// Everything before the last colon is the host, taken as it stands: "a:b:0" gives the host "a:b",
// and ":100" gives an empty one.
TEST(SplitHostPort, SplitsAtTheLastColon) {
  struct Case {
    const char* text;
    const char* host;
    int port;  // -1: the split fails with `error`
    const char* error;
  };
  // The port is judged by its value, not its length: "0000065536" fails because 65536 is above
  // 65535, while a longer run of zeros before 65535 passes. In "[::1]" the last colon is inside
  // the brackets, so "1]" is taken for the port and the error is about the port, not the address.
  const Case cases[] = {
      {"panel:100", "panel", 100, ""},
      {"10.0.0.7:2000", "10.0.0.7", 2000, ""},
      {"a:b:0", "a:b", 0, ""},
      {"fe80::1:65535", "fe80::1", 65535, ""},
      {":100", "", 100, ""},
      // Leading zeros do not count, however many there are.
      {"127.0.0.1:00100", "127.0.0.1", 100, ""},
      {"127.0.0.1:000100", "127.0.0.1", 100, ""},
      {"[::1]:041651", "[::1]", 41651, ""},
      {"localhost:051425", "localhost", 51425, ""},
      {"panel:0000000000000000000065535", "panel", 65535, ""},
      {"panel:000000", "panel", 0, ""},
      {"panel", "", -1, "invalid socket address"},
      {"127.0.0.1:", "", -1, "invalid port value"},
      {"127.0.0.1:65536", "", -1, "invalid port value"},
      {"127.0.0.1:99999", "", -1, "invalid port value"},
      {"127.0.0.1:0100000", "", -1, "invalid port value"},
      {"127.0.0.1:0000065536", "", -1, "invalid port value"},
      {"127.0.0.1:99999999999999999999", "", -1, "invalid port value"},
      {"127.0.0.1:+80", "", -1, "invalid port value"},
      {"127.0.0.1:-0", "", -1, "invalid port value"},
      {"127.0.0.1:8 0", "", -1, "invalid port value"},
      {"127.0.0.1: 100", "", -1, "invalid port value"},
      {"127.0.0.1:100 ", "", -1, "invalid port value"},
      {"[::1]", "", -1, "invalid port value"},
  };
  for (const Case& c : cases) {
    const auto split = split_host_port(c.text);
    // Port 0 is a valid result, so a negative number marks the rows that must fail; their host
    // column is not compared.
    if (c.port < 0) {
      ASSERT_TRUE(std::holds_alternative<std::string>(split)) << c.text;
      EXPECT_EQ(std::get<std::string>(split), c.error) << c.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<HostPort>(split)) << c.text;
      EXPECT_EQ(std::get<HostPort>(split).host, c.host) << c.text;
      EXPECT_EQ(std::get<HostPort>(split).port, c.port) << c.text;
    }
  }
}

// Builds an IPv6 address from its groups as they are written in text. Callers give all eight,
// zeros included, which fill the sixteen bytes.
PanelAddress v6(std::initializer_list<std::uint16_t> groups, std::uint16_t port,
                std::uint32_t scope = 0) {
  PanelAddress address{.ipv6 = true, .port = port, .scope_id = scope};
  std::size_t i = 0;
  for (std::uint16_t group : groups) {
    // The high byte goes first, in network order: the group 0xfe80 becomes the bytes 0xFE and
    // 0x80.
    address.ip[i++] = static_cast<std::uint8_t>(group >> 8);
    address.ip[i++] = static_cast<std::uint8_t>(group & 0xFF);
  }
  return address;
}

TEST(AddressText, StandardForms) {
  const PanelAddress v4{.ip = {192, 168, 1, 100}, .port = 100};
  EXPECT_EQ(address_text(v4), "192.168.1.100:100");
  EXPECT_EQ(address_text(v6({0, 0, 0, 0, 0, 0, 0, 1}, 2000)), "[::1]:2000");
  EXPECT_EQ(address_text(v6({0, 0, 0, 0, 0, 0, 0, 0}, 1)), "[::]:1");
  // A scope other than zero follows the address after a percent sign, inside the brackets.
  EXPECT_EQ(address_text(v6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 100, 3)), "[fe80::1%3]:100");
  // Two runs of two zero groups are equally long; the first one is shortened.
  EXPECT_EQ(address_text(v6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, 5)), "[2001:db8::1:0:0:1]:5");
  // A single zero group stays "0" and is not shortened to "::".
  EXPECT_EQ(address_text(v6({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}, 5)), "[2001:db8:0:1:1:1:1:1]:5");
  // The longer run wins even when it comes later: three zeros are shortened, the two before them
  // are written out.
  EXPECT_EQ(address_text(v6({1, 0, 0, 2, 0, 0, 0, 3}, 5)), "[1:0:0:2::3]:5");
  // An IPv4-mapped address shows its last two groups in dotted form: 0x7f00 and 1 become
  // 127.0.0.1.
  EXPECT_EQ(address_text(v6({0, 0, 0, 0, 0, 0xffff, 0x7f00, 1}, 9)), "[::ffff:127.0.0.1]:9");
}

TEST(ResolveAddress, LiteralsStandForThemselves) {
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1:2000", "127.0.0.1:2000"},
      {"[::1]:2000", "[::1]:2000"},
      {"127.0.0.1:000100", "127.0.0.1:100"},
      {"[::1]:041651", "[::1]:41651"},
  };
  for (const auto& [text, address] : cases) {
    const Resolution resolved = resolve_address(text);
    ASSERT_TRUE(std::holds_alternative<std::vector<PanelAddress>>(resolved)) << text;
    // The first address is enough for a literal. With at(), an empty list throws instead of being
    // read out of bounds.
    EXPECT_EQ(address_text(std::get<std::vector<PanelAddress>>(resolved).at(0)), address) << text;
  }
}

TEST(ResolveAddress, TextsThatFailWithoutAskingAServer) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: the resolver's own text
  };
  const Case cases[] = {
      {"127.0.0.1:", "invalid port value"},
      {"[::1]", "invalid port value"},
      {"127.0.0.1:99999", "invalid port value"},
      // Only an IPv6 address stands in brackets; this one is a host name the resolver rejects.
      {"[127.0.0.1]:1", nullptr},
  };
  for (const Case& c : cases) {
    const Resolution resolved = resolve_address(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(resolved)) << c.text;
    // The resolver's wording differs between systems, so for such a row the failure alone is
    // checked.
    if (c.error != nullptr) {
      EXPECT_EQ(std::get<std::string>(resolved), c.error) << c.text;
    }
  }
}

// A panel is its address on the wire: these spellings are told apart or found equal without a
// name server, and a host name is left to the resolver.
TEST(ResolveLiteral, SpellingsOfOnePanelAndNamesLeftToTheResolver) {
  struct Case {
    const char* text;
    const char* wire;    // the unmapped address; nullptr for a name or a failure
    const char* detail;  // the address as the text gave it, the name, or the error
  };
  const Case cases[] = {
      {"127.0.0.1:7210", "127.0.0.1:7210", "127.0.0.1:7210"},
      {"127.0.0.1:07210", "127.0.0.1:7210", "127.0.0.1:7210"},
      {"[::ffff:127.0.0.1]:7210", "127.0.0.1:7210", "[::ffff:127.0.0.1]:7210"},
      {"[::ffff:7f00:1]:7210", "127.0.0.1:7210", "[::ffff:127.0.0.1]:7210"},
      {"[::1]:7210", "[::1]:7210", "[::1]:7210"},
      {"[fe80::1%1]:7210", "[fe80::1%1]:7210", "[fe80::1%1]:7210"},
      {"[fe80::1%2]:7210", "[fe80::1%2]:7210", "[fe80::1%2]:7210"},
      {"localhost:7210", nullptr, "localhost"},
      {"[127.0.0.1]:7210", nullptr, "[127.0.0.1]"},
      {"127.0.0.1:", nullptr, "invalid port value"},
  };
  for (const Case& c : cases) {
    const LiteralResolution literal = resolve_literal(c.text);
    // The three alternatives are an address list for a literal, a HostPort for a name and a string
    // for an error. In the latter two cases the row must have no wire address.
    if (const auto* addresses = std::get_if<std::vector<PanelAddress>>(&literal)) {
      ASSERT_NE(c.wire, nullptr) << c.text;
      EXPECT_EQ(address_text(addresses->at(0)), c.detail) << c.text;
      EXPECT_EQ(address_text(unmapped(addresses->at(0))), c.wire) << c.text;
    } else if (const auto* name = std::get_if<HostPort>(&literal)) {
      EXPECT_EQ(c.wire, nullptr) << c.text;
      EXPECT_EQ(name->host, c.detail) << c.text;
      // The rows that yield a name share this port, so it has no column.
      EXPECT_EQ(name->port, 7210) << c.text;
    } else {
      EXPECT_EQ(c.wire, nullptr) << c.text;
      EXPECT_EQ(std::get<std::string>(literal), c.detail) << c.text;
    }
  }
}

}  // namespace

}  // namespace net
