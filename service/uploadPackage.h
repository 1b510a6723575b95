#pragma once
// The package description an upload writes beside its media file.
#include <cstdint>
#include <string>

#include "timeUtils.h"

namespace mosaro {

struct UploadPackageValues {
    std::int64_t pid = 0;
    std::int64_t wholeLength = 0;
    std::string contentType;
    std::string extension;  // without the dot
    // Written as if universal seconds, as stored packages have it; readers
    // take the stamp back as local time.
    LocalUnixSecs time;
    std::string title, description;
    int numPreviews = 0;
    std::int64_t bitrate = 0;
    int width = 0, height = 0;
    std::string userName;
    std::int64_t size = 0;
    std::string gps, town, clientFileName;
    std::string transcodingProfile;  // left out when empty
    std::string transcoderDetails;
};

std::string uploadPackageXml(const UploadPackageValues& v);
// Writes target + ".xml.PART", flushes it and renames it to target + ".xml",
// so the content watcher never reads half a description. IOException on failure.
void writeUploadPackage(const std::string& target, const std::string& xml);
// A 64-bit package id from the system's random source.
std::int64_t newUploadPid();

}  // namespace mosaro
