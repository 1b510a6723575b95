#pragma once
// The builder for bulk output (TOC documents, JSON, CSV and HTML reports,
// status pages). Content is 8-bit text, UTF-8 unless a caller says otherwise;
// growth is geometric, so building a large document stays linear.
#include <cstddef>
#include <string>
#include <string_view>

#include "jqFormat.h"

namespace mosaro {

class TStringBuffer {
public:
    TStringBuffer() { text_.reserve(kInitialCapacity); }
    explicit TStringBuffer(std::string_view text) : TStringBuffer() { append(text); }
    // Any list of strings that range-for can walk (TStrList, std::vector...).
    template <typename List>
    TStringBuffer(const List& list, std::string_view separator) : TStringBuffer() {
        appendList(list, separator);
    }

    void append(std::string_view text) { text_.append(text); }
    void append(char c) { text_.push_back(c); }
    template <typename... Args>
    void appendFmt(JqFormatString fmt, const Args&... args) {
        text_.append(jqFormat(fmt, args...));
    }
    // The strings with the separator between them; the text is kept as it is.
    template <typename List>
    void appendList(const List& list, std::string_view separator) {
        bool first = true;
        for (const auto& s : list) {
            if (!first) text_.append(separator);
            text_.append(std::string_view(s));
            first = false;
        }
    }
    // A missing list appends nothing.
    template <typename List>
    void appendList(const List* list, std::string_view separator) {
        if (list) appendList(*list, separator);
    }

    std::string getString() const { return text_; }
    std::string_view view() const { return text_; }
    std::size_t length() const { return text_.size(); }
    // Drops the last n bytes, never below empty.
    void truncateBy(std::size_t n) { text_.resize(n >= text_.size() ? 0 : text_.size() - n); }
    void reset();
    void clear() { reset(); }

private:
    static constexpr std::size_t kInitialCapacity = 1024;
    std::string text_;
};

}  // namespace mosaro
