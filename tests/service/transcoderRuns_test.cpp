// Transcoder runs: the tables, the parsing of the transcoder's output, the
// command lines against a fake transcoder, and the real one on real clips.
#include "transcoderRuns.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "../utils/tempFolder.h"
#include "contentTestSupport.h"
#include "mediaFixtures.h"
#include "transcodeProgressServer.h"

using namespace mosaro;
using namespace mosaro::testing;

namespace {

TEST(TranscoderTables, ExtensionsContentTypesAndPreviewPlans) {
    // The extension is searched for anywhere in the parameters, with regard to case. wmv wins over
    // asf when both occur, and whatever is not recognised, WMV and mov included, gives mp4.
    for (auto [in, ext] : {std::pair{"-vcodec wmv2 -f asf", "wmv"},
                           {"x.wma", "wma"},
                           {"-f asf", "asf"},
                           {"", "mp4"},
                           {"WMV", "mp4"},
                           {"mov", "mp4"}})
        EXPECT_EQ(outputExtensionFor(in), ext) << in;
    for (auto [ext, type] : {std::pair{"mp4", "mp4"},
                             {"mov", "mp4"},
                             {"m4v", "mp4"},
                             {"wmv", "asf"},
                             {"wma", "asf"},
                             {"asf", "asf"},
                             {"mpg", "mpegts"},
                             {"jqcast", "mpegts"},
                             {"MOV", "unknown"},
                             {"", "unknown"}})
        EXPECT_EQ(contentTypeFor(ext), type) << ext;
    // In each row the count is the length divided by the interval, rounded down: 100 / 6 gives 16
    // and 3600 / 60 gives 60.
    struct {
        std::int64_t length;
        int interval, count;
    } plans[] = {{2, 2, 1}, {100, 6, 16}, {480, 30, 16}, {500, 30, 16}, {3600, 60, 60}};
    for (auto p : plans) {
        EXPECT_EQ(previewPlan(p.length).interval, p.interval) << p.length;
        EXPECT_EQ(previewPlan(p.length).count, p.count) << p.length;
    }
    // Previews are numbered from 1, so a single preview has to give 1 where half of it would round
    // down to 0.
    EXPECT_EQ(defaultPreviewNumber(5), 2);
    EXPECT_EQ(defaultPreviewNumber(1), 1);
}

TEST(TranscoderTables, ParametersSplitLikeTheCRuntime) {
    using V = std::vector<std::string>;
    EXPECT_EQ(splitCommandArgs("-acodec copy  -movflags faststart"), (V{"-acodec", "copy", "-movflags", "faststart"}));
    // A quoted part keeps its blank and loses its quotes, even in the middle of a word's list. A
    // backslash that no quote follows is an ordinary character.
    EXPECT_EQ(splitCommandArgs(R"(-metadata "title=a b" x\y)"), (V{"-metadata", "title=a b", "x\\y"}));
    // One backslash before a quote makes the quote literal; two make one backslash and leave the
    // quote to close the argument, so d stands alone.
    EXPECT_EQ(splitCommandArgs(R"(a\"b "c\\" d)"), (V{"a\"b", "c\\", "d"}));
    // Empty quotes are an argument of their own, unlike the blanks in the next case, which give
    // none.
    EXPECT_EQ(splitCommandArgs(R"("")"), (V{""}));
    EXPECT_EQ(splitCommandArgs("  "), V{});
}

TEST(TranscoderParsing, TranscodeOutputGivesDisplaySizeAndCutsAfterTheLastStamp) {
    TTLSObj task;
    task.length = 10;
    std::string err =
        "  Stream #0:0: Video: mpeg2video, yuv420p, 720x576 [SAR 16:15 DAR 4:3], 25 fps\n"
        "frame=  10 time=00:00:01.00 bitrate=1\rframe=  20 time=00:00:02.50 bitrate=2 rest";
    double f = parseTranscodeOutput(err, task);
    // The last stamp counts: 2.5 of 10 seconds is 0.25, and the result is nine tenths of that,
    // 0.225.
    EXPECT_DOUBLE_EQ(f, 0.225);
    // The pixels are not square, so the stored width is stretched: 720 * 16 / 15 = 768. The second
    // clip names no ratio and keeps its 320.
    EXPECT_EQ(task.width, 768);
    EXPECT_EQ(task.height, 576);
    // The text is consumed up to the end of the last stamp, so output appended later is not
    // counted twice. With no stamp left, the next call returns a negative number.
    EXPECT_EQ(err, " bitrate=2 rest");
    EXPECT_LT(parseTranscodeOutput(err, task), 0);  // read once only

    std::string plain = "  Stream #0:0(und): Video: h264, yuv420p, 320x240, 10 fps\n";
    parseTranscodeOutput(plain, task);
    EXPECT_EQ(task.width, 320);
    EXPECT_EQ(task.height, 240);
}

// Runs the transcoder through a shell script that stands in for it. The script appends its
// arguments to the file args, and its empty loop leaves the last argument, the output path, in a
// variable. The file size is read on each run, so a test can change the output size without
// rewriting the script.
class TranscoderRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        contentTestLog();
        // Records its arguments one a line and writes an output of the size in "size".
        fake = dir.write("fake-jqvc", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + dir.file("args") +
                                          "'\nfor last; do :; done\nhead -c $(cat '" + dir.file("size") +
                                          "') /dev/zero > \"$last\"\necho 'time=00:00:01.00' >&2\n");
        ::chmod(fake.c_str(), 0755);
        dir.write("size", "40000");
    }
    // Both the progress list and the stop flag belong to the fixture; the flag is atomic because
    // one test sets it from another thread while a run is going on.
    TTranscoderRuns runs(const std::string& program, bool leaveFailed = false) {
        return TTranscoderRuns({program, 60000, false, leaveFailed}, progress, stopping);
    }

    TempFolder dir;
    std::string fake;
    TTranscodeProgressServer progress{"/transcodeProgress.json"};
    std::atomic<bool> stopping{false};
};

