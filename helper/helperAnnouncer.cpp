/*
 * Polls the main service over HTTP and multicasts this server's state as JSON. Each timer handler
 * disables its timer, works, and re-arms it with an interval read afresh, so the wait counts from
 * the end of the work. The poll leaves its reply in lastPollReply_, which the next announce
 * embeds. An announce measures the service before gatherFacts reads the watchdog's figures. Both
 * kinds of message pass through envelope and then send.
 */
#include "helperAnnouncer.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "environment.h"
#include "fileMove.h"
#include "fileVersion.h"
#include "httpWrapper.h"
#include "localInterfaces.h"
#include "logHandler.h"
#include "mainServiceWatchdog.h"
#include "multicastSendSocket.h"
#include "programFiles.h"
#include "vrxSettings.h"

namespace mosaro {

namespace {

std::string httpGetWithTimeouts(const std::string& url) {
    THttpWrapper client(nullptr, nullptr, 5000, 5000, 0);
    return client.get(url);
}

// A file that cannot be opened reads as an empty text, for which sendEntries sends nothing.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The watchdog and the clock are kept as references and must outlive this object. An empty get
// selects the built-in HTTP client.
THelperAnnouncer::THelperAnnouncer(TMainServiceWatchdog& watchdog, std::string programFolder, std::string helperVersion,
                                   Clock& clock, HttpGet get)
    : watchdog_(watchdog),
      programFolder_(std::move(programFolder)),
      helperVersion_(std::move(helperVersion)),
      clock_(clock),
      get_(get ? std::move(get) : HttpGet(httpGetWithTimeouts)) {}

// A value of 15 means 15 ms with Msintervals on and 15000 ms otherwise. The product is formed in
// 64 bits, so a large setting does not overflow int.
std::int64_t THelperAnnouncer::intervalMs(const TVRXSettings& settings, int value) {
    return settings.getJQcontrolMsintervals() ? value : std::int64_t{value} * 1000;
}

void THelperAnnouncer::pollMainService(TLoopTimer& timer) {
    // Returns without touching the timer. Only announce makes the off state lasting, by setting
    // quiet_.
    if (quiet_ || !getSettings().getJQcontrolEnable()) return;
    timer.setEnabled(false, clock_.tickCount64());
    TVRXSettings& settings = getSettings();
    try {
        lastPollReply_ = get_(jqFormat("http://127.0.0.1:%d/helperstatus.json", settings.getServerOptionsPort()));
    } catch (const std::exception& e) {
        // The failure replaces the previous reply, so the next announce carries the error and not
        // an outdated status.
        lastPollReply_ = pollErrorObject(e.what());
    }
    timer.setInterval(intervalMs(settings, settings.getJQcontrolMRpollInt()));
    timer.setEnabled(true, clock_.tickCount64());
}

void THelperAnnouncer::announce(TLoopTimer& timer) {
    if (quiet_) return;
    if (!getSettings().getJQcontrolEnable()) {
        quiet_ = true;
        return;
    }
    timer.setEnabled(false, clock_.tickCount64());
    // Stays false if a step before the setting is read throws, and then the entries message is
    // skipped too. Once read as true, it holds even if sendAnnounce fails.
    bool entries = false;
    try {
        watchdog_.measure(getSettings().getHelperServiceName());
        std::string best = getBestInterfaceAddress(getSettings().getJQcontrolGroup());
        // Reloading comes before the facts and the re-arm interval are read, so both use the
        // reloaded settings; the multicast group on the line above is still read before it.
        getSettings().reload();
        entries = getSettings().getJQcontrolAnnounceRemoteServer();
        sendAnnounce(best);
    } catch (const std::exception& e) {
        getLog().finest(std::string("MCbroadcast announce error ") + e.what());
    }
    if (entries) sendEntries();
    TVRXSettings& settings = getSettings();
    timer.setInterval(intervalMs(settings, settings.getJQcontrolInterval()));
    timer.setEnabled(true, clock_.tickCount64());
}

TAnnounceFacts THelperAnnouncer::gatherFacts(const TVRXSettings& s, const std::string& bestInterface) const {
    TEnvironment& env = getEnvironment();
    TAnnounceFacts f;
    f.os = getOsVersion().name;
    f.helperVersion = helperVersion_;
    f.cpu = env.processorIdentifier();
    f.cpuCount = env.processorCount();
    f.vrxRootDrive = mountPointOf(s.getVRXRoot());
    f.vrxRootSpaceMegs = freeDiskSpaceMB(s.getVRXRoot());
    f.logDrive = mountPointOf(s.getConfigDir());
    f.logSpaceMegs = freeDiskSpaceMB(s.getConfigDir());
    f.maxMem = s.getHelperMaxMemoryUsageMB();
    f.memUsed = watchdog_.usedMemory();
    f.maxHandles = s.getHelperMaxHandles();
    f.usedHandles = watchdog_.usedHandles();
    f.servicePid = watchdog_.servicePid();
    f.serviceVersion = fileVersionText(programFolder_ + kServiceProgramFile);
    f.videoLinkString = s.getVideoLinkString();
    f.port = s.getServerOptionsPort();
    f.defaultFolder = s.getServerOptionsDefaultFolder();
    f.location = s.getServerOptionsName();
    f.v4FlashLinkString = s.getV4FlashLinkString();
    f.v4MMSLinkString = s.getV4MMSLinkString();
    f.v4DocumentLinkString = s.getV4DocumentLinkString();
    f.uploadDestination = s.getUploadDestination();
    f.uploadTempPath = s.getUploadTempPath();
    f.defaultCXUploadShare = s.getJQcontrolDefaultCXuploadShare();
    f.announceRemoteServer = s.getJQcontrolAnnounceRemoteServer();
    f.bestInterface = bestInterface;
    f.interfacesJson = interfacesJson();
    f.pollReply = lastPollReply_;
    return f;
}

std::string THelperAnnouncer::envelope(const std::string& type, std::uint32_t counter, const std::string& body) const {
    TEnvironment& env = getEnvironment();
    TEnvelopeSource source{env.computerName(), env.fullComputerName(), clock_.tickCount64()};
    return announceEnvelope(type, source, counter, body);
}

void THelperAnnouncer::sendAnnounce(const std::string& bestInterface) {
    std::string body = announceBody(gatherFacts(getSettings(), bestInterface));
    // The number depends on the body alone: bodies A, A, B get 1, 1, 2. The uptime is in the
    // envelope, where its change does not count as a new body.
    send(envelope("announce", announceCounter_.numberFor(body), body));
}

void THelperAnnouncer::sendEntries() {
    std::string path = getSettings().getConfigDir() + "CxPublishPoint.jqconfig";
    getLog().finest(path);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    try {
        std::string entries = entriesWithoutLineBreaks(readText(path));
        // Without entries nothing is sent and publishCounter_ does not move.
        if (entries.empty()) return;
        std::string body = publishBody(entries);
        send(envelope("CxPublishPoint", publishCounter_.numberFor(body), body));
    } catch (const std::exception& e) {
        getLog().finest(std::string("MCbroadcast CxPublishPoint error ") + e.what());
    }
}

void THelperAnnouncer::send(const std::string& message) {
    // The interfaces fragment and the entries go in as raw text, so the joined message is checked
    // as a whole. One that does not parse is logged and dropped, though its change number has
    // already been given out.
    if (!isValidJson(message)) {
        getLog().finest("JSON Invalid = " + message);
        return;
    }
    getLog().finest("JSON broadcast = " + message);
    TVRXSettings& s = getSettings();
    std::string forced = s.getJQcontrolForceOutIP();
    // A forced address replaces the local interfaces; otherwise the message goes out once through
    // each of them.
    std::vector<std::string> interfaces = forced.empty() ? getLocalAddresses() : std::vector<std::string>{forced};
    for (const std::string& address : interfaces) {
        // Caught per address, so one failing interface does not keep the message from the rest.
        try {
            TMulticastSendSocket socket(s.getJQcontrolGroup(), address, s.getJQcontrolTTL(), s.getJQcontrolPort());
            socket.sendText(message);
        } catch (const std::exception& e) {
            getLog().finest(std::string("Exception sending multicast ") + e.what());
        }
    }
}

}  // namespace mosaro
