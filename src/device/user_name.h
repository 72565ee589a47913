// The user's name as the driver reports it, with the network client's name (NWUSERNAME) taking
// precedence, and the kind of remote session.
#pragma once

#include <string>

namespace qv::device {

// The INI file (in the Windows folder) that remembers a network client's user name.
inline constexpr const char16_t* kNetworkUserIni = u"qvmnwun.ini";

// 1 with the name: NWUSERNAME when set and not empty (remembered in the INI file when
// updateIni), else the account name of the thread (a remembered network name is forgotten when
// updateIni and the process has USERNAME). 0 when no name can be read (name is then empty).
int ReadUserName(std::u16string& name, bool updateIni);
// 1 with the network user name remembered in the INI file, 0 when none is.
int ReadStoredNetworkUserName(std::u16string& out);
// SESSIONNAME contains "ICA".
bool IsIcaSession();

}  // namespace qv::device
