// The user a job is printed as: a name from outside (a CUPS job's user, qvprint's --user) made
// into an account of the machine, which the process then acts as for the whole job, as the
// spooler takes on the identity of the user who sent a job while it renders it.
#pragma once

#include <string>
#include <string_view>

#include "platform/machine/machine.h"

namespace qv::host {

// The account name a user name from outside becomes. Different names never become one account:
// letters and digits (of any script, when they are well-formed UTF-8), '_', '-', '@' and '.'
// stay as they are; every other byte becomes "~XX" (its value in hexadecimal), the '~' too, and
// so do a leading '.', a trailing '.' (Windows drops it from a folder's name) and the first
// letter of a device name such as "CON" or "lpt1.x" (no folder can have it). A name that would
// take more than 64 bytes keeps its first part and ends with "~~" and 16 hexadecimal digits of
// its SHA-256 hash; an empty name becomes "~". Names that differ only in case are one account,
// as Windows compares account names without regard to case (and so do the users' folders).
std::string MachineUserName(std::string_view user);

// The machine's account for the user name: the account of that name when the machine knows one
// (its own user included), else a new one in the domain of the machine's current user, with a
// SID made from the SHA-256 hash of the name in capitals.
qv::machine::User JobAccount(qv::machine::Machine& machine, std::string_view user);

// Makes the process act as the user's account (qv::kernel::SetProcessUser) on the current
// machine, for everything the plug-in reads of its user: GetUserNameW, the token, HKCU, the
// spooler job's user, the user's folders and variables. The machine's own user stays as it is.
void UseJobUser(qv::machine::Machine& machine, std::string_view user);

}  // namespace qv::host
