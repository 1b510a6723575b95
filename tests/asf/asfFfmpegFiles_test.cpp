// Files written by ffmpeg (see fixtures/make-fixtures.sh): read, dumped,
// written back, and checked against ffprobe and against the index ffmpeg
// wrote itself.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "asfContentDescription.h"
#include "asfFile.h"
#include "asfIo.h"
#include "asfSimpleIndex.h"
#include "asfStreamProperties.h"
#include "asfTestSupport.h"

namespace mosaro {
namespace {

using namespace asftest;

// Runs a program with an argument vector and gives its standard output.
std::string runForOutput(const std::vector<std::string>& argv, int* status) {
    // Both ends close on exec. The copy dup2 puts on descriptor 1 does not inherit that flag, so
    // the program keeps its standard output but holds no stray end of the pipe.
    int fds[2];
    // On this early return status is left as the caller set it, which is why ffprobe() starts it
    // at -1.
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execvp looks the program up in PATH and returns only when it could not start it.
        execvp(args[0], args.data());
        // 127 is the shell's code for a command not found, and the caller sees it as a failed run.
        // _exit leaves out the exit handlers and stdio buffers the child copied from the test
        // process.
        _exit(127);
    }
    // The parent must drop its own write end, or read() would never report the end of the output
    // and the loop below would hang.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    // Waiting comes after the output is drained: a child with more output than the pipe holds
    // would block on writing and never exit.
    waitpid(pid, status, 0);
    return out;
}

// Gives a null json when the program is not installed, fails or is killed, and the tests skip on
// that. The file name goes last, after the options in extra. Output that is not JSON makes parse()
// throw, which fails the test instead of skipping it.
nlohmann::json ffprobe(const std::vector<std::string>& extra, const std::string& file) {
    std::vector<std::string> argv{"ffprobe", "-v", "error", "-of", "json"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(fixturePath(file));
    int status = -1;
    std::string out = runForOutput(argv, &status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return nullptr;
    return nlohmann::json::parse(out);
}

// hasIndex says whether one object follows the data object. The index test takes trailing.at(0),
// so a file listed in kVideoFiles needs it to be true.
struct Fixture {
    const char* name;
    bool hasIndex;
};
// GoogleTest finds this by argument lookup and prints the file name for a parameter instead of its
// raw bytes.
void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }
const Fixture kFiles[] = {{"av.wmv", true}, {"a.wma", false}, {"mj.asf", true}};
const Fixture kVideoFiles[] = {{"av.wmv", true}, {"mj.asf", true}};

// Reads one fixture afresh for each test. file is declared after stream, so it is destroyed before
// the stream it was read from.
class FfmpegFile : public ::testing::TestWithParam<Fixture> {
protected:
    void SetUp() override {
        original = readFixture(GetParam().name);
        // A fatal failure in SetUp keeps the test body from running, so a missing fixture is
        // reported here.
        ASSERT_FALSE(original.empty());
        stream = streamOf(original);
        file = readAsfFile(*stream, AsfPacketReading::Keep);
    }
    // Bytes of the original file from an absolute offset. There is no range check: from + count
    // must not pass the end of original.
    Bytes slice(int64_t from, int64_t count) const {
        return Bytes(original.begin() + from, original.begin() + from + count);
    }

    Bytes original;
    std::unique_ptr<TJQMemoryStream> stream;
    TAsfFile file;
};

TEST_P(FfmpegFile, ReadsEveryObjectAndDumpsThem) {
    ASSERT_TRUE(file.header && file.data && file.fileProperties());
    EXPECT_EQ(file.data->packets().size(), file.data->totalDataPackets());
    // The packet count is compared three ways: packets actually read, the data object's count and
    // the one in the file properties.
    EXPECT_EQ(file.data->totalDataPackets(), uint64_t(file.fileProperties()->dataPacketsCount()));
    EXPECT_EQ(file.trailing.size(), GetParam().hasIndex ? 1u : 0u);
    std::string dump = describeAsfTree(*file.header) + describeAsfTree(*file.data);
    // Offset 30 is where the first child starts: the header object has 24 bytes of GUID and size,
    // a 4-byte child count and 2 reserved bytes.
    EXPECT_NE(dump.find("TFilePropertiesObject {8CABDCA1-A947-11CF-8EE4-00C00C205365}\r\n104 bytes (104 inrinsic) "
                        "@ offset 0x001E (30):\r\n"),
              std::string::npos);
    EXPECT_NE(dump.find("TCodecListObject"), std::string::npos);
    EXPECT_NE(dump.find("TAsfDataPacket"), std::string::npos);
    EXPECT_NE(dump.find("TPayload"), std::string::npos);
}

// Every object but the Content Description writes back the file's bytes; that
// one writes its empty texts with length 2 where ffmpeg stored 0.
TEST_P(FfmpegFile, HeaderObjectsWriteBackTheirBytes) {
    for (const auto& child : file.header->children()) {
        auto& object = static_cast<TBaseHeaderObject&>(*child);
        // Taken before written(), because writing can change the declared size of an object whose
        // texts are normalised.
        int64_t declared = object.declaredSize();
        Bytes out = written(object);
        if (dynamic_cast<TContentDescriptionObject*>(&object)) {
            // Six bytes more: three empty texts that each grow from length 0 to 2.
            EXPECT_EQ(out.size(), size_t(declared) + 6);
            continue;
        }
        EXPECT_EQ(out, slice(object.offset(), declared)) << object.className();
    }
    TJQMemoryStream dataHeader;
    file.data->writeHeader(dataHeader);
    // The data object's own part is 50 bytes: 24 of GUID and size, a 16-byte GUID, an 8-byte
    // packet count and 2 reserved bytes. The packets follow it.
    EXPECT_EQ(bytesOf(dataHeader), slice(file.data->offset(), 50));
    for (const auto& t : file.trailing) EXPECT_EQ(written(*t), slice(t->offset(), t->declaredSize()));
}

// A rewritten file, the packets copied, is the original except for the
// Content Description's normalised lengths, and reads back the same.
TEST_P(FfmpegFile, RewrittenFileReadsBackTheSame) {
    TJQMemoryStream out;
    file.header->writeTo(out);
    file.data->writeHeader(out);
    int64_t packetsStart = file.data->offset() + 50;
    // The packets are copied as raw bytes, since writeHeader() writes just the first 50 bytes of
    // the data object.
    out.write(original.data() + packetsStart, int64_t(file.data->totalSize()) - 50);
    for (const auto& t : file.trailing) t->writeTo(out);
    // With a Content Description the output may be longer than the original, so the bytes are
    // compared only for files without one.
    bool normalised = file.header->findChild<TContentDescriptionObject>() != nullptr;
    if (!normalised) {
        EXPECT_EQ(bytesOf(out), original);
    }

    out.rewind();
    TAsfFile again = readAsfFile(out, AsfPacketReading::Keep);
    // Only the lengths of the dumps are compared: objects after a grown Content Description have
    // moved, so the offsets in the text can differ.
    EXPECT_EQ(describeAsfTree(*again.header).size(), describeAsfTree(*file.header).size());
    EXPECT_EQ(again.data->packets().size(), file.data->packets().size());
    // Writing must be stable: once the lengths are normalised, reading and writing again may not
    // change the header any further.
    TJQMemoryStream second;
    again.header->writeTo(second);
    TJQMemoryStream first;
    file.header->writeTo(first);
    EXPECT_EQ(bytesOf(second), bytesOf(first));
}

TEST_P(FfmpegFile, FieldsAgreeWithFfprobe) {
    nlohmann::json probe = ffprobe({"-show_format", "-show_streams"}, GetParam().name);
    if (probe.is_null()) GTEST_SKIP() << "ffprobe not available";
    const auto* fp = file.fileProperties();
    double duration = std::stod(probe.at("format").at("duration").get<std::string>());
    // The play duration counts 100 ns units and includes the preroll, which is in milliseconds.
    // For example 51000000 and 3100 give 5.1 - 3.1 = 2.0 seconds.
    EXPECT_NEAR(double(fp->playDuration()) / 1e7 - double(fp->preroll()) / 1000, duration, 0.1);
    // Lookups go through at()/value(): a const json's operator[] on a key that
    // is not there is undefined behaviour (ffprobe leaves "id" and tags out).
    for (const auto& st : probe.at("streams")) {
        // ffprobe's id is text such as "0x1", and base 0 lets stoi accept the prefix. Without an
        // id the stream number is the index plus one, as index 0 is stream 1.
        auto* sp = file.streamPropertiesFor(st.contains("id") && st.at("id").is_string()
                                                ? std::stoi(st.at("id").get<std::string>(), nullptr, 0)
                                                : st.at("index").get<int>() + 1);
        ASSERT_NE(sp, nullptr);
        uint32_t tag = std::stoul(st.at("codec_tag").get<std::string>(), nullptr, 16);
        if (st.at("codec_type") == "audio") {
            auto* audio = dynamic_cast<TAudioMediaTypeObject*>(&sp->mediaObject());
            ASSERT_NE(audio, nullptr);
            EXPECT_EQ(audio->codecId(), tag);
            EXPECT_EQ(audio->channels(), st.at("channels").get<int>());
            EXPECT_EQ(audio->samplesPerSecond(), std::stoul(st.at("sample_rate").get<std::string>()));
        } else {
            auto* video = dynamic_cast<TVideoMediaTypeObject*>(&sp->mediaObject());
            ASSERT_NE(video, nullptr);
            EXPECT_EQ(video->width(), st.at("width").get<uint32_t>());
            EXPECT_EQ(video->height(), st.at("height").get<uint32_t>());
            // The compression tag of the bitmap header inside the format data.
            const auto& fd = video->formatData();
            ASSERT_GE(fd.size(), 20u);
            // The four bytes are little-endian, so "WMV2" gives 0x32564D57. The last one is
            // widened first because shifting a promoted int by 24 could reach the sign bit.
            EXPECT_EQ(uint32_t(fd[16] | fd[17] << 8 | fd[18] << 16 | uint32_t(fd[19]) << 24), tag);
        }
    }
    if (auto* cd = file.header->findChild<TContentDescriptionObject>()) {
        const auto tags = probe.at("format").value("tags", nlohmann::json::object());
        // A tag ffprobe leaves out counts as an empty text, which is also what the object gives
        // for an empty field.
        EXPECT_EQ(asfText(cd->text(TContentDescriptionObject::Title)), tags.value("title", std::string()));
        EXPECT_EQ(asfText(cd->text(TContentDescriptionObject::Author)), tags.value("artist", std::string()));
    }
}

// The key frames found in the packets are ffprobe's key packets of the video
// stream (presentation times less the preroll).
class FfmpegVideoFile : public FfmpegFile {};

TEST_P(FfmpegVideoFile, KeyFramesAgreeWithFfprobe) {
    nlohmann::json probe =
        ffprobe({"-select_streams", "v:0", "-show_packets", "-show_entries", "packet=pts_time,flags"}, GetParam().name);
    if (probe.is_null()) GTEST_SKIP() << "ffprobe not available";
    // Packets whose flags contain K are the key packets, kept in the order ffprobe lists them.
    std::vector<double> keyTimes;
    for (const auto& p : probe.at("packets"))
        if (p.at("flags").get<std::string>().find('K') != std::string::npos)
            keyTimes.push_back(std::stod(p.at("pts_time").get<std::string>()));
    auto* video = file.streamPropertiesFor(1);
    ASSERT_NE(video, nullptr);
    // Fatal, because the loop indexes both lists by the same i.
    ASSERT_EQ(video->keyFrames().size(), keyTimes.size());
    for (size_t i = 0; i < keyTimes.size(); ++i)
        EXPECT_NEAR((video->keyFrames()[i].presentationTime - file.fileProperties()->preroll()) / 1000.0, keyTimes[i],
                    0.002);
}

// ffmpeg's own index names the same packets as one built from the key frames
// (its packet counts and its last entry may differ).
TEST_P(FfmpegVideoFile, BuiltIndexNamesTheSamePacketsAsFfmpegs) {
    auto* theirs = dynamic_cast<TSimpleIndexObject*>(file.trailing.at(0).get());
    ASSERT_NE(theirs, nullptr);
    // Using the interval of ffmpeg's index makes entry k stand for the same time in both.
    auto ours = TSimpleIndexObject::CreateFromKeyFrames(*file.streamPropertiesFor(1), *file.fileProperties(),
                                                        theirs->indexEntryTimeInterval());
    size_t shared = std::min(ours->entryCount(), theirs->entryCount());
    // Ours may be at most one entry shorter: with 5 of theirs, 4 of ours pass and 3 fail.
    EXPECT_GE(shared + 1, theirs->entryCount());
    for (size_t k = 0; k < shared; ++k)
        EXPECT_EQ(ours->entry(k).packetNumber(), theirs->entry(k).packetNumber()) << "entry " << k;
}

// Test names may not contain a dot, so "av.wmv" becomes "av". The part before the dot must stay
// unique within each list.
std::string fixtureName(const ::testing::TestParamInfo<Fixture>& info) {
    std::string n = info.param.name;
    return n.substr(0, n.find('.'));
}
INSTANTIATE_TEST_SUITE_P(Files, FfmpegFile, ::testing::ValuesIn(kFiles), fixtureName);
// The tests declared on FfmpegFile are not repeated here: a TEST_P belongs to the suite it names,
// not to classes derived from it.
INSTANTIATE_TEST_SUITE_P(Files, FfmpegVideoFile, ::testing::ValuesIn(kVideoFiles), fixtureName);

}  // namespace
}  // namespace mosaro
