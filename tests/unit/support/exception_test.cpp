#include <gtest/gtest.h>

#include <string>

#include "support/tarvel_exception.h"

namespace {

TEST(CTarvelException, FreshExceptionHasDefaultsAndTheCodeItWasGiven) {
  CTarvelException e;
  e.SetCode(13);
  EXPECT_STREQ(e.GetFunction(), "NULL");
  EXPECT_STREQ(e.GetFile(), "NULL");
  EXPECT_STREQ(e.GetFileName(), "NULL");
  EXPECT_EQ(e.GetLine(), 0);
  EXPECT_EQ(e.GetCode(), 13u);
}

TEST(CTarvelException, FileNameIsThePartAfterTheLastBackslash) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\src\\bidi\\helper.cpp", "helper.cpp"},
      {"helper.cpp", "helper.cpp"},
      {"C:\\src\\bidi\\", "C:\\src\\bidi\\"},  // ends with a backslash: the whole path
  };
  for (const Case& c : cases) {
    CTarvelDebugInfo info;
    info.SetFile(c.path);
    EXPECT_STREQ(info.GetFileName(), c.name) << c.path;
  }
}

TEST(CTarvelException, TextsAreCutTo259AndNullChangesNothing) {
  CTarvelException e;
  e.SetFunction(std::string(300, 'f').c_str());
  e.SetFile((std::string(270, 'd') + "\\x.cpp").c_str());
  EXPECT_EQ(std::string(e.GetFunction()), std::string(259, 'f'));
  EXPECT_EQ(std::string(e.GetFile()), std::string(259, 'd'));
  e.SetFunction(nullptr);
  e.SetFile(nullptr);
  EXPECT_EQ(std::string(e.GetFunction()), std::string(259, 'f'));
}

TEST(CTarvelException, CopyPointsItsFileNameIntoItsOwnText) {
  CTarvelException e;
  e.SetCode(87);
  e.SetFunction("CTarvelBidiSettingsHelper::Query");
  e.SetFile("C:\\src\\bidi.cpp");
  e.SetLine(41);
  CTarvelException copy;
  try {
    throw e;
  } catch (const CTarvelException& caught) {
    copy = caught;
  }
  e.SetFile("C:\\other\\changed.cpp");
  EXPECT_STREQ(copy.GetFileName(), "bidi.cpp");
  EXPECT_STREQ(copy.GetFunction(), "CTarvelBidiSettingsHelper::Query");
  EXPECT_EQ(copy.GetLine(), 41);
  EXPECT_EQ(copy.GetCode(), 87u);
}

TEST(IPCException, WhatIsMessageDetailAndPlace) {
  Larkspur::IPCException e(76, "CreatePipe failed");
  EXPECT_STREQ(e.what(), "CreatePipe failed (IPCException - line 76 of ..\\..\\core\\libs\\Larkspur\\PrintPreviewApp)");
  Larkspur::IPCException copy(e);
  EXPECT_STREQ(copy.what(), e.what());
  Larkspur::IPCException noMessage(3, nullptr);
  EXPECT_STREQ(noMessage.what(), " (IPCException - line 3 of ..\\..\\core\\libs\\Larkspur\\PrintPreviewApp)");
}

// A text handed out earlier stays valid and unchanged when what() is asked again.
TEST(IPCException, WhatKeepsTheTextItHandedOut) {
  const Larkspur::IPCException e(76, "ConnectNamedPipe failed while waiting for the preview application");
  const char* first = e.what();
  const std::string expected = first;
  const char* second = e.what();
  EXPECT_EQ(second, first);
  EXPECT_EQ(std::string(first), expected);
  Larkspur::IPCException other(3, nullptr);
  other = e;
  EXPECT_EQ(std::string(other.what()), expected);
  EXPECT_EQ(other.what(), other.what());
}

}  // namespace
