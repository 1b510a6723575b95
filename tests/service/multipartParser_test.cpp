// The streaming form-data reader, fed whole and in small pieces.
#include "multipartParser.h"

#include <gtest/gtest.h>

#include <map>

#include "exceptions.h"

using namespace mosaro;

namespace {

// File parts and their bytes are appended to one string each, so a part or piece delivered twice
// shows up as a mismatch; a repeated field name keeps its last value.
struct Recorder : TMultipartParser::Handler {
    void fileStarted(const std::string& part, const std::string& name) override { files += part + "=" + name + ";"; }
    void fileData(const char* d, std::size_t n) override { data.append(d, n); }
    void field(const std::string& name, const std::string& value) override { fields[name] = value; }
    std::string files, data;
    std::map<std::string, std::string> fields;
};

const std::string kBoundary = "----XyZ";

// The boundary itself begins with four hyphens and a delimiter puts two more before it, which
// gives the six seen here. The epilogue repeats a delimiter after the closing one, and no further
// part may come of it.
std::string body(const std::string& fileBytes) {
    return "preamble to skip\r\n------XyZ\r\n"
           "Content-Disposition: form-data; name=\"Title\"\r\n\r\n"
           "A <title>\r\nsecond line dropped\r\n------XyZ\r\n"
           "Content-Disposition: form-data; name=\"tok1\"; filename=\"My clip.mp4\"\r\n"
           "Content-Type: video/mp4\r\n\r\n" +
           fileBytes +
           "\r\n------XyZ\r\n"
           "Content-Disposition: form-data; name=\"Folder\"\r\n\r\n"
           "/news/2012\r\n------XyZ--\r\nepilogue ------XyZ\r\n";
}

// The file is 26 + 3000 + 2 = 3028 bytes. Its length is given because the leading zero byte would
// end a plain C string, and its own final line break must survive beside the one that belongs to
// the delimiter.
TEST(MultipartParser, AnyPieceSizeGivesTheSameFieldsAndFileBytes) {
    // The file holds near-delimiters that must pass through untouched.
    const std::string file = std::string("\0\r\n--\r\n------Xy\r\n----XyZ-", 26) + std::string(3000, 'q') + "\r\n";
    const std::string whole = body(file);
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(64), whole.size()}) {
        Recorder r;
        TMultipartParser p(kBoundary, r);
        for (std::size_t at = 0; at < whole.size() && !p.finished(); at += piece)
            p.feed(whole.data() + at, std::min(piece, whole.size() - at));
        EXPECT_TRUE(p.finished()) << piece;
        EXPECT_EQ(r.files, "tok1=My clip.mp4;") << piece;
        EXPECT_EQ(r.data, file) << piece;
        EXPECT_EQ(r.fields["Title"], "A <title>") << piece;
        EXPECT_EQ(r.fields["Folder"], "/news/2012") << piece;
        // Counting starts at the first delimiter, leaving out the 18 bytes of preamble, and ends
        // after the two closing hyphens, before the epilogue.
        EXPECT_EQ(p.consumed(), std::int64_t(whole.find("--\r\nepilogue") + 2 - whole.find("------XyZ"))) << piece;
    }
}

TEST(MultipartParser, ACutOffBodyIsNotFinishedAndOversizedPartsAreRefused) {
    const std::string whole = body("abc");
    Recorder r;
    TMultipartParser p(kBoundary, r);
    // Ends after "ab", in the middle of the file's three bytes.
    p.feed(whole.data(), whole.find("abc") + 2);
    EXPECT_FALSE(p.finished());
    EXPECT_TRUE(p.inFilePart());

    Recorder r2;
    TMultipartParser big(kBoundary, r2);
    // No blank line ends this header, so it outgrows the limit while the parser is still
    // collecting it.
    std::string head = "------XyZ\r\nContent-Disposition: form-data; name=\"x\"" +
                       std::string(TMultipartParser::kMaxHeaderBytes + 10, 'h');
    EXPECT_THROW(big.feed(head.data(), head.size()), Exception);
}

}  // namespace
