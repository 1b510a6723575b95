// The library as the programs meet it: loaded at run time, its values read
// by the settings accessor and the other way round, and one result per thread.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../utils/settingsTestSupport.h"
#include "iniFile.h"
#include "jqEncryption.h"

namespace mosaro {
namespace {

using Export = const char* (*)(const char*);

// Opens the library afresh for each test and finds its two functions by name, so these tests
// depend on the exported names and not on a header.
class CodeValueLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here instead of at the first call, and
        // RTLD_LOCAL keeps the library's symbols out of the test program's own lookup.
        handle_ = ::dlopen(MOSARO_BIN_DIR "/libcodevalue.so.1", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << ::dlerror();
        encode_ = reinterpret_cast<Export>(::dlsym(handle_, "EncodeValueString"));
        decode_ = reinterpret_cast<Export>(::dlsym(handle_, "DecodeValueString"));
        ASSERT_NE(encode_, nullptr);
        ASSERT_NE(decode_, nullptr);
        EXPECT_EQ(
            ::dlsym(
                handle_,
                "_ZN6mosaro13TJQEncryption11encryptTextESt17basic_string_viewIcSt11char_traitsIcEES4_St8optionalIjE"),
            nullptr)
            << "the encryption inside stays hidden";
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, when the handle can still be null.
        if (handle_) ::dlclose(handle_);
    }

    testing::TestKeyFile key_;
    void* handle_ = nullptr;
    Export encode_ = nullptr;
    Export decode_ = nullptr;
};

TEST_F(CodeValueLibrary, ValuesCrossBetweenTheLibraryAndTheSettingsFile) {
    TSettingsAccessor ini{std::string(testing::kTestSettingsKey)};
    // With false the text is stored as it is, already encoded by the library; reading with true
    // then has the accessor decode it.
    ini.setValue("Admin", "Password", false, encode_("from the library"));
    EXPECT_EQ(ini.getValue("Admin", "Password", true), "from the library");

    ini.setValue("Admin", "Password", true, "from the program");
    // Without the third argument the stored text comes back still encoded, which is what the
    // library's decoder needs.
    const std::string stored = ini.getValue("Admin", "Password");
    // Text positions 24-28 carry the header's random word: 0 from the library.
    EXPECT_EQ(std::string(encode_("x")).substr(24, 5), "aaaaa");
    EXPECT_NE(stored.substr(24, 5), "aaaaa") << "programs draw a random word";
    EXPECT_EQ(std::string(decode_(stored.c_str())), "from the program");
}

TEST_F(CodeValueLibrary, EachThreadKeepsItsOwnResult) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const std::string plain = "value of thread " + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                const char* encoded = encode_(plain.c_str());
                // Copied at once, so that the input of the decode call does not lie in memory the
                // library may reuse for its next result.
                const std::string copy = encoded;
                // Mismatches are counted in an atomic and judged on the main thread after all
                // joins.
                if (std::string(decode_(copy.c_str())) != plain) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace mosaro
