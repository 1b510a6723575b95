/*
 * Builds in one constructor what a configuration window needs and keeps it alive beside the
 * window, so that a test scripts an answer or adds settings lines, calls open() and then looks at
 * the controls. context() gathers these members into the window's argument, and its two lambdas
 * record opened paths in the fixture or return the folder that the test has chosen. child() and
 * showTab() dereference the window, so open() has to come first.
 */
#pragma once
// A configuration window over a settings file of its own: a library root in
// a temporary folder, services that answer from memory, a scripted prompter.
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "../settings/settingsFixture.h"
#include "configTestSupport.h"
#include "configWindow.h"
#include "logHandler.h"
#include "qtIntegration.h"
#include "mediaServerAdmin.h"
#include "netShares.h"
#include "programNames.h"
#include "qtTestApp.h"
#include "remoteServers.h"
#include "serviceControl.h"
#include "wmEncs.h"

namespace mosaro::testing {

inline constexpr const char* kWindowSettings =
    "[General]\r\nAppTitle=Grüße Media Server\r\n"
    "[Server Options]\r\nName=Main library\r\nPort=2510\r\n"
    "[Client Options]\r\nDays=mon,wed\r\nStartTime=705\r\nEndTime=1800\r\nPollTimeSeconds=0\r\n";

class WindowFixture {
public:
    // The extra text follows directly on the [Client Options] lines, so keys without a section
    // header of their own end up in that section.
    explicit WindowFixture(const std::string& extra = "") {
        test::qtTestApp();
        // A static initialiser runs once per process, so later fixtures reuse the log handler and
        // the queue hook of the first.
        static bool served = [] {
            // The process log (never started: nothing is written) and the
            // call queue served from the Qt loop, as in the program.
            if (!hasLog()) new TLogHandler();
            serveCallQueueFromQt();
            return true;
        }();
        (void)served;
        vrxRoot = root.file("library") + "/";
        std::filesystem::create_directories(vrxRoot);
        // The order matters: the ini is written before the settings are built over the same
        // places, and the site list takes its folder from the finished settings.
        iniPath = places.write(places.dataFile("Mosaro4.ini"),
                               "[Paths]\r\nVRXRoot=" + vrxRoot + "\r\n" + kWindowSettings + extra);
        settings = std::make_unique<TVRXSettings>(places.locations());
        sites = std::make_unique<TRemoteServers>(settings->getConfigDir());
        services.states = {{kMainServiceName, ServiceState::running}, {kHelperServiceName, ServiceState::stopped}};
        shares = std::make_unique<TNetShares>(places.write(root.file("smb.conf"), "[global]\n"));
        mediaProvider = createNoMediaServerProvider();
        mediaServer = std::make_unique<TWmEncs>(*mediaProvider);
    }

    // The lambdas capture this, so the fixture must outlive every holder of the context.
    TConfigWindowContext context() {
        return {*settings,
                prompter,
                control,
                true,
                *sites,
                *shares,
                *mediaServer,
                "host.example.org",
                places.programFile(""),
                [this](const std::string& path) { opened.push_back(path); },
                [this](QWidget*, const std::string&) { return chosenFolder; },
                {},
                {},
                {}};
    }

    // On a second call the new window is built before the old one is destroyed, so both exist for
    // a moment.
    TConfigWindow& open() {
        window = std::make_unique<TConfigWindow>(context());
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        return *window;
    }

    // A wrong name or a control of another type throws with the name, which fails the test at once
    // instead of crashing on a null pointer.
    template <typename T>
    T* child(const char* name) {
        T* found = window->findChild<T*>(name);
        if (!found) throw std::runtime_error(std::string("no control ") + name);
        return found;
    }

    void showTab(const char* pageName) {
        window->tabs()->setCurrentWidget(child<QWidget>(pageName));
        QCoreApplication::processEvents();
    }

    TestKeyFile key;
    TempFolder root;
    SettingsPlaces places;
    std::string vrxRoot;
    std::string iniPath;
    std::unique_ptr<TVRXSettings> settings;
    std::unique_ptr<TRemoteServers> sites;
    FakeServiceManager services;
    InstantWaitClock clock;
    ServiceControl control{services, clock};
    std::unique_ptr<TNetShares> shares;
    std::unique_ptr<IMediaServerProvider> mediaProvider;
    std::unique_ptr<TWmEncs> mediaServer;
    ScriptedPrompter prompter;
    std::vector<std::string> opened;
    std::optional<std::string> chosenFolder;
    // Declared last and therefore destroyed first, while the settings, sites and shares it was
    // given still exist.
    std::unique_ptr<TConfigWindow> window;
};

}  // namespace mosaro::testing
