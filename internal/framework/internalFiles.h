#pragma once
// Files built into the program itself (the status page and its resources),
// read by name. Each program that carries such files links a table that the
// build generates from its folder of internal files; a program without one
// has an empty set.
#include <cstddef>
#include <map>
#include <span>
#include <string>

namespace mosaro {

struct TInternalFile {
    const char* name;  // as stored; looked up lower-cased
    const unsigned char* data;
    std::size_t size;
};

struct TInternalFileTable {
    const TInternalFile* files;
    std::size_t count;
};

// Defined by the generated source of a program that carries internal files.
extern const TInternalFileTable mosaroInternalFileTable;

// The linked table, or an empty one.
TInternalFileTable linkedInternalFiles();

class TInternalFileManager {
public:
    // The process's manager over the linked table, made on first use and
    // kept until the process ends.
    static TInternalFileManager& getInstance();

    // "InternalFileManager is a singleton" while another instance lives.
    explicit TInternalFileManager(TInternalFileTable table);
    ~TInternalFileManager();
    TInternalFileManager(const TInternalFileManager&) = delete;
    TInternalFileManager& operator=(const TInternalFileManager&) = delete;

    // Stores the file under its lower-cased name, replacing an earlier one.
    void addResource(const TInternalFile& file);
    // Exact comparison: callers pass lower-case names.
    bool hasFile(const std::string& name) const;
    // A read-only view of the bytes, valid for the process's life; every
    // reader reads it from its own position. CollectionElementMissingException
    // for a missing name.
    std::span<const std::byte> getFile(const std::string& name) const;
    std::string getFileText(const std::string& name) const;

private:
    std::map<std::string, std::span<const std::byte>> files_;
};

}  // namespace mosaro
