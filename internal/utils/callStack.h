#pragma once
// Return-address capture for exceptions and crash logs. Capture is cheap (no
// allocation, no symbol lookup); names, files and lines are looked up only
// when a stack is printed.
#include <array>
#include <cstdint>
#include <string>

namespace mosaro {

constexpr int kCallStackDepth = 37;

struct CallStack {
    std::array<std::uintptr_t, kCallStackDepth> frames{};  // 0 ends the list
    int count() const;
};

// Fills `stack` with the caller's return addresses, skipping `skip` frames
// above the caller. Unused entries are 0.
void captureCallStack(CallStack& stack, int skip = 0);

// "[" entries joined by "," "]": "Module <file>, <routine>, line <n>", the
// routine alone without a file, the address as upper-case hex without a
// routine, "(no debug info)" for addresses outside any loaded image.
std::string callStackText(const CallStack& stack);

// The stack of the exception constructed most recently on this thread.
const CallStack& lastExceptionStack();
void setLastExceptionStack(const CallStack& stack);

// Loads the unwinder ahead of time: its first use allocates.
void initCallStackCapture();

}  // namespace mosaro
