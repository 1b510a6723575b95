#pragma once
// TFindFiles lists a folder (optionally with its subfolders and the folders
// themselves) into an insertion-ordered map from the relative path, parts
// joined with "\" as package keys are, to the entry found. Entries come
// depth first, each folder before its contents, each folder's entries in the
// byte order of their names.
//
// Only regular files (also through a symbolic link) and folders are listed;
// symbolically linked folders are neither listed nor entered. Names holding
// "\" or invalid UTF-8 are skipped with a WARNING, and so is a subfolder that
// cannot be read.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "orderedMap.h"
#include "timeUtils.h"

namespace mosaro {

class TFoundFile {
public:
    TFoundFile(std::string fullPath, std::string relativePath, std::int64_t size, UtcUnixMillis modified,
               UtcUnixMillis created);
    virtual ~TFoundFile();

    // The scanned folder (with "/") followed by the relative path in "/" form.
    virtual const std::string& getFullPath() const { return fullPath_; }
    // The map key: the path below the scanned folder, parts joined with "\".
    const std::string& getRelativePath() const { return relativePath_; }
    // The entry's own name.
    std::string getName() const;
    // -1 for a folder.
    std::int64_t size() const { return size_; }
    UtcUnixMillis getModifiedTime() const { return modified_; }
    LocalUnixSecs getModifiedUnixTime() const;
    // The birth time where the file system records one, else the last change.
    LocalUnixSecs getCreatedUnixTime() const;
    virtual bool isDirectory() const { return false; }

private:
    std::string fullPath_;
    std::string relativePath_;
    std::int64_t size_;
    UtcUnixMillis modified_;
    UtcUnixMillis created_;
};

class TFoundDirectory : public TFoundFile {
public:
    TFoundDirectory(std::string fullPath, std::string relativePath, UtcUnixMillis modified, UtcUnixMillis created);
    bool isDirectory() const override { return true; }
};

class TFindFiles {
public:
    // false skips the entry; a refused folder is neither listed nor entered.
    using Filter = std::function<bool(const std::string& name, bool isFolder)>;
    // (count as decimal text, count, total of the sizes so far, -1 per
    // folder); false ends the listing of the folder being read.
    using Progress = std::function<bool(const std::string& countText, int count, std::int64_t totalSize)>;

    // Scans at once. pattern is a wildcard pattern ("*", "*.xml") matched
    // against every name without regard to case, folders included. A
    // missing folder gives an empty map; a folder that cannot be read
    // raises Win32Exception.
    static std::unique_ptr<TFindFiles> Create(const std::string& folder, bool recursive, bool includeFolders,
                                              const std::string& pattern = "*", Progress progress = nullptr);
    static std::unique_ptr<TFindFiles> CreateFiltered(const std::string& folder, bool recursive, bool includeFolders,
                                                      Filter filter, const std::string& pattern = "*",
                                                      Progress progress = nullptr);

    // CollectionElementMissingException for a bad index.
    TFoundFile* getFile(int index) const { return files_.valueAt(index); }
    int count() const { return files_.count(); }
    const std::string& keyAt(int index) const { return files_.keyAt(index); }
    TFoundFile* get(const std::string& key) const { return files_.get(key); }
    bool containsKey(const std::string& key) const { return files_.containsKey(key); }
    const TStrObjMap<TFoundFile>& files() const { return files_; }

private:
    TFindFiles(Filter filter, std::string pattern, Progress progress);
    void scan(const std::string& folder, const std::string& relative, bool recursive, bool includeFolders, bool isRoot);
    bool add(const std::string& key, std::unique_ptr<TFoundFile> entry);

    Filter filter_;
    std::string pattern_;
    Progress progress_;
    std::int64_t totalSize_ = 0;
    TStrObjMap<TFoundFile> files_;
};

}  // namespace mosaro
