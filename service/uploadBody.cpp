/*
 * Receives the parts of one multipart upload, collecting plain fields in a map and streaming the
 * file part to a temporary file. fileStarted must come before fileData has any effect, and
 * closeFile ends the writing. Disk space is checked at the start and again as bytes arrive.
 */
#include "uploadBody.h"

#include <cmath>

#include "fileMove.h"
#include "logHandler.h"
#include "timeUtils.h"
#include "transcodeProgressServer.h"
#include "uploadNames.h"

namespace mosaro {

namespace {

constexpr std::int64_t kSpaceCheckEvery = 8 * 1024 * 1024;

}  // namespace

TUploadBody::TUploadBody(UploadBodyContext context, TTranscodeProgressServer& progress)
    : context_(std::move(context)), progress_(progress) {}

// The reserve comes on top of the request: asking for 8 MiB needs 72 MiB free.
void TUploadBody::checkFreeSpace(std::int64_t needed) const {
    if (freeDiskSpaceBytes(context_.tempFolder) < needed + kReserveBytes)
        throw IOException("Not enough disk space for the upload in %s", context_.tempFolder);
}

void TUploadBody::fileStarted(const std::string& partName, const std::string& fileName) {
    // tempPath_ outlives closeFile, so a second file is refused even after the first was closed.
    if (file_ || !tempPath_.empty()) throw Exception("An upload holds one file only");
    fields_["origFileName"] = fileName;
    fields_["uploadTok"] = partName;
    token_ = partName;
    file_ = TJQFileStream::CreateTemp(context_.tempFolder, "jqupload-", uploadTempSuffix(fileName, nowLocalUnix()));
    tempPath_ = file_->getFileName();
    getLog().statusFmt("Handling upload from %s:%d, expecting ~%d bytes: writing to %s", context_.peerIP,
                       context_.peerPort, context_.contentLength, tempPath_);
    checkFreeSpace(std::max<std::int64_t>(context_.contentLength, 0));
}

void TUploadBody::fileData(const char* data, std::size_t size) {
    if (!file_) return;
    file_->write(data, std::int64_t(size));
    written_ += std::int64_t(size);
    // The limit starts at 0, so the first piece is checked too, then about every 8 MiB. This also
    // covers uploads of unknown length.
    if (written_ >= nextSpaceCheck_) {
        checkFreeSpace(kSpaceCheckEvery);
        nextSpaceCheck_ = written_ + kSpaceCheckEvery;
    }
}

void TUploadBody::field(const std::string& name, const std::string& value) { fields_[name] = value; }

void TUploadBody::progressAfter(const TMultipartParser& parser) {
    if (!parser.inFilePart() || context_.contentLength <= 0) return;
    // Consumed counts the whole body, so 50 of 200 bytes is 25.
    int percent = int(std::min<std::int64_t>(parser.consumed() * 100 / context_.contentLength, 100));
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    progress_.update(token_, "Uploading", context_.contentLength, percent);
}

// Can be called repeatedly or without a file.
void TUploadBody::closeFile() {
    if (file_) file_->close();
    file_.reset();
}

}  // namespace mosaro
