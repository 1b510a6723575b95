// Content library benchmark: generates libraries of small packages and
// measures the cold start to the first complete TOC set, the latency from one
// changed file to the updated TOC, memory per package, and how long a TOC read
// takes while a rebuild runs.
//
//   build/bench/toc_bench [sizes...] [--all-dialects]
//
// Sizes default to 1000 10000; libraries are written below /dev/shm when it
// exists, else the temporary folder.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "contentWatcher.h"
#include "logHandler.h"
#include "xmlMaker.h"

using namespace mosaro;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

double msSince(SteadyClock::time_point t) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count();
}

// The field name includes its colon, as in "VmRSS:". The number is in kB; a field that is not
// found gives 0.
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    return 0;
}

// The text depends on the index and pid alone, so writing the same index with another pid changes
// one attribute and nothing else. The long long factor keeps the timestamp sum out of int range
// limits.
std::string packageXml(int i, const std::string& pid) {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<video pid=\"" + pid + "\" length=\"" +
        std::to_string(60 + i % 3000) +
        "\" contenttype=\"mp4\">\n"
        "  <creationdate timestamp=\"" +
        std::to_string(1356000000000LL + i * 1000LL) +
        "\" />\n"
        "  <title>Package number " +
        std::to_string(i) +
        " with a title of some length</title>\n"
        "  <comment>A comment that describes the recording in a sentence or two.</comment>\n"
        "  <author>A. Author</author><email>author@example.org</email><copyright>(c) Example</copyright>\n"
        "  <longdescription>A longer description of the package, as editors write them.</longdescription>\n"
        "  <links><a href=\"http://example.org/a\">First</a><a href=\"http://example.org/b\">Second</a></links>\n"
        "  <categories><c name=\"jq:podcast\">mp4</c><c name=\"featured\">1</c><c name=\"topic\">news</c>"
        "<c name=\"topic\">talks</c><c name=\"room\">A</c></categories>\n"
        "  <keywords>one, two, three</keywords>\n  <slides allJump=\"yes\">\n";
    for (int s = 0; s < 3; ++s)
        x += "    <slide time=\"" + std::to_string(s * 30) + ".5\" isJump=\"yes\" url=\"slide" + std::to_string(s) +
             ".jpg\"><title>Chapter " + std::to_string(s) + "</title><description>About it</description></slide>\n";
    x += "  </slides>\n  <extendeddata><data name=\"numPreviews\">3</data></extendeddata>\n</video>\n";
    return x;
}

