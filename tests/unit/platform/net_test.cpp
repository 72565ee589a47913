/*
 * Tests the Winsock functions: the counted start and stop of the library, the reading of address
 * texts, and reverse lookup through the machine's hosts file and the host's resolver. The Sockets
 * fixture starts the library around a test, and MachineSockets adds a machine to it. Plain tests
 * either need no started library or check what happens without one, so they depend on earlier
 * tests having balanced their starts with cleanups.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/net/hosts_file.h"
#include "platform/net/winsock.h"
#include "support/temp_machine.h"

namespace {

// SetUp and TearDown form a pair: a test that leaves an extra cleanup behind makes TearDown fail.
class Sockets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data_), 0); }
  void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }
  WSADATA data_{};
};

TEST(SocketsLibrary, GrantsAtMostTwoTwoAndCountsStarts) {
  WSADATA data{};
  // Version 0.5 is below what is supported, and this failed start does not count: two starts
  // succeed below, so the third cleanup finds nothing to stop.
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 5), &data), WSAVERNOTSUPPORTED);
  ASSERT_EQ(WSAStartup(MAKEWORD(3, 0), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

// Does not use the Sockets fixture, as the library has to be stopped here.
TEST(SocketsLibrary, LookupsNeedAStartedLibrary) {
  const BYTE loopback[4] = {127, 0, 0, 1};
  EXPECT_EQ(gethostbyaddr(reinterpret_cast<const char*>(loopback), 4, AF_INET), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  std::u16string text = u"127.0.0.1";
  sockaddr_in address{};
  INT size = sizeof address;
  EXPECT_EQ(WSAStringToAddressW(text.data(), AF_INET, nullptr, reinterpret_cast<LPSOCKADDR>(&address), &size),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(InetAddr, ReadsTheLooseFormsInNetworkOrder) {
  struct Case {
    const char* text;
    std::array<BYTE, 4> bytes;
  };
  // The last part fills the bytes that remain: in 10.258 it covers three, and 258 is 0x000102,
  // giving 10.0.1.2. A lone 3232235777 is 0xC0A80101, or 192.168.1.1.
  const Case cases[] = {
      {"10.1.2.3", {10, 1, 2, 3}}, {"127.1", {127, 0, 0, 1}}, {"0x7f.0.0.01", {127, 0, 0, 1}},
      {"10.258", {10, 0, 1, 2}},   {"3232235777", {192, 168, 1, 1}},
  };
  for (const auto& c : cases) {
    ULONG v = inet_addr(c.text);
    EXPECT_EQ(std::memcmp(&v, c.bytes.data(), 4), 0) << c.text;
  }
  // 08 fails because a leading 0 means octal, which has no digit 8.
  for (const char* bad : {"", "1.2.3.256", "1.2.3.4.5", "a.b.c.d", "1..2", "1.2.3.4:80", "08.1.1.1"})
    EXPECT_EQ(inet_addr(bad), INADDR_NONE) << bad;
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
}

TEST(InetPton, StrictLiteralsOfEachFamily) {
  BYTE out[16] = {};
  EXPECT_EQ(inet_pton(AF_INET, "192.168.0.1", out), 1);
  EXPECT_EQ(out[0], 192);
  EXPECT_EQ(inet_pton(AF_INET, "127.1", out), 0);
  EXPECT_EQ(inet_pton(AF_INET6, "fe80::1", out), 1);
  EXPECT_EQ(out[0], 0xFE);
  EXPECT_EQ(out[15], 1);
  EXPECT_EQ(inet_pton(AF_INET6, "fe80::1%4", out), 0);
  // A bad text gives 0, an unknown family -1 with an error code.
  EXPECT_EQ(inet_pton(99, "1.2.3.4", out), -1);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST_F(Sockets, StringToAddressGivesTheFamilyPortAndScope) {
  std::u16string v4 = u"10.0.0.7:9100";
  sockaddr_in in4{};
  INT size = sizeof in4;
  ASSERT_EQ(WSAStringToAddressW(v4.data(), AF_INET, nullptr, reinterpret_cast<LPSOCKADDR>(&in4), &size), 0);
  EXPECT_EQ(in4.sin_family, AF_INET);
  EXPECT_EQ(in4.sin_port, 0x8C23);  // 9100 in network order
  EXPECT_EQ(in4.sin_addr.s_addr, inet_addr("10.0.0.7"));
  EXPECT_EQ(size, 16);

  std::u16string v6 = u"[fe80::1%12]:631";
  sockaddr_in6 in6{};
  size = sizeof in6;
  ASSERT_EQ(WSAStringToAddressW(v6.data(), AF_INET6, nullptr, reinterpret_cast<LPSOCKADDR>(&in6), &size), 0);
  EXPECT_EQ(in6.sin6_family, AF_INET6);
  EXPECT_EQ(in6.sin6_scope_id, 12u);
  // 631 is 0x0277, which reads as 0x7702 on a little-endian host when stored in network order.
  EXPECT_EQ(in6.sin6_port, 0x7702);
  EXPECT_EQ(size, 28);

  // A short buffer reports the size needed.
  size = 16;
  EXPECT_EQ(WSAStringToAddressW(v6.data(), AF_INET6, nullptr, reinterpret_cast<LPSOCKADDR>(&in6), &size),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(size, 28);
}

TEST_F(Sockets, StringToAddressRefusesWhatIsNoLiteral) {
  // These fail as a name, the wrong family, a port above 65535, an empty text and a character
  // outside ASCII.
  for (std::u16string text : {u"printer01", u"fe80::1", u"10.0.0.1:99999", u"", u"10.0.0.1\u00e9"}) {
    sockaddr_in in4{};
    INT size = sizeof in4;
    EXPECT_EQ(WSAStringToAddressW(text.data(), AF_INET, nullptr, reinterpret_cast<LPSOCKADDR>(&in4), &size),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  }
  // An IPv4 literal, an unclosed bracket and a scope that is no number.
  for (std::u16string text : {u"10.0.0.1", u"[fe80::1", u"fe80::1%x"}) {
    sockaddr_in6 in6{};
    INT size = sizeof in6;
    EXPECT_EQ(WSAStringToAddressW(text.data(), AF_INET6, nullptr, reinterpret_cast<LPSOCKADDR>(&in6), &size),
              SOCKET_ERROR);
  }
}

TEST_F(Sockets, ReverseLookupOfLoopbackUsesTheHostResolver) {
  const BYTE loopback[4] = {127, 0, 0, 1};
  hostent* host = gethostbyaddr(reinterpret_cast<const char*>(loopback), 4, AF_INET);
  ASSERT_NE(host, nullptr) << WSAGetLastError();
  EXPECT_FALSE(std::string(host->h_name).empty());
  EXPECT_EQ(host->h_addrtype, AF_INET);
  EXPECT_EQ(host->h_length, 4);
  EXPECT_EQ(std::memcmp(host->h_addr_list[0], loopback, 4), 0);
  EXPECT_EQ(host->h_addr_list[1], nullptr);
  // An IPv4 address needs 4 bytes, so a length of 3 is refused before any lookup result.
  EXPECT_EQ(gethostbyaddr(reinterpret_cast<const char*>(loopback), 3, AF_INET), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST(HostsText, FirstLineOfTheAddressGivesItsFirstName) {
  const std::uint8_t address[4] = {10, 1, 2, 3};
  const std::uint8_t v6[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  const char* text =
      "# the machine's hosts\r\n"
      "10.1.2.30  other\r\n"
      "  10.1.2.3\tprinthost  alias # comment\r\n"
      "10.1.2.3 second\n"
      "fe80::9 linklocal\n"
      "10.1.2.4\n";
  EXPECT_EQ(qv::net::NameInHostsText(text, address, 4), "printhost");
  EXPECT_EQ(qv::net::NameInHostsText(text, v6, 16), "linklocal");
  const std::uint8_t bare[4] = {10, 1, 2, 4};
  EXPECT_EQ(qv::net::NameInHostsText(text, bare, 4), std::nullopt) << "an address without a name";
  EXPECT_EQ(qv::net::NameInHostsText("#10.1.2.3 commented\n", address, 4), std::nullopt);
}

// The machine is a member, so it exists before SetUp starts the library and outlives the cleanup
// in TearDown.
class MachineSockets : public Sockets {
 protected:
  qv::testing::TempMachine machine_;
};

TEST_F(MachineSockets, ReverseLookupAsksTheMachinesHostsFileFirst) {
  machine_->WriteTextFile(qv::net::kHostsFilePath, "192.0.2.7 accounts-server.example\r\n");
  const BYTE address[4] = {192, 0, 2, 7};
  hostent* host = gethostbyaddr(reinterpret_cast<const char*>(address), 4, AF_INET);
  ASSERT_NE(host, nullptr) << WSAGetLastError();
  EXPECT_STREQ(host->h_name, "accounts-server.example");
  EXPECT_EQ(WSAGetLastError(), 0);
}

}  // namespace
