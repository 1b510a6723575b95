#pragma once
// The system's exception classes. Every exception records the constructing
// thread's call stack in itself (and as this thread's last exception stack),
// so a log line can show where an unexpected error came from.
#include <exception>
#include <string>

#include "callStack.h"
#include "jqFormat.h"

namespace mosaro {

class Exception : public std::exception {
public:
    explicit Exception(std::string message);
    template <typename A1, typename... A>
    Exception(JqFormatString fmt, const A1& a1, const A&... rest) : Exception(jqFormat(fmt, a1, rest...)) {}

    const char* what() const noexcept override { return message_.c_str(); }
    void setMessage(std::string m) { message_ = std::move(m); }
    const CallStack& callStack() const noexcept { return stack_; }
    // The system's class name, as log lines print it.
    virtual const char* className() const noexcept { return "Exception"; }

private:
    std::string message_;
    CallStack stack_;
};

#define MOSARO_EXCEPTION_CLASS(Name, Base)                                \
    class Name : public Base {                                            \
    public:                                                               \
        using Base::Base;                                                 \
        const char* className() const noexcept override { return #Name; } \
    }

MOSARO_EXCEPTION_CLASS(InitialisationException, Exception);
MOSARO_EXCEPTION_CLASS(InterruptedException, Exception);
MOSARO_EXCEPTION_CLASS(TimeoutException, Exception);
MOSARO_EXCEPTION_CLASS(IOException, Exception);
MOSARO_EXCEPTION_CLASS(XMLException, Exception);

class CollectionElementMissingException : public Exception {
public:
    using Exception::Exception;
    const char* className() const noexcept override { return "CollectionElementMissingException"; }
    // highest < 0 means the container is empty.
    static CollectionElementMissingException CreateForIndex(long long index, long long highest);
    static CollectionElementMissingException CreateForKey(const std::string& key);
};

}  // namespace mosaro