TEST_F(TranscoderRunsTest, RotationChoosesFilterOrNoRun) {
    const std::string file = dir.write("jqupload-a b.mp4", "media");
    TTLSObj t = runs(fake).rotateTranscode(file, 90, "Clip", 10, "");
    // The path contains a blank, so it is quoted in the logged form. The recorded arguments below
    // show that it still reached the program in one piece.
    EXPECT_EQ(t.arguments, " -y -i \"" + file + "\" -vf transpose=1 -metadata:s:v rotate=0 -acodec copy -movflags " +
                               "faststart \"" + file + "-rot.mp4\"");
    EXPECT_EQ(dir.read("args"), "-y\n-i\n" + file + "\n-vf\ntranspose=1\n-metadata:s:v\nrotate=0\n-acodec\ncopy\n" +
                                    "-movflags\nfaststart\n" + file + "-rot.mp4\n");
    // The upload held 5 bytes, so 40000 shows that the -rot.mp4 file was moved over it.
    EXPECT_EQ(dir.read("jqupload-a b.mp4").size(), 40000u) << "the output replaced the upload";
    EXPECT_FALSE(std::filesystem::exists(file + "-rot.mp4"));

    // The script appends, so the old record has to go; its absence further down proves that
    // neither of the next two calls started a program.
    std::filesystem::remove(dir.file("args"));
    const std::string mpg = dir.write("jqupload-b.mpg", "media");
    // An mpg file without rotation is left as it is. With an mp4 file the same angle does start a
    // run, as the next test relies on.
    TTLSObj none = runs(fake).rotateTranscode(mpg, 0, "B", 10, "");
    EXPECT_EQ(none.arguments, "");
    EXPECT_EQ(none.width, 0);
    TTLSObj odd = runs(fake).rotateTranscode(mpg, 45, "B", 10, "");
    EXPECT_EQ(odd.arguments, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("args")));
    EXPECT_NE(contentTestLog().getRecentLines(5, "Nyi: rotation by -45 degrees: " + mpg), "");
}

