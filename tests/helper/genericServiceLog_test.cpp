/*
 * Runs a fresh log in a death-test child process and expects severe to return, fatal to exit with
 * code 1, and both messages on stderr in order.
 */
#include "genericServiceLog.h"

#include <gtest/gtest.h>

namespace mosaro {
namespace {

TEST(GenericServiceLog, SevereGoesOnAndFatalEndsTheProcessWithoutAWindow) {
    EXPECT_EXIT(
        {
            auto* log = hasLog() ? nullptr : new TGenericServiceLog(nullptr);
            if (!log) std::exit(3);
            log->severe("first trouble");  // reported, and the helper goes on
            log->fatal("the end");
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "first trouble(.|\n)*the end");
}

}  // namespace
}  // namespace mosaro
