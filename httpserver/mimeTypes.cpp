/*
 * Maps file extensions to content types through one hash map. dotted gives every source the same
 * key form, lower case with a leading dot, and mimeTypeForFile relies on it. The constructor and
 * loadFile insert with emplace, so the first entry for an extension stays, while addMimeType
 * replaces an existing one.
 */
#include "mimeTypes.h"

#include <fstream>
#include <sstream>

#include "asciiCase.h"
#include "exceptions.h"

namespace mosaro {

namespace {

std::string dotted(std::string_view ext) {
    std::string e = asciiLowerCase(ext);
    // "JPG" and ".jpg" both become ".jpg"; an empty text becomes a lone dot.
    if (e.empty() || e[0] != '.') e.insert(e.begin(), '.');
    return e;
}

constexpr std::pair<const char*, const char*> kBuiltIn[] = {
    {"html", "text/html"},        {"htm", "text/html"},       {"css", "text/css"},    {"js", "text/javascript"},
    {"json", "application/json"}, {"xml", "text/xml"},        {"txt", "text/plain"},  {"csv", "text/csv"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},     {"gif", "image/gif"},   {"png", "image/png"},
    {"ico", "image/x-icon"},      {"svg", "image/svg+xml"},   {"mp4", "video/mp4"},   {"m4v", "video/x-m4v"},
    {"m4a", "audio/mp4"},         {"mov", "video/quicktime"}, {"mp3", "audio/mpeg"},  {"wmv", "video/x-ms-wmv"},
    {"wma", "audio/x-ms-wma"},    {"asf", "video/x-ms-asf"},  {"flv", "video/x-flv"}, {"rss", "application/rss+xml"},
    {"pdf", "application/pdf"},
};

}  // namespace

TIdMimeTable::TIdMimeTable(const std::string& mimeTypesFile) {
    for (const auto& [ext, type] : kBuiltIn) types_.emplace(dotted(ext), type);
    if (!mimeTypesFile.empty()) loadFile(mimeTypesFile);
}

void TIdMimeTable::loadFile(const std::string& path) {
    // If the file cannot be opened, the first getline fails and the table stays as it was, without
    // an error.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string type, ext;
        // Skips lines that are blank once the comment is cut. A type without extensions adds
        // nothing either.
        if (!(words >> type)) continue;
        while (words >> ext) types_.emplace(dotted(ext), type);  // built-in entries win
    }
}

void TIdMimeTable::addMimeType(std::string_view extension, std::string_view mimeType) {
    if (extension.empty()) throw Exception("Extension is empty");
    if (mimeType.empty()) throw Exception("Mimetype is empty");
    std::string key = dotted(extension);
    // Looked up first because emplace would leave an existing entry unchanged.
    auto it = types_.find(key);
    if (it != types_.end())
        it->second = std::string(mimeType);
    else
        types_.emplace(std::move(key), asciiLowerCase(mimeType));
}

std::string TIdMimeTable::mimeTypeForFile(std::string_view fileName) const {
    auto dot = fileName.rfind('.');
    if (dot != std::string_view::npos) {
        // The key includes the dot: "a.tar.gz" looks up ".gz", while "/v1.2/file" looks up
        // ".2/file" and falls to the default.
        auto it = types_.find(asciiLowerCase(fileName.substr(dot)));
        if (it != types_.end()) return it->second;
    }
    return "application/octet-stream";
}

}  // namespace mosaro
