#pragma once
// A stream over a file: reads go through an 8192-byte buffer (large reads
// bypass it), writes go straight to the file. Descriptors are never inherited
// by child programs, and anything that is not a regular file (a FIFO, a
// device) is refused, so no open can block.
#include <cstdint>
#include <memory>
#include <string>

#include "jqStream.h"
#include "strList.h"

namespace mosaro {

class TJQFileStream : public TJQBaseStream {
public:
    // The share option is kept for callers; Linux has no mandatory sharing.
    static std::unique_ptr<TJQFileStream> CreateForReading(const std::string& path, int shareOption = 2,
                                                           bool utf8 = false);
    // Create modes: 0 new file, fails if it exists; 1 create or truncate;
    // 2 existing file only; 4 existing file, truncated; any other: open,
    // creating when missing.
    static std::unique_ptr<TJQFileStream> CreateForWriting(const std::string& path, bool forceDirectories,
                                                           int createMode, int shareOption = 0, bool utf8 = false);
    // A new empty file (mode 0600) named directory + prefix + suffix, or
    // directory + prefix + n + suffix for the first free n of 1..1000. An empty
    // directory means the system's temporary folder.
    static std::unique_ptr<TJQFileStream> CreateTemp(const std::string& directory, const std::string& prefix,
                                                     const std::string& suffix);
    ~TJQFileStream() override;

    int64_t read(void* buffer, int64_t count) override;
    int64_t write(const void* buffer, int64_t count) override;
    int64_t size() override;
    // The end origin adds the offset to the size (a memory stream subtracts it).
    int64_t seek(SeekOrigin origin, int64_t offset) override;

    // Closes once; every later operation but close raises.
    void close();
    bool isClosed() const { return fd_ < 0; }
    // The path given at creation; for temporary files the name made.
    const std::string& getFileName() const { return path_; }
    // The whole file from its start as bytes.
    std::string readAll();
    // The whole file from its start as UTF-8 text: with the UTF-8 flag the
    // bytes are decoded (a byte-order mark skipped), otherwise taken as UTF-16LE.
    std::string readAllText();

    // Any failure gives an empty text.
    static std::string readTextFile(const std::string& path, bool utf8);
    static std::string readFile(const std::string& path);

private:
    TJQFileStream(std::string path, int fd, bool utf8);
    void checkOpen() const;
    int64_t bufferedBytes() const { return bufferEnd_ - bufferPos_; }
    void dropBuffer();
    std::string readWholeFile();

    static constexpr int64_t bufferSize = 8192;
    std::string path_;
    int fd_ = -1;
    int64_t position_ = 0;  // logical position, -1 when unknown
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t bufferPos_ = 0;
    int64_t bufferEnd_ = 0;
};

// Appends the lines of a whole text file (addLines); a file that cannot be
// read gives one empty line.
void loadFromFile(TStrList& list, const std::string& path, bool utf8);

}  // namespace mosaro
