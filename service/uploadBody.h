#pragma once
// Where the parts of an upload body go: plain fields into the upload's
// fields, the file part into a new temporary file (mode 0600) as it arrives,
// with the free disk space watched and the upload's progress published.
#include <cstdint>
#include <memory>
#include <string>

#include "fileStream.h"
#include "multipartParser.h"
#include "transcoderRuns.h"

namespace mosaro {

class TTranscodeProgressServer;

struct UploadBodyContext {
    std::string tempFolder;  // with a trailing "/"
    std::string peerIP;
    int peerPort = 0;
    std::int64_t contentLength = 0;  // 0 or less: unknown
};

class TUploadBody : public TMultipartParser::Handler {
public:
    // Free space an upload always leaves on the temporary folder's volume.
    static constexpr std::int64_t kReserveBytes = 64 * 1024 * 1024;

    TUploadBody(UploadBodyContext context, TTranscodeProgressServer& progress);

    void fileStarted(const std::string& partName, const std::string& fileName) override;
    void fileData(const char* data, std::size_t size) override;
    void field(const std::string& name, const std::string& value) override;
    // After each piece of the body: publishes the percentage when it changed.
    void progressAfter(const TMultipartParser& parser);

    UploadFields& fields() { return fields_; }
    const std::string& token() const { return token_; }
    // "" until the file part began.
    const std::string& tempPath() const { return tempPath_; }
    void closeFile();

private:
    void checkFreeSpace(std::int64_t needed) const;

    UploadBodyContext context_;
    TTranscodeProgressServer& progress_;
    UploadFields fields_;
    std::string token_;
    std::string tempPath_;
    std::unique_ptr<TJQFileStream> file_;
    std::int64_t written_ = 0;
    std::int64_t nextSpaceCheck_ = 0;
    int lastPercent_ = -1;
};

}  // namespace mosaro
