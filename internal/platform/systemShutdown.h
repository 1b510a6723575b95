#pragma once
namespace mosaro {
// True while systemd reports the whole system stopping (shutdown or reboot).
bool systemIsShuttingDown();
}  // namespace mosaro
