/*
 * Keeps a stream's bytes in one vector with a single position for reading and writing. The
 * position stays within 0..size, so a write overwrites or extends the data but never leaves a gap.
 */
#include "memoryStream.h"

#include <algorithm>
#include <cstring>

namespace mosaro {

TJQMemoryStream::TJQMemoryStream() { bytes_.reserve(1024); }

std::unique_ptr<TJQMemoryStream> TJQMemoryStream::CreateFromStream(TJQBaseStream& source) {
    auto copy = std::make_unique<TJQMemoryStream>();
    uint8_t piece[5000];
    while (!source.eof()) {
        int64_t n = source.read(piece, sizeof piece);
        // Ends the copy if the source delivers nothing though eof is still false; otherwise this
        // would loop forever.
        if (n <= 0) break;
        copy->write(piece, n);
    }
    copy->rewind();
    return copy;
}

int64_t TJQMemoryStream::read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    int64_t n = std::min(count, size() - position_);
    if (n <= 0) return 0;
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TJQMemoryStream::write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    size_t end = static_cast<size_t>(position_ + count);
    if (end > bytes_.size()) {
        // At least doubling the capacity keeps many small writes from reallocating each time.
        if (end > bytes_.capacity()) bytes_.reserve(std::max(end, bytes_.capacity() * 2));
        bytes_.resize(end);
    }
    std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

int64_t TJQMemoryStream::seek(SeekOrigin origin, int64_t offset) {
    int64_t target = offset;
    bool overflow = false;
    if (origin == SeekOrigin::Current) overflow = __builtin_add_overflow(position_, offset, &target);
    if (origin == SeekOrigin::End) overflow = __builtin_sub_overflow(size(), offset, &target);
    // The sum overflows only for a large positive offset, the difference only for a large negative
    // one; both lie past the end and give size().
    if (overflow)
        target = offset < 0 ? (origin == SeekOrigin::End ? size() : 0) : (origin == SeekOrigin::End ? 0 : size());
    position_ = std::clamp<int64_t>(target, 0, size());
    return position_;
}

}  // namespace mosaro
