// How the transcoder wrapper reads the service's command lines and ffmpeg's output.
#include "jqvcCommand.h"

#include <gtest/gtest.h>

using namespace mosaro::jqvc;

namespace {

using Args = std::vector<std::string>;

// An input file alone is a probe, the run that rotates is a transcode, and the preview picture is
// neither. Only the transcode gets -noautorotate: ffmpeg would otherwise turn the picture by its
// metadata before "transpose=1" turns it again. The option applies to the input that follows, so
// it has to stand before -i.
TEST(JqvcCommand, TheThreeKindsOfRunBecomeFfmpegRuns) {
    struct Case {
        Args in;
        RunKind kind;
        Args ffmpeg;
    } cases[] = {
        {{"-i", "/t/a.mp4"}, RunKind::Probe, {"ffmpeg", "-nostdin", "-hide_banner", "-i", "/t/a.mp4"}},
        {{"-y", "-i", "/t/a.mp4", "-vf", "transpose=1", "-metadata:s:v", "rotate=0", "/t/a.mp4-rot.mp4"},
         RunKind::Transcode,
         {"ffmpeg", "-nostdin", "-hide_banner", "-y", "-noautorotate", "-i", "/t/a.mp4", "-vf", "transpose=1",
          "-metadata:s:v", "rotate=0", "/t/a.mp4-rot.mp4"}},
        {{"-ss", "6", "-i", "/t/a.mp4", "-frames", "1", "/t/a.mp4.files/previews/preview-2.jpg"},
         RunKind::Other,
         {"ffmpeg", "-nostdin", "-hide_banner", "-ss", "6", "-i", "/t/a.mp4", "-frames", "1",
          "/t/a.mp4.files/previews/preview-2.jpg"}},
    };
    for (const Case& c : cases) {
        // The last argument, the input or output file, labels the row in a failure message.
        EXPECT_EQ(runKindOf(c.in), c.kind) << c.in.back();
        EXPECT_EQ(ffmpegArguments(c.in, c.kind), c.ffmpeg) << c.in.back();
    }
}

// ffmpeg gives the matrix rotation counterclockwise, and the line wants it clockwise within 0 to
// 359. So 90 becomes 360 - 90 = 270, -90 becomes 90, and -0.00 must come out as a plain 0.
TEST(JqvcCommand, RotateLineIsTheClockwiseTurnOfTheDisplayMatrix) {
    struct Case {
        const char* text;
        // A null pointer means that the text holds no rotation and no line may be made.
        const char* line;
    } cases[] = {
        {"      displaymatrix: rotation of -90.00 degrees\n", "    rotate          : 90"},
        {"      displaymatrix: rotation of 90.00 degrees\n", "    rotate          : 270"},
        {"      displaymatrix: rotation of -180.00 degrees\n", "    rotate          : 180"},
        {"      displaymatrix: rotation of 45.00 degrees\n", "    rotate          : 315"},
        {"      displaymatrix: rotation of -0.00 degrees\n", "    rotate          : 0"},
        {"  Stream #0:0: Video: h264, 320x240\n", nullptr},
    };
    for (const Case& c : cases) {
        auto line = rotateLine(c.text);
        if (c.line)
            EXPECT_EQ(line.value_or("none"), c.line) << c.text;
        else
            EXPECT_FALSE(line) << c.text;
    }
}

TEST(JqvcCommand, OnlyANonzeroRotationNeedsClearing) {
    EXPECT_TRUE(reportsRotation("side_data|rotation=90\n\n"));
    // A first stream with rotation 0 must not end the search: the -90 on the next line still
    // counts.
    EXPECT_TRUE(reportsRotation("\nrotation=0\nrotation=-90\n"));
    EXPECT_FALSE(reportsRotation("rotation=0\n"));
    EXPECT_FALSE(reportsRotation("\n\n"));
    // The remux file stays in the same folder, gets a leading dot, and takes "-remux" before the
    // last extension only. The ".mp4" in the middle and the blank are kept.
    EXPECT_EQ(remuxPathFor("/t/a b.mp4-rot.mp4"), "/t/.a b.mp4-rot-remux.mp4");
}

}  // namespace
