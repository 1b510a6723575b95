#include "systemdServiceManager.h"

#include <gtest/gtest.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include "serviceErrors.h"

namespace mosaro {
namespace {

// Only on a machine booted with systemd: it answers "inactive" for names it
// does not know, which must read as "does not exist", not as stopped.
TEST(SystemdServiceManager, UnknownUnitsDoNotExist) {
    if (sd_booted() <= 0) GTEST_SKIP() << "not booted with systemd";
    SystemdServiceManager manager;
    std::string name = "mosaro-no-such-unit-" + std::to_string(::getpid());
    EXPECT_FALSE(manager.exists(name));
    try {
        manager.query(name);
        ADD_FAILURE() << "unknown unit answered";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.code(), serviceError::doesNotExist);
    }
}

}  // namespace
}  // namespace mosaro
