/*
 * Cuts a form body into parts while it is still arriving. feed appends the new bytes to a buffer
 * and runs step until a state lacks input or the closing delimiter is reached. Each state function
 * looks at the unconsumed rest, calls the handler where it has something to deliver, moves on with
 * take and sets the next state. An incomplete token stays in the buffer and is looked at again on
 * the next feed, so the result does not depend on how the body was split.
 */
#include "multipartParser.h"

#include "exceptions.h"

namespace mosaro {

namespace {

// The text after lead and a double quote, up to the next double quote.
std::string quotedAfter(std::string_view headers, std::string_view lead) {
    // With the lead name= the header text name="a"; filename="b.txt" gives a, and with filename=
    // it gives b.txt. A missing lead gives an empty string, a missing closing quote everything to
    // the end.
    auto at = headers.find(std::string(lead) + "\"");
    if (at == std::string_view::npos) return {};
    at += lead.size() + 1;
    auto end = headers.find('"', at);
    return std::string(headers.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

}  // namespace

// The CR LF belongs to the delimiter, so the line break before it does not end up in a part's
// content. The handler is kept by reference and must outlive the parser.
TMultipartParser::TMultipartParser(std::string boundary, Handler& handler)
    : delimiter_("\r\n--" + boundary), handler_(handler) {}

void TMultipartParser::feed(const char* data, std::size_t size) {
    if (state_ == State::Done) return;
    buffer_.append(data, size);
    while (state_ != State::Done && step()) {
    }
    // The buffer is cut once after the loop; until then only at_ moves, so a step's views into the
    // buffer stay valid.
    buffer_.erase(0, at_);
    at_ = 0;
}

void TMultipartParser::take(std::size_t n) {
    at_ += n;
    if (state_ != State::Preamble) consumed_ += std::int64_t(n);
}

bool TMultipartParser::step() {
    switch (state_) {
        case State::Preamble:
            return preamble();
        case State::AfterDelimiter:
            return afterDelimiter();
        case State::Headers:
            return headers();
        case State::Content:
            return content();
        case State::Done:
            return false;
    }
    return false;
}

bool TMultipartParser::preamble() {
    // The first delimiter may open the body, without the CR LF before it.
    std::string_view first = std::string_view(delimiter_).substr(2);
    std::string_view rest = std::string_view(buffer_).substr(at_);
    auto hit = rest.find(first);
    if (hit == std::string_view::npos) {
        // Keeps one byte less than the delimiter, which may have begun there. For --X and 10
        // unread bytes, 8 are skipped and 2 kept.
        if (rest.size() >= first.size()) at_ += rest.size() - (first.size() - 1);
        return false;
    }
    at_ += hit;
    // The state changes before take, so that the first delimiter counts in consumed() while the
    // bytes skipped before it do not.
    state_ = State::AfterDelimiter;
    take(first.size());
    return true;
}

bool TMultipartParser::afterDelimiter() {
    std::string_view rest = std::string_view(buffer_).substr(at_);
    // Two bytes are needed to tell the closing "--" from a line end.
    if (rest.size() < 2) return false;
    if (rest.substr(0, 2) == "--") {
        take(2);
        state_ = State::Done;
        return false;
    }
    // Transport padding may stand before the line end.
    auto eol = rest.find("\r\n");
    if (eol == std::string_view::npos) {
        if (rest.size() > kMaxHeaderBytes) throw Exception("Malformed multipart body: no line end after a delimiter");
        return false;
    }
    take(eol + 2);
    state_ = State::Headers;
    return true;
}

bool TMultipartParser::headers() {
    std::string_view rest = std::string_view(buffer_).substr(at_);
    auto end = rest.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        // A part without header lines: its blank line follows at once.
        if (rest.substr(0, 2) == "\r\n")
            end = 0;
        else if (rest.size() > kMaxHeaderBytes)
            throw Exception("Malformed multipart body: part headers too long");
        else
            return false;
    }
    std::string_view head = rest.substr(0, end);
    partName_ = quotedAfter(head, "name=");
    // This header alone makes a part a file; a file name without it leaves the part a plain field.
    isFile_ = head.find("Content-Type: ") != std::string_view::npos;
    value_.clear();
    if (isFile_) handler_.fileStarted(partName_, quotedAfter(head, "filename="));
    // Without headers only one CR LF is consumed: a second one may already be the start of the
    // next delimiter.
    take(end + (end == 0 ? 2 : 4));
    state_ = State::Content;
    return true;
}

bool TMultipartParser::content() {
    std::string_view rest = std::string_view(buffer_).substr(at_);
    // For a delimiter of 5 bytes and 12 unread ones without a hit, 8 are passed on and 4 wait for
    // more input.
    auto hit = rest.find(delimiter_);
    if (hit == std::string_view::npos) {
        // Everything but what could begin a delimiter split across reads.
        std::size_t safe = rest.size() >= delimiter_.size() ? rest.size() - (delimiter_.size() - 1) : 0;
        emit(rest.substr(0, safe));
        take(safe);
        return false;
    }
    emit(rest.substr(0, hit));
    take(hit + delimiter_.size());
    // A file part ends without a call to the handler; inFilePart() turns false.
    if (!isFile_) {
        auto cr = value_.find('\r');
        handler_.field(partName_, cr == std::string::npos ? value_ : value_.substr(0, cr));
    }
    state_ = State::AfterDelimiter;
    return true;
}

void TMultipartParser::emit(std::string_view bytes) {
    if (bytes.empty()) return;
    if (isFile_) {
        handler_.fileData(bytes.data(), bytes.size());
        return;
    }
    // Checked before appending, so value_ never grows beyond the limit. File content is not held
    // here and has no limit.
    if (value_.size() + bytes.size() > kMaxFieldBytes) throw Exception("Malformed multipart body: form field too long");
    value_.append(bytes);
}

}  // namespace mosaro