// mkdtemp writes the unique name over the six X in place, so it needs the string's own buffer. The
// caller gets a new, empty folder and has to remove it.
fs::path benchRoot() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "mosaro-tocbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void run(int n, bool allDialects) {
    // About 100 packages go into each folder, and there is at least one folder: 1000 packages make
    // 10 folders, 50 make one.
    const int folders = std::max(1, n / 100);
    const fs::path root = benchRoot();
    const fs::path content = root / "content";
    for (int i = 0; i < n; ++i) {
        const fs::path file =
            content / ("Folder " + std::to_string(i % folders)) / ("Package " + std::to_string(i) + ".xml");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << packageXml(i, "p" + std::to_string(i));
    }
    auto settings = std::make_shared<TContentSettings>();
    settings->contentFolder = content.string() + "/";
    settings->skipToc3 = !allDialects;
    settings->skipBackwardsCompatibleTocs = !allDialects;

    // Read before the maker and watcher exist, so the growth up to rssAfter includes what they
    // hold.
    const long rssBefore = statusKb("VmRSS:");
    const auto t0 = SteadyClock::now();
    auto* maker = new TXmlMaker(settings);
    auto* watcher = new TLocalFileWatcher(*maker);
    maker->start();
    watcher->start();
    const std::string lastFolder = "Folder " + std::to_string((n - 1) % folders);
    // An exception from the store counts as "not there yet", so the loop that polls for a change
    // goes on instead of ending the benchmark.
    auto folderHas = [&](const std::string& folder, const std::string& part) {
        try {
            return maker->store().getFolderText(folder).text->find(part) != std::string::npos;
        } catch (const std::exception&) {
            return false;
        }
    };
    auto mapCount = [&] { return maker->packageCount(); };
    // Complete: every package read and a pass after the last read.
    int passesAtFull = -1;
    // Gives up after ten minutes and goes on with the figures it has.
    while (msSince(t0) < 600000) {
        // Remembers the pass count at the moment the last package is in, once; -1 means not yet.
        // If that count is 3, the cold start ends when it reaches 4.
        if (passesAtFull < 0 && mapCount() == n) passesAtFull = maker->passCount();
        if (passesAtFull >= 0 && maker->passCount() > passesAtFull) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double coldMs = msSince(t0);
    const int coldPasses = maker->passCount();
    const long rssAfter = statusKb("VmRSS:");

    // One changed file to its new folder text, ten times: the median.
    std::vector<double> changes;
    for (int round = 0; round < 10; ++round) {
        // The step spreads the changes over the library: with 1000 packages the first rounds take
        // 500, 419 and 338.
        const int i = (n / 2 + round * 7919) % n;
        const std::string pid = "changed" + std::to_string(round);
        const std::string changedFolder = "Folder " + std::to_string(i % folders);
        // The clock starts before the write, so the latency includes writing the file.
        const auto t1 = SteadyClock::now();
        std::ofstream(content / changedFolder / ("Package " + std::to_string(i) + ".xml"), std::ios::binary)
            << packageXml(i, pid);
        // Each round has its own pid, so text from an earlier round cannot end the wait. A round
        // that times out enters the list with about 60000 ms.
        while (!folderHas(changedFolder, "\"pid\": \"" + pid + "\"") && msSince(t1) < 60000)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        changes.push_back(msSince(t1));
    }
    std::sort(changes.begin(), changes.end());
    // With ten values the median is the mean of the fifth and sixth: 40 and 44 ms give 42.
    const double changeMs = (changes[4] + changes[5]) / 2;

    // Reads while a rebuild runs: put a package again to cause a pass, and read in a loop.
    const int passes = maker->passCount();
    const auto first = maker->packages().front();
    // The pass count was read before this, so a pass that ends quickly is still noticed by the
    // loop below.
    maker->putPackage(first.first, first.second);
    maker->commit();
    double worstReadUs = 0, totalReadUs = 0;
    long reads = 0;
    const bool readToc = allDialects;
    // The cap on reads ends the loop even if no further pass is counted.
    while (maker->passCount() == passes && reads < 50000000) {
        const auto r = SteadyClock::now();
        if (readToc) {
            auto toc = maker->store().getToc(tocV2);
            (void)toc;
        } else {
            auto text = maker->store().getFolderText(lastFolder);
            (void)text;
        }
        // The result of the read has gone out of scope by now, so the time covers releasing it as
        // well as getting it.
        const double us = msSince(r) * 1000;
        worstReadUs = std::max(worstReadUs, us);
        totalReadUs += us;
        ++reads;
    }

    // The watcher goes first because it was given a reference to the maker and may still use it
    // while it runs.
    watcher->stopAndFree(true, 10000);
    maker->stopAndFree(true, 10000);
    std::printf(
        "%7d packages %-13s cold start %8.0f ms (%d passes), one change %6.0f ms (median of 10), "
        "RSS %6.2f KB/package, store read during rebuild avg %.2f us max %.1f us (%ld reads)\n",
        n, allDialects ? "all dialects" : "defaults", coldMs, coldPasses, changeMs, double(rssAfter - rssBefore) / n,
        reads ? totalReadUs / reads : 0.0, worstReadUs, reads);
    std::fflush(stdout);
    // Removed only after both workers were told to stop, so that the deletions are not taken for
    // library changes.
    fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
    new TLogHandler();  // lines are queued, never written
    std::vector<int> sizes;
    bool all = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--all-dialects") {
            all = true;
        } else {
            sizes.push_back(std::atoi(argv[i]));
        }
    }
    // Also applies when --all-dialects is the only argument.
    if (sizes.empty()) sizes = {1000, 10000};
    // With --all-dialects each size runs twice, first with the defaults, each time in a new folder
    // with its own maker.
    for (int n : sizes) {
        run(n, false);
        if (all) run(n, true);
    }
    return 0;
}
