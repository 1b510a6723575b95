#pragma once
// A growable stream in memory.
#include <cstdint>
#include <memory>
#include <vector>

#include "jqStream.h"

namespace mosaro {

class TJQMemoryStream : public TJQBaseStream {
public:
    TJQMemoryStream();
    // Copies source from its current position to its end, then rewinds.
    static std::unique_ptr<TJQMemoryStream> CreateFromStream(TJQBaseStream& source);
    TJQMemoryStream(TJQMemoryStream&&) = default;
    TJQMemoryStream& operator=(TJQMemoryStream&&) = default;

    int64_t read(void* buffer, int64_t count) override;
    int64_t write(const void* buffer, int64_t count) override;
    int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
    // The end origin counts backwards: seek(End, 3) on 10 bytes gives 7 (a
    // file stream would give 13). The result is clamped to 0..size.
    int64_t seek(SeekOrigin origin, int64_t offset) override;

    // The stored bytes, for code that wants them in one block.
    const uint8_t* memory() const { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
};

}  // namespace mosaro
