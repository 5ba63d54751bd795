#pragma once
// The name of the user running the program, from the system's account
// record: the full name kept in its comment (GECOS) field, or the login name.
#include <string>

namespace velloq::OSuserName {

// The full name.
std::string OSUserName();
// The login name when shortName, else the full name; empty when the account
// has no record.
std::string OSUserNameOSX(bool shortName);

// The rule behind both, for one account record: the full name is the
// comment field up to its first comma, and the login name stands in when
// that is empty. The result is UTF-8; a field in another encoding is read as
// Latin-1.
std::string nameFromAccount(const std::string& loginName, const std::string& comment, bool shortName);

} // namespace velloq::OSuserName
