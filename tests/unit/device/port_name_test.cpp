#include <gtest/gtest.h>

#include <string>

#include "device/printer_identity.h"
#include "device/printer_port.h"

namespace {

using qv::device::PrinterPort;

struct ParseCase {
  std::u16string name;
  bool parseUnknownAsHost;
  bool answer;
  int type;
  std::u16string address;
  int portNumber;
};

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(ParsePortName, ClassifiesByTheFirstRuleThatMatches) {
  const ParseCase cases[] = {
      {u"IP_10.1.2.3", true, true, 1, u"10.1.2.3", 9100},
      {u"HST_printer01", true, true, 0, u"printer01", 9100},
      {u"10.1.2.3:raw", true, true, 1, u"10.1.2.3", 9100},
      {u"printer01:raw", true, true, 0, u"printer01", 9100},
      {u"USB003", true, true, 5, u"USB003", 3},
      {u"DOT4_012", true, true, 4, u"DOT4_012", 12},
      {u"LPT2:", true, true, 6, u"LPT2:", 2},
      {u"WSD-1234-abcd", true, true, 11, u"WSD-1234-abcd", 0},
      {u"TS005", true, true, 8, u"TS005", 5},
      {u"client:2:LPT1", true, true, 7, u"client:2:LPT1", 0},
      {u"\\\\SERVER\\Laser", true, true, 3, u"\\\\SERVER\\Laser", 0},
      {u"http://10.0.0.5/.ipp/queue", true, true, 13, u"10.0.0.5", 9100},
      {u"printer01:9101", true, true, 0, u"printer01", 9101},
      {u"printer01:9101", false, false, 12, u"", 0},
      {u"FILE:", true, true, 10, u"", 0},
      {u"COM1:", true, true, 9, u"", 0},
      {u"", true, false, 12, u"", 0},
      // A prefix without the address it announces names no port.
      {u"IP_", true, false, 12, u"", 0},
      {u"HST_", true, false, 12, u"", 0},
      {u"IPX_", true, false, 12, u"", 0},
      {u":raw", true, false, 12, u"", 0},
      {u":9100", true, false, 12, u"", 0},
  };
  for (const auto& c : cases) {
    PrinterPort port(c.name.c_str());
    port.SetParseUnknownAsHost(c.parseUnknownAsHost);
    EXPECT_EQ(port.ParsePortName(false), c.answer) << Narrow(c.name);
    EXPECT_EQ(port.Type(), c.type) << Narrow(c.name);
    EXPECT_EQ(port.Address(), c.address) << Narrow(c.name);
    EXPECT_EQ(port.PortNumber(), c.portNumber) << Narrow(c.name);
  }
}

TEST(GetAddress, AnEmptyAddressIsNoAddress) {
  struct Case {
    std::u16string name;
    bool answer;
    std::u16string address;
  };
  const Case cases[] = {
      {u"IP_10.1.2.3", true, u"10.1.2.3"}, {u"USB003", true, u"USB003"}, {u"IP_", false, u""},
      {u"HST_", false, u""},               {u":raw", false, u""},        {u"COM", false, u""},
      {u"FILE:", false, u""},
  };
  for (const auto& c : cases) {
    PrinterPort port(c.name.c_str());
    std::u16string address = u"unchanged";
    EXPECT_EQ(port.GetAddress(address), c.answer) << Narrow(c.name);
    EXPECT_EQ(address, c.answer ? c.address : u"unchanged") << Narrow(c.name);
  }
}

TEST(ParsePortName, SessionAndClientPortTests) {
  struct Case {
    std::u16string name;
    bool session, client;
  };
  const Case cases[] = {
      {u"TSa05", true, false},  {u"TS0a5", false, false},   {u"TS", true, false},
      {u"TS1", true, false},    {u"TS00-1", false, false},  {u"ts005", false, false},
      {u"CLIENT:2:LPT1", false, true}, {u"client:0:LPT1", false, false}, {u"client::LPT1", false, false},
      {u"client:2", false, false},     {u"Client#\\PC\\Laser", false, true}, {u"CLIENT#/PC/Laser", false, true},
  };
  for (const auto& c : cases) {
    PrinterPort port(c.name.c_str());
    EXPECT_EQ(port.IsSessionPort(), c.session) << Narrow(c.name);
    EXPECT_EQ(port.IsClientPort(), c.client) << Narrow(c.name);
  }
}

TEST(ParsePortName, IppPortWithoutTwoSlashesKeepsTheWholeName) {
  PrinterPort port(u"printer/.ipp/queue");
  EXPECT_FALSE(port.ParseIppPort());
  EXPECT_EQ(port.Address(), u"printer/.ipp/queue");
  // Two slashes only after "/.ipp" name no host either.
  PrinterPort late(u"x/.ipp//y");
  EXPECT_FALSE(late.ParseIppPort());
  EXPECT_EQ(late.Address(), u"x/.ipp//y");
}

TEST(PortTypeCode, UpperCasedNameAndFirstTestThatHolds) {
  struct Case {
    const char16_t* name;
    int code;
  };
  const Case cases[] = {{u"usb001", 4}, {u"LPT1:USB", 1}, {u"lpt2:", 2}, {u"LPT3:", 3}, {u"DOT4_001", 5},
                        {u"file:", 6},  {u"C:\\out.prn", 8}, {u"IP_10.0.0.1", 0}, {nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(qv::device::PortTypeCode(c.name), c.code);
}

}  // namespace
