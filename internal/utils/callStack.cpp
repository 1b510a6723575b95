/*
 * Records return addresses cheaply and turns them into text only on request. captureCallStack
 * fills a fixed array through backtrace(), and callStackText later resolves each address with
 * dladdr and libbacktrace, demangles the names and joins the entries. A thread-local copy holds
 * the stack last stored on each thread, so a handler has to read it before another exception is
 * constructed there.
 */
#include "callStack.h"

#include <backtrace.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "jqFormat.h"

namespace mosaro {

int CallStack::count() const {
    // A full array has no terminating 0; the depth bound ends the scan then.
    int n = 0;
    while (n < kCallStackDepth && frames[n] != 0) ++n;
    return n;
}

void captureCallStack(CallStack& stack, int skip) {
    stack.frames.fill(0);
    constexpr int kMaxSkip = 8;
    // Room for the full depth, the largest skip and this function's own frame: the request below
    // asks for at most 37 + 8 + 1 = 46 addresses.
    void* raw[kCallStackDepth + kMaxSkip + 1];
    if (skip < 0) skip = 0;
    if (skip > kMaxSkip) skip = kMaxSkip;
    int got = backtrace(raw, kCallStackDepth + skip + 1);
    // With skip 1, raw[0] is this function and raw[1] its caller, so recording starts at raw[2].
    // When backtrace returns fewer frames than asked for, the remaining entries keep the 0 set
    // above.
    int first = skip + 1;  // this function's own frame is never recorded
    for (int i = first, k = 0; i < got && k < kCallStackDepth; ++i, ++k) {
        // An address inside the call instruction, so the line lookup lands
        // on the calling line.
        stack.frames[k] = reinterpret_cast<std::uintptr_t>(raw[i]) - 1;
    }
}

namespace {

thread_local CallStack tLastStack;

backtrace_state* symbolState() {
    static backtrace_state* state = backtrace_create_state(nullptr, 1, nullptr, nullptr);
    return state;
}

struct FrameInfo {
    std::string file;
    std::string function;
    int line = 0;
    bool found = false;
};

int onPcInfo(void* data, uintptr_t, const char* file, int line, const char* function) {
    auto* info = static_cast<FrameInfo*>(data);
    // Inlined calls report the innermost routine first; the last report is
    // the real function the address lies in, which is what the entry names.
    if (function == nullptr && file == nullptr) return 0;
    info->found = true;
    // Both texts are cleared so that a report lacking one of them does not keep the value of the
    // report before it.
    info->file.clear();
    info->function.clear();
    if (file) {
        const char* slash = std::strrchr(file, '/');
        info->file = slash ? slash + 1 : file;
    }
    if (function) info->function = function;
    info->line = line;
    // Zero asks libbacktrace for the next report; another value would stop at the innermost
    // inlined routine.
    return 0;
}

void onSymInfo(void* data, uintptr_t, const char* symname, uintptr_t, uintptr_t) {
    auto* info = static_cast<FrameInfo*>(data);
    // The symbol table only fills a gap and never replaces a name found in the debug info.
    if (symname && info->function.empty()) info->function = symname;
}

void onError(void*, const char*, int) {}

std::string demangle(const std::string& name) {
    int status = 0;
    char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    // A name the demangler rejects is returned unchanged.
    if (status != 0 || d == nullptr) return name;
    std::string out = d;
    std::free(d);
    return out;
}

// Mangled constructors of exception classes: <...>Exception C1/C2/CI...
bool isExceptionConstructor(const std::string& mangled) {
    // The search goes on after each hit, since the word may also occur in an enclosing scope. In
    // "_ZN6mosaro9ExceptionC1E..." the "C1" directly behind the word makes the match.
    auto pos = mangled.find("Exception");
    while (pos != std::string::npos) {
        std::size_t after = pos + 9;
        if (after + 1 < mangled.size() && mangled[after] == 'C' &&
            (mangled[after + 1] == '1' || mangled[after + 1] == '2' || mangled[after + 1] == 'I'))
            return true;
        pos = mangled.find("Exception", after);
    }
    return false;
}

FrameInfo lookup(std::uintptr_t pc) {
    FrameInfo info;
    if (backtrace_state* st = symbolState()) {
        backtrace_pcinfo(st, pc, onPcInfo, onError, &info);
        if (info.function.empty()) backtrace_syminfo(st, pc, onSymInfo, onError, &info);
    }
    return info;
}

}  // namespace

std::string callStackText(const CallStack& stack) {
    static std::mutex lookupLock;  // libbacktrace's reader is not reentrant for first loads
    std::lock_guard<std::mutex> guard(lookupLock);
    std::string out = "[";
    int n = stack.count();
    // The bound n - 1 below keeps the last entry even if all frames look like constructors; an
    // empty stack gives "[]".
    int first = 0;
    // The exception's own constructors are not where the error came from.
    while (first < n - 1 && isExceptionConstructor(lookup(stack.frames[first]).function)) ++first;
    for (int i = first; i < n; ++i) {
        if (i > first) out += ",";
        std::uintptr_t pc = stack.frames[i];
        Dl_info dl{};
        if (dladdr(reinterpret_cast<void*>(pc), &dl) == 0) {
            out += "(no debug info)";
            continue;
        }
        FrameInfo info = lookup(pc);
        // Last source for a name, after debug info and symbol table. It is mangled like the
        // others, so demangling has to come after it.
        if (info.function.empty() && dl.dli_sname) info.function = dl.dli_sname;
        if (!info.function.empty()) info.function = demangle(info.function);
        if (!info.file.empty() && !info.function.empty()) {
            out += jqFormat("Module %s, %s, line %d", info.file, info.function, info.line);
        } else if (!info.function.empty()) {
            out += info.function;
        } else {
            out += jqFormat("%.16X", static_cast<unsigned long long>(pc));
        }
    }
    out += "]";
    return out;
}

const CallStack& lastExceptionStack() { return tLastStack; }

void setLastExceptionStack(const CallStack& stack) { tLastStack = stack; }

void initCallStackCapture() {
    void* dummy[2];
    backtrace(dummy, 2);
}

}  // namespace mosaro
