#include "ntlmDigest.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <strings.h>

#include <mutex>

namespace {

using FetchFunction = EVP_MD* (*)(OSSL_LIB_CTX*, const char*, const char*);

struct SharedDigest {
    FetchFunction realFetch = nullptr;
    EVP_MD* md4 = nullptr;  // lives as long as the process, as its context does
};

SharedDigest& sharedDigest() {
    static SharedDigest shared;
    static std::once_flag once;
    std::call_once(once, [] {
        shared.realFetch = reinterpret_cast<FetchFunction>(::dlsym(RTLD_NEXT, "EVP_MD_fetch"));
        if (!shared.realFetch) return;
        OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
        if (!context || !OSSL_PROVIDER_load(context, "legacy")) return;
        shared.md4 = shared.realFetch(context, "MD4", nullptr);
    });
    return shared;
}

}  // namespace

// Takes the place of the crypto library's own (the programs export it, see
// the library's link options); everything but MD4 goes through unchanged.
extern "C" __attribute__((visibility("default"))) EVP_MD* EVP_MD_fetch(OSSL_LIB_CTX* context, const char* algorithm,
                                                                       const char* properties) {
    SharedDigest& shared = sharedDigest();
    if (algorithm && shared.md4 && ::strcasecmp(algorithm, "MD4") == 0 && EVP_MD_up_ref(shared.md4)) return shared.md4;
    return shared.realFetch ? shared.realFetch(context, algorithm, properties) : nullptr;
}

namespace mosaro {

void prepareNtlmDigest() { sharedDigest(); }

}  // namespace mosaro
