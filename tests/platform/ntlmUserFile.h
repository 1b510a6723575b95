#pragma once
// A test-program-wide NTLM user file for the login mechanism, which reads its
// users and the computer name from the environment: set before any thread
// starts, removed at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace mosaro::testing {

class NtlmUserFile : public ::testing::Environment {
public:
    NtlmUserFile(std::string prefix, std::string users) : prefix_(std::move(prefix)), users_(std::move(users)) {}
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / (prefix_ + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "users") << users_;
        setenv("NTLM_USER_FILE", (dir_ / "users").c_str(), 1);
        setenv("NETBIOS_COMPUTER_NAME", "TESTHOST", 1);
        setenv("NETBIOS_DOMAIN_NAME", "TESTHOST", 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

private:
    std::string prefix_;
    std::string users_;
    std::filesystem::path dir_;
};

}  // namespace mosaro::testing
