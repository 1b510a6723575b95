// NTLM handshakes against a web server in a child process, on loopback:
// every request a new connection and a whole handshake, good and wrong
// passwords in turn. Prints the server's resident memory and the
// handshakes per second of each block of 10,000.
//
//   build/bench/ntlm_bench [handshakes (300000)] [clients (8)] [both|good|wrong]
#include <curl/curl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "authModules.h"
#include "serverLog.h"
#include "sspiServerContext.h"
#include "webserver.h"

using namespace mosaro;
namespace fs = std::filesystem;

namespace {

// Only whole blocks get a row: a total of 25000 prints two, and the last 5000 handshakes still run
// before main joins the threads.
constexpr int kBlock = 10000;

class OkServer : public tvirtualserver {
public:
    OkServer() : tvirtualserver("/", true) {}
    bool serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs, TIdCustomHTTPServer&,
               const std::string&) override {
        rs.bodyText = "user=" + rq.authUser;
        return true;
    }
};

// The child: serves until it is terminated; writes its port to the pipe.
[[noreturn]] void runServer(int portPipe) {
    setServerLogSink([](ServerLogLevel, const std::string&) {});
    TWebserver web;
    web.setPort(0);
    web.addBinding("127.0.0.1");
    web.setMaxThreads(64);
    web.core().authContextFactory = windowsLoginContextFactory();
    web.addAuthModule(std::make_unique<TJustNeedUserNameAuth>(std::vector<std::string>{"/"}, "Mosaro"));
    web.addVirtualServer(std::make_unique<OkServer>());
    web.setActive(true);
    int port = web.core().boundPort();
    // _exit skips the exit handlers and stdio buffers that the fork copied from the parent.
    if (::write(portPipe, &port, sizeof port) != sizeof port) _exit(1);
    for (;;) ::pause();
}

// Takes the number after the six characters of "VmRSS:"; atol skips the blanks and stops at the
// unit. Gives -1 when there is no such line, as for a process that has ended.
long residentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

std::size_t ignoreBody(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// One client: handshakes until the shared count is used up.
void client(const std::string& url, const std::string& mode, std::atomic<long>& next, long total,
            std::atomic<long>& done, std::atomic<long>& unexpected) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_NTLM));
    // NTLM authenticates the connection, so a kept one would spare later requests the handshake
    // that is measured here.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ignoreBody);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // Each index goes to one thread. The draw that ends a client counts as well, so with a total
    // of 10 and 8 clients next ends at 18.
    for (long i; (i = next++) < total;) {
        // A mode that is neither "good" nor "both" means the wrong password throughout.
        const bool good = mode == "good" || (mode == "both" && i % 2 == 0);
        curl_easy_setopt(curl, CURLOPT_USERPWD, good ? "TESTHOST\\alice:Secret-1" : "TESTHOST\\alice:wrong");
        long status = 0;
        // A 401 still gives CURLE_OK. When the transfer itself fails, status stays 0, which
        // matches neither expected value.
        if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status != (good ? 200 : 401)) ++unexpected;
        // Failures count too: main waits for done to reach each block and would otherwise wait
        // forever.
        ++done;
    }
    curl_easy_cleanup(curl);
}

}  // namespace

int main(int argc, char** argv) {
    const long total = argc > 1 ? std::atol(argv[1]) : 300000;
    const int clients = argc > 2 ? std::atoi(argv[2]) : 8;
    const std::string mode = argc > 3 ? argv[3] : "both";
    fs::path dir = fs::temp_directory_path() / ("mosaro-ntlm-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // fork; the child inherits the variables set below.
    std::ofstream(dir / "users") << "TESTHOST:alice:Secret-1\n";
    ::setenv("NTLM_USER_FILE", (dir / "users").c_str(), 1);
    ::setenv("NETBIOS_COMPUTER_NAME", "TESTHOST", 1);
    ::setenv("NETBIOS_DOMAIN_NAME", "TESTHOST", 1);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return 1;
    // Forks while the process has one thread, because only the calling thread lives on in a child.
    // Curl and the clients start later, in the parent.
    pid_t child = ::fork();
    if (child == 0) runServer(pipeFds[1]);
    int port = 0;
    // Blocks until the child sends its port, which it does after setActive, so no client connects
    // too early.
    if (::read(pipeFds[0], &port, sizeof port) != sizeof port) {
        std::fprintf(stderr, "ntlm_bench: the server did not start\n");
        return 1;
    }
    // Must come before the threads: curl_easy_init would otherwise do this setup itself, from
    // several of them at once.
    curl_global_init(CURL_GLOBAL_ALL);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
    std::atomic<long> next{0}, done{0}, unexpected{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(client, std::cref(url), std::cref(mode), std::ref(next), total, std::ref(done),
                             std::ref(unexpected));

    std::printf("%10s %12s %14s\n", "handshakes", "rss (kB)", "per second");
    auto blockStart = std::chrono::steady_clock::now();
    // Each row covers the time since the row before: 10000 handshakes in 2.5 s print 4000. The 5
    // ms poll limits how exactly a block's end is seen.
    for (long reported = kBlock; reported <= total; reported += kBlock) {
        while (done < reported) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto now = std::chrono::steady_clock::now();
        double seconds = std::chrono::duration<double>(now - blockStart).count();
        blockStart = now;
        std::printf("%10ld %12ld %14.0f\n", reported, residentKb(child), kBlock / seconds);
        std::fflush(stdout);
    }
    for (auto& t : threads) t.join();
    std::printf("unexpected answers: %ld\n", unexpected.load());
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    fs::remove_all(dir);
    return unexpected == 0 ? 0 : 1;
}
