#pragma once
// File-extension to content-type table. Filled once before serving (built-in
// entries, then the system's mime.types, then the server's own additions)
// and only read afterwards, so request threads share it without a lock.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mosaro {

class TIdMimeTable {
public:
    // Built-in types, then the file's (when it can be read).
    explicit TIdMimeTable(const std::string& mimeTypesFile = "/etc/mime.types");

    // "Extension is empty" / "Mimetype is empty". A known extension gets the
    // type as given; a new one gets it lower-cased.
    void addMimeType(std::string_view extension, std::string_view mimeType);
    // By the extension from the last "." on, without regard to case;
    // "application/octet-stream" when unknown.
    std::string mimeTypeForFile(std::string_view fileName) const;

private:
    void loadFile(const std::string& path);
    std::unordered_map<std::string, std::string> types_;  // ".ext" -> type
};

}  // namespace mosaro
