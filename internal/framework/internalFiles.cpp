/*
 * Serves files compiled into the program, found by name in a map from lower-cased names to byte
 * views. The constructor fills the map from the linked table, and the views point at the table's
 * own data, so bytes are copied only when getFileText builds a string. The instanceAlive flag lets
 * one manager exist at a time; the destructor clears it.
 */
#include "internalFiles.h"

#include <atomic>
#include <mutex>

#include "exceptions.h"

namespace mosaro {

// Weak: programs without internal files link no table.
extern const TInternalFileTable mosaroInternalFileTable __attribute__((weak));

namespace {

std::atomic<bool> instanceAlive{false};

std::string lowerAscii(const char* s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

TInternalFileTable linkedInternalFiles() {
    // A weak symbol that no object file defines has a null address, so the address is tested
    // before the table is read.
    if (&mosaroInternalFileTable == nullptr) return {nullptr, 0};
    return mosaroInternalFileTable;
}

TInternalFileManager& TInternalFileManager::getInstance() {
    static TInternalFileManager* instance = new TInternalFileManager(linkedInternalFiles());
    return *instance;
}

TInternalFileManager::TInternalFileManager(TInternalFileTable table) {
    // exchange tests and claims the flag in one step, so of two threads constructing at once only
    // one gets through.
    if (instanceAlive.exchange(true)) throw Exception("InternalFileManager is a singleton");
    for (std::size_t i = 0; i < table.count; ++i) addResource(table.files[i]);
}

TInternalFileManager::~TInternalFileManager() { instanceAlive = false; }

void TInternalFileManager::addResource(const TInternalFile& file) {
    files_[lowerAscii(file.name)] = std::as_bytes(std::span<const unsigned char>(file.data, file.size));
}

bool TInternalFileManager::hasFile(const std::string& name) const { return files_.count(name) > 0; }

std::span<const std::byte> TInternalFileManager::getFile(const std::string& name) const {
    auto it = files_.find(name);
    if (it == files_.end()) throw CollectionElementMissingException::CreateForKey(name);
    return it->second;
}

std::string TInternalFileManager::getFileText(const std::string& name) const {
    std::span<const std::byte> bytes = getFile(name);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace mosaro
