#pragma once
// A streaming reader of multipart/form-data bodies: fed the body in pieces of
// any size, it hands plain fields over whole and the file part's content as
// it arrives, holding back only what could be the start of a delimiter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mosaro {

class TMultipartParser {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // A part whose headers hold "Content-Type: " begins.
        virtual void fileStarted(const std::string& partName, const std::string& fileName) = 0;
        virtual void fileData(const char* data, std::size_t size) = 0;
        // A plain part: its name and the first line of its value.
        virtual void field(const std::string& name, const std::string& value) = 0;
    };

    // Longest header block and plain value held; longer ones raise.
    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr std::size_t kMaxFieldBytes = 1024 * 1024;

    TMultipartParser(std::string boundary, Handler& handler);

    // Raises Exception on a malformed body. Bytes after the closing
    // delimiter are ignored.
    void feed(const char* data, std::size_t size);
    bool finished() const { return state_ == State::Done; }
    bool inFilePart() const { return state_ == State::Content && isFile_; }
    // Body bytes consumed since the end of the preamble.
    std::int64_t consumed() const { return consumed_; }

private:
    enum class State { Preamble, AfterDelimiter, Headers, Content, Done };

    bool step();  // false when more input is needed
    bool preamble();
    bool afterDelimiter();
    bool headers();
    bool content();
    void emit(std::string_view bytes);
    void take(std::size_t n);

    std::string delimiter_;  // CR LF "--" boundary
    Handler& handler_;
    State state_ = State::Preamble;
    std::string buffer_;
    std::size_t at_ = 0;  // start of unconsumed bytes in buffer_
    bool isFile_ = false;
    std::string partName_;
    std::string value_;
    std::int64_t consumed_ = 0;
};

}  // namespace mosaro
