/*
 * Builds the text of the helper's JSON messages by appending members in call order, which fixes
 * the byte layout. announceBody and publishBody make the two bodies, and announceEnvelope puts
 * either one behind the sender's data. The JSON library only checks text and never writes it.
 * mountPointOf stands apart and looks up where a path is mounted.
 */
#include "announceMessages.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "escaping.h"

namespace mosaro {

namespace {

// Collects members as text; object() adds the braces. text() escapes its value, while plain() only
// quotes it, so a plain value must not hold quotes, backslashes or control characters.
class JsonMembers {
public:
    JsonMembers& text(const char* name, const std::string& value) { return raw(name, "\"" + jsEscape(value) + "\""); }
    JsonMembers& plain(const char* name, const std::string& value) { return raw(name, "\"" + value + "\""); }
    JsonMembers& number(const char* name, std::int64_t value) { return raw(name, std::to_string(value)); }
    JsonMembers& raw(const char* name, const std::string& value) {
        if (!out_.empty()) out_ += ',';
        out_ += std::string("\"") + name + "\":" + value;
        return *this;
    }
    // The comma is unconditional: a member must already be there, and the text must hold at least
    // one whole member, or the object no longer parses.
    JsonMembers& fragment(const std::string& text) {
        out_ += "," + text;
        return *this;
    }
    std::string object() const { return "{" + out_ + "}"; }

private:
    std::string out_;
};

// The result goes into the announce unquoted. A reply that is not a JSON object, such as an empty
// text, is therefore wrapped as an escaped string, which keeps the surrounding message parseable.
std::string mrJson(const std::string& reply) {
    if (isValidJson(reply)) return reply;
    return JsonMembers().plain("State", "Invalid").text("String", reply).object();
}

// A mountinfo path field escapes blanks and the like as octal "\ooo".
std::string unescapeMountPath(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            // For "\040" the digits 040 read in base 8 give 32, a blank; i then skips the three
            // digits.
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Compares whole path components, so /data2 is not under /data although the text begins alike.
bool isUnder(const std::filesystem::path& path, const std::filesystem::path& mount) {
    auto p = path.begin();
    for (auto m = mount.begin(); m != mount.end(); ++m, ++p) {
        if (m->empty()) continue;
        if (p == path.end() || *p != *m) return false;
    }
    return true;
}

}  // namespace

std::string announceBody(const TAnnounceFacts& f) {
    return JsonMembers()
        .text("OS", f.os)
        .text("HelperServiceVersion", f.helperVersion)
        .text("CPU", f.cpu)
        .plain("CPUcount", std::to_string(f.cpuCount))
        .plain("VRXRootdrive", f.vrxRootDrive)
        .number("VRXRootspaceMegs", f.vrxRootSpaceMegs)
        .plain("Logdrive", f.logDrive)
        .number("LogspaceMegs", f.logSpaceMegs)
        .number("MaxMem", f.maxMem)
        .number("MemUsed", f.memUsed)
        .number("MaxHandles", f.maxHandles)
        .number("UsedHandles", f.usedHandles)
        .number("ServicePID", f.servicePid)
        .text("ServiceVersion", f.serviceVersion)
        .text("VideoLinkString", f.videoLinkString)
        .number("Port", f.port)
        .text("DefaultFolder", f.defaultFolder)
        .text("Location", f.location)
        .text("v4FlashLinkString", f.v4FlashLinkString)
        .text("v4MMSLinkString", f.v4MMSLinkString)
        .text("v4DocumentLinkString", f.v4DocumentLinkString)
        .text("UploadDestination", f.uploadDestination)
        .text("UploadTempPath", f.uploadTempPath)
        .text("DefaultCXUploadShare", f.defaultCXUploadShare)
        .number("AnnounceRemoteServer", f.announceRemoteServer ? 1 : 0)
        .plain("BestInterface", f.bestInterface)
        .fragment(f.interfacesJson)
        .raw("MRJSON", mrJson(f.pollReply))
        .object();
}

std::string entriesWithoutLineBreaks(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string publishBody(const std::string& entries) { return "{\"CxPublishPoint\":[" + entries + "]}"; }

std::string announceEnvelope(const std::string& messageType, const TEnvelopeSource& source, std::uint32_t counter,
                             const std::string& body) {
    std::string head = JsonMembers()
                           .plain("messageSource", "MR")
                           .plain("messageType", messageType)
                           .number("messageFormatVersion", 1)
                           .text("sourceName", source.sourceName)
                           .plain("sourceId", source.sourceId)
                           .number("uptime", source.uptimeMs)
                           .plain("messageId", "mrm" + std::to_string(counter))
                           .object();
    // Drops the closing brace to reopen the head, so that message can follow as its last member.
    head.pop_back();
    return head + ",\"message\": " + body + "}";
}

std::string pollErrorObject(const std::string& message) { return JsonMembers().text("error", message).object(); }

bool isValidJson(const std::string& text) {
    try {
        // Malformed text makes parse throw; a valid array, number or string gives false here.
        return nlohmann::json::parse(text).is_object();
    } catch (const std::exception&) {
        return false;
    }
}

std::string mountPointOf(const std::string& path) {
    std::error_code ec;
    // Links are resolved in the part of the path that exists, so a link counts where it points and
    // a tail not yet created does no harm.
    std::filesystem::path target = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    std::ifstream in("/proc/self/mountinfo");
    std::string best = "/";
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount;
        // The mount point is the fifth field. Blanks inside it are escaped, so >> reads it whole.
        fields >> id >> parent >> device >> root >> mount;
        std::string point = unescapeMountPath(mount);
        // The deepest mount wins: with /, /data and /data/vrx mounted, /data/vrx/a gives
        // /data/vrx. If nothing longer matches or the table cannot be opened, "/" stays.
        if (point.size() > best.size() && isUnder(target, point)) best = point;
    }
    return best;
}

}  // namespace mosaro
