/*
 * Checks that the helpers with Win32 names work on errno values, turning a failed call into an
 * exception that carries the code and the system's text for it.
 */
#include "win32Error.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace mosaro;

TEST(Win32Error, ChecksCarryTheErrnoAndItsText) {
    EXPECT_EQ(win32ErrorText(ENOENT), std::strerror(ENOENT));
    // An unknown code still gives some text, so a message is not left blank.
    EXPECT_FALSE(win32ErrorText(99999).empty());

    try {
        win32CheckHandle(::open("/nonexistent/mosaro-win32Error-test", O_RDONLY | O_CLOEXEC));
        FAIL();
    } catch (const Win32Exception& e) {
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_EQ(std::string(e.what()), win32ErrorText(ENOENT));
        EXPECT_STREQ(e.className(), "Win32Exception");
    }
    try {
        win32CheckCode(EAGAIN);
        FAIL();
    } catch (const Exception& e) {  // callers may catch the base
        // The cast throws if the object caught through its base is not a Win32Exception.
        EXPECT_EQ(dynamic_cast<const Win32Exception&>(e).code(), EAGAIN);
    }
    errno = EACCES;
    EXPECT_EQ(lastErrorText(), win32ErrorText(EACCES));
    EXPECT_THROW(win32Check(false), Win32Exception);
    EXPECT_NO_THROW(win32Check(true));
    EXPECT_NO_THROW(win32CheckCode(0));
    // Descriptor 0 counts as valid and is handed back, so the check can wrap an open call
    // directly.
    EXPECT_EQ(win32CheckHandle(0), 0);
}
