/*
 * Spreads the reading of packages over several threads that share one counter of keys. Every
 * reader takes the next index, and the result goes into the slot of that index, which keeps the
 * order of the keys. A failed read becomes a text in its slot and does not disturb the others.
 */
#include "packageReaders.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace mosaro {

namespace {

void readOne(const std::string& key, const TPackageFactory& factory, TPackageRead& out) {
    try {
        out.package = factory(key);
    } catch (const std::exception& e) {
        out.error = e.what();
        // An empty text would make a failure look like a key that was never taken.
        if (out.error.empty()) out.error = "Unknown error";
    } catch (...) {
        // Nothing may escape here, since an exception leaving a thread's function ends the
        // process.
        out.error = "Unknown error";
    }
}

}  // namespace

// hardware_concurrency may return 0 when the number is unknown.
int defaultReaderThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

std::vector<TPackageRead> readPackagesInParallel(const std::vector<std::string>& keys, const TPackageFactory& factory,
                                                 int threads, const std::function<bool()>& stop) {
    std::vector<TPackageRead> results(keys.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic increment gives each index to one thread, so the slots need no lock. factory
        // and stop are called from several threads at once and must allow that.
        for (std::size_t i = next++; i < keys.size() && !stop(); i = next++) readOne(keys[i], factory, results[i]);
    };
    // With 4 threads and 3 keys this is 3: two extra threads and the caller. No keys start no
    // thread.
    const std::size_t helpers = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), keys.size());
    {
        // The calling thread reads too; the helpers are joined before the results are used.
        std::vector<std::jthread> pool;
        for (std::size_t t = 1; t < helpers; ++t) pool.emplace_back(work);
        work();
    }
    return results;
}

}  // namespace mosaro
