/*
 * Writes each error to standard error after the program's name and flushes it.
 */
#include "prompter.h"

#include <cstdio>

#include "programNames.h"

namespace mosaro {

void TStderrPrompter::error(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", kConfigProgramFile, text.c_str());
    std::fflush(stderr);
}

}  // namespace mosaro
