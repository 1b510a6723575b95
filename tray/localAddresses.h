#pragma once
// The machine's IPv4 addresses as the tray lists them: in the system's
// order, without "0.0.0.0" and "127.0.0.1". Never raises; a failed query
// gives what was collected.
#include <string>
#include <vector>

namespace mosaro {

std::vector<std::string> listLocalIpv4Addresses();

}  // namespace mosaro
