#include "codeValue.h"

#include <string>

#include "jqEncryption.h"
#include "settingsKey.h"

namespace {

// One result per thread: callers on different threads never see each
// other's texts.
thread_local std::string result;

const char* keep(std::string text) noexcept {
    result.swap(text);
    return result.c_str();
}

const char* empty() noexcept {
    result.clear();
    return result.c_str();
}

}  // namespace

extern "C" const char* EncodeValueString(const char* plain) {
    try {
        std::optional<std::string> key = mosaro::settingsKey();
        if (!key) return empty();
        // Values made here carry 0 as their random word.
        return keep(mosaro::TJQEncryption::encryptText(plain ? plain : "", *key, 0));
    } catch (...) {
        return empty();
    }
}

extern "C" const char* DecodeValueString(const char* text) {
    try {
        const std::string value = text ? text : "";
        if (!mosaro::TJQEncryption::isEncryptedText(value)) return keep(value);
        std::optional<std::string> key = mosaro::settingsKey();
        if (!key) return empty();
        return keep(mosaro::TJQEncryption::decryptText(value, *key));
    } catch (...) {
        return empty();
    }
}
