/*
 * Decides once, at construction, which media server back end is in use and routes publishing point
 * work to it. findServer() records the choice in mode_ and creates either server_ for version 9 or
 * managers_ for version 4.1. The methods that need a server test mode_ before they touch the
 * matching pointer, so without one they do nothing or return an empty result. Deletion failures
 * end in the log, while errors from creating or remapping points reach the caller.
 */
#include "wmEncs.h"

#include "jqFormat.h"
#include "logHandler.h"

namespace mosaro {
namespace {

constexpr const char* kAnonymousPlugin = "WMS Anonymous User Authentication";
constexpr const char* kManagerAddress = "127.0.0.1";

void log(TLogLevel level, const std::string& text) {
    if (hasLog()) getLog().log(text, level);
}

void status(const std::string& text) { log(TLogLevel::STATUS, text); }

void warning(const std::exception& e, const std::string& text) {
    if (hasLog()) getLog().warningException(e, text);
}

MOSARO_EXCEPTION_CLASS(EAnonymousUserAuthError, Exception);

}  // namespace

TWmEncs::TWmEncs(IMediaServerProvider& provider) { findServer(provider); }

// Version 9 takes precedence: once it is registered, 4.1 is not tried, even when the connection
// fails and mode_ stays kModeNone. Exceptions on the 4.1 path are not caught here and so leave the
// constructor.
void TWmEncs::findServer(IMediaServerProvider& provider) {
    mode_ = kModeNone;
    if (provider.wms9Registered()) {
        status("Windows Media Services 9 found");
        try {
            server_ = provider.createWms9Server();
            status(jqFormat("Created WMSServer object version %s.", server_->versionText()));
            // Set after the first successful calls, so a server that cannot be created or asked
            // for its version leaves the mode at none.
            mode_ = kModeWms9;
            checkAnonymousPlugin();
        } catch (const std::exception& e) {
            warning(e, "Cannot connect to Windows Media Server 9");
        }
        return;
    }
    status("WMSServer 9 classid not found, looking for Windows Media Services 4.1");
    const bool programs = provider.programManagerRegistered();
    const bool channels = provider.channelManagerRegistered();
    status(programs ? "Windows Media Services 4.1 Program Manager found" : "Program Manager class not found");
    status(channels ? "Windows Media Services 4.1 Channel Manager found" : "Channel Manager class not found");
    // Both managers are required; one alone counts as no server.
    if (!programs || !channels) {
        status("Cannot find Windows Media Server");
        return;
    }
    managers_ = provider.createWms41Admin();
    status("Created Program Manager object");
    status("Created Channel Manager object");
    managers_->connectProgramManager(kManagerAddress);
    status("Connected to Program Manager");
    managers_->connectChannelManager(kManagerAddress);
    status("Connected to Channel Manager");
    mode_ = kModeWms41;
    status("Using Windows Media Services 4.1");
}

// Turns a problem with the plugin into a warning: the two checks throw into the local catch, where
// a failing authenticator() call ends as well. findServer() therefore does not report a failed
// connection, and version 9 stays in use.
void TWmEncs::checkAnonymousPlugin() {
    log(TLogLevel::FINE, "About to check status of Anonymous User Authentication plugin...");
    try {
        TAuthenticatorState state = server_->authenticator(kAnonymousPlugin);
        if (!state.errorText.empty())
            throw EAnonymousUserAuthError("Anonymous User Authentication plugin reports %s", state.errorText);
        if (!state.enabled) throw EAnonymousUserAuthError("Anonymous User Authentication plugin is disabled");
        status("Anonymous User Authentication plugin OK");
    } catch (const std::exception& e) {
        if (hasLog()) getLog().warning(e.what());
    }
}

TWmEncs::~TWmEncs() {
    if (server_) {
        status("Freeing Windows Media Server...");
        server_.reset();
        status("Windows Media Server freed successfully");
    }
    if (managers_) {
        status("Freeing Program Manager...");
        status("Program Manager freed successfully");
        status("Freeing Channel Manager...");
        managers_.reset();
        status("Channel Manager freed successfully");
    }
}

int TWmEncs::findPublishingPoint(const std::string& name) {
    if (mode_ != kModeWms9) return -1;
    for (int i = 0; i < server_->publishingPointCount(); ++i)
        if (server_->publishingPoint(i).name == name) return i;
    return -1;
}

void TWmEncs::createPublishingPoint(const std::string& name, const std::string& path, const std::string& category) {
    if (mode_ != kModeWms9) return;
    server_->addPublishingPoint(name, category, path);
    status(jqFormat("Created new channel \"%s\" with URL of \"%s\"", name, path));
}

void TWmEncs::deletePublishingPoint(const std::string& name) {
    if (mode_ == kModeWms41) {
        deleteChannel(name);
        return;
    }
    if (mode_ != kModeWms9) return;
    status(jqFormat("About to delete publishing point \"%s\"", name));
    try {
        // The index is looked up right before the removal because it is a position in the server's
        // list. An unknown name gives -1 and nothing is removed.
        const int index = findPublishingPoint(name);
        if (index >= 0) {
            server_->removePublishingPoint(index);
            status(jqFormat("Deleted publishing point with index of %u", index));
        }
    } catch (const std::exception& e) {
        warning(e, "Delete of publishing point failed");
    }
}

// Removes the 4.1 channel of this name together with its program. The program goes first, and is
// stopped before deletion when its state is 1. step holds the warning text for the operation in
// progress, so it has to be set before the call it describes. After a failure the loop goes on to
// the next channel.
void TWmEncs::deleteChannel(const std::string& name) {
    for (int i = 0; i < managers_->channelCount(); ++i) {
        const char* step = "Close channel during new channel creation failed";
        try {
            const std::string channel = managers_->channelName(i);
            if (channel != name) continue;
            status(jqFormat("Found channel %s with same details as proposed channel \"%s\"", channel, name));
            if (std::optional<int> program = managers_->findProgram(programName(channel))) {
                status(jqFormat("Found program %s, will delete", programName(channel)));
                if (managers_->programState(*program) == 1) {
                    step = "Stop program during new channel creation failed";
                    managers_->stopProgram(*program);
                }
                step = "Delete program during new channel creation failed";
                managers_->deleteProgram(*program);
            }
            step = "Close channel during new channel creation failed";
            managers_->closeChannel(i);
            // Leaves after the first closed channel, so the loop does not go on with indexes that
            // closing may have shifted.
            return;
        } catch (const std::exception& e) {
            warning(e, step);
            if (hasLog()) getLog().warning("Delete of channel failed (see previous entries)");
        }
    }
}

std::string TWmEncs::getRootPath() {
    if (mode_ != kModeWms9) return "";
    for (int i = 0; i < server_->publishingPointCount(); ++i) {
        TPublishingPoint p = server_->publishingPoint(i);
        if (p.type == kPublishingPointOnDemand) return p.path;
    }
    return "";
}

// Points are changed one by one; an exception stops the loop and leaves the earlier ones already
// remapped.
void TWmEncs::remapRoot(const std::string& path, bool allow) {
    if (mode_ != kModeWms9) return;
    for (int i = 0; i < server_->publishingPointCount(); ++i) {
        TPublishingPoint p = server_->publishingPoint(i);
        if (p.type != kPublishingPointOnDemand) continue;
        server_->setAllowClientsToConnect(i, allow);
        server_->setPublishingPointPath(i, path);
        status(jqFormat("Publishing point \"%s\" now maps \"%s\"", p.name, path));
    }
}

// The channel "News" gives "News Program", the name deleteChannel() looks up.
std::string TWmEncs::programName(const std::string& channelName) { return jqFormat("%s Program", channelName); }

}  // namespace mosaro