// The limit is inclusive: 32000 bytes fail and 32001 pass. A failed run deletes the upload, unless
// failed files are to be kept; then the file stays and a log is written beside it.
TEST_F(TranscoderRunsTest, AnOutputOfAtMost32000BytesOrAMissingProgramFails) {
    struct Case {
        const char* size;
        bool keepFailed;
        bool fileStays, logWritten;
    } cases[] = {{"32000", false, false, false}, {"32000", true, true, true}, {"32001", false, true, false}};
    for (const Case& c : cases) {
        // A log left by the case before would make this one look as if it had written its own.
        std::filesystem::remove(dir.file("x.mp4.log"));
        const std::string file = dir.write("x.mp4", "media");
        dir.write("size", c.size);
        runs(fake, c.keepFailed).rotateTranscode(file, 0, "X", 10, "");
        EXPECT_EQ(std::filesystem::exists(file), c.fileStays) << c.size << c.keepFailed;
        EXPECT_EQ(std::filesystem::exists(file + ".log"), c.logWritten) << c.size << c.keepFailed;
    }
    const std::string file = dir.write("y.mp4", "media");
    runs(dir.file("missing")).rotateTranscode(file, 0, "Y", 10, "");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(contentTestLog().getRecentLines(5, "Could not start " + dir.file("missing")), "");
}

TEST_F(TranscoderRunsTest, StoppingAbortsARunAndEndsTheTranscoder) {
    // Writes its pid, then would run for a minute.
    const std::string slow = dir.write("slow", "#!/bin/sh\necho $$ > '" + dir.file("pid") + "'\nexec sleep 60\n");
    ::chmod(slow.c_str(), 0755);
    const std::string file = dir.write("z.mp4", "media");
    // rotateTranscode blocks until the run ends, so the flag must come from a second thread. It
    // waits for the id to be written, which makes sure the run is stopped midway and not before it
    // began.
    std::thread stopper([&] {
        waitUntil([&] { return !dir.read("pid").empty(); });
        stopping = true;
    });
    runs(slow).rotateTranscode(file, 0, "Z", 10, "");
    stopper.join();
    EXPECT_NE(contentTestLog().getRecentLines(5, "Failed to rotate/transcode " + file + ": Aborted"), "");
    const std::string pid = dir.read("pid").substr(0, dir.read("pid").find('\n'));
    // A process that has ended but was not waited for still has its /proc entry, so a missing one
    // shows both steps were done.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid)) << "the transcoder was ended and reaped";
}

TEST_F(TranscoderRunsTest, RealTranscoderProbesTurnsAndMakesPreviews) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    const std::string jqvc = std::string(MOSARO_BIN_DIR) + "/jqvc";
    const std::string plain = dir.file("plain.mp4"), turned = dir.file("turned.mp4");
    ASSERT_TRUE(makeClip(plain, 5));
    ASSERT_TRUE(markRotated(plain, turned, 90));
    // Taken before the run, because rotateTranscode replaces this file. It is the picture the
    // turned result has to match.
    const std::string upright = tinyFrame(turned);  // as a player shows it

    UploadFields fields;
    runs(jqvc).probeMedia(turned, fields);
    EXPECT_EQ(fields["Length"], "5");
    EXPECT_EQ(fields["VideoWidth"], "320");
    EXPECT_EQ(fields["VideoHeight"], "240");
    // The clip was marked with 90, but the probe reports 270; this reported value is what the run
    // below is given.
    EXPECT_EQ(fields["Rotate"], "270");
    EXPECT_NE(fields["Bitrate"], "");

    TTLSObj t = runs(jqvc).rotateTranscode(turned, 270, "Turned", 5, "");
    // A quarter turn swaps the sides: 320x240 becomes 240x320 in the pixels themselves.
    EXPECT_EQ(t.width, 240);
    EXPECT_EQ(t.height, 320);
    EXPECT_EQ(probeShape(turned), "width=240 height=320");
    EXPECT_LT(frameDistance(tinyFrame(turned), upright), 12);
    // Without this check, a distance too coarse to notice a turn would let the line above pass for
    // a clip that was not turned.
    EXPECT_GT(frameDistance(tinyFrame(plain, false), upright), 12) << "the comparison tells turns apart";

    EXPECT_EQ(runs(jqvc).makePreviews(turned, "Turned", 5, 5), 2);
    EXPECT_TRUE(std::filesystem::exists(turned + ".files/previews/preview-1.jpg"));
    EXPECT_TRUE(std::filesystem::exists(turned + ".files/previews/preview-2.jpg"));
    EXPECT_TRUE(std::filesystem::exists(turned + ".files/preview.jpg"));
    EXPECT_EQ(probeShape(turned + ".files/preview.jpg"), "width=240 height=320");
}

}  // namespace
