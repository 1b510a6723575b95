#pragma once
// A profile of the FTP synchronisation tool and the lftp script that
// mirrors it: media files first, the package ".xml" files in a second pass,
// every file downloaded under a temporary name and renamed when complete.
#include <string>
#include <vector>

namespace mosaro {

struct TFtpSyncProfile {
    std::string host;
    int port = 21;
    std::string user;
    std::string password;  // handed to lftp through its environment only
    std::string remoteFolder = "/";
    std::string localFolder;
    std::string logFolder;
    bool logging = false;
};

struct TFtpSyncArguments {
    std::string name;
    std::string dataFolder;  // ends in "/"
    bool quiet = false;
    bool debug = false;
};

// "<name> /REVERERDATA:<folder> [/QUIET] [/DEBUG] [/INIT]"; switches in
// any case. Raises std::invalid_argument with the reason.
TFtpSyncArguments parseFtpSyncArguments(const std::vector<std::string>& args);
// Raises std::runtime_error naming what is missing or wrong.
TFtpSyncProfile readFtpSyncProfile(const std::string& path);
// The extension of the profiles: Sync/FilesExt of the settings file in the folder, else ".ini".
std::string profileExtension(const std::string& dataFolder);
// The commands lftp runs; no password in them.
std::string lftpScript(const TFtpSyncProfile& profile);
// A text as one lftp word: in double quotes, with \ and " escaped.
std::string lftpQuoted(const std::string& text);

}  // namespace mosaro
