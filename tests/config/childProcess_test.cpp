#include "childProcess.h"

#include <gtest/gtest.h>

#include "exceptions.h"

namespace mosaro {
namespace {

TEST(ChildProcessTest, RunsFromAnArgumentVectorAndKeepsItsDeadline) {
    TProgramResult r =
        runProgram({"sh", "-c", "printf '%s|' \"$0\" \"$1\"; echo err >&2; exit 3", "a b", "$(x)"}, 10000);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, "a b|$(x)|err\n");
    // output closed early, program still running: the deadline still ends it
    EXPECT_THROW(runProgram({"sh", "-c", "exec >/dev/null 2>&1; sleep 30"}, 300), IOException);
    EXPECT_THROW(runProgram({"no-such-program-here"}, 1000), IOException);
    EXPECT_THROW(startDetached({"no-such-program-here"}), IOException);
}

}  // namespace
}  // namespace mosaro
