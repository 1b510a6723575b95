#pragma once
// Reads many package files at once on a few threads. The results come back
// in the order of the keys, so whoever applies them does so as a serial
// read would.
#include <functional>
#include <string>
#include <vector>

#include "vodPackage.h"

namespace mosaro {

// Builds the package of a key; raises when the file cannot be read.
using TPackageFactory = std::function<TVodPackagePtr(const std::string& key)>;

struct TPackageRead {
    TVodPackagePtr package;  // null when the read failed
    std::string error;       // the failure's text
};

// One result per key, in key order. Up to `threads` readers run at once
// (at least one); a reader stops taking keys once stop() says so, and keys
// never taken come back with neither package nor error.
std::vector<TPackageRead> readPackagesInParallel(const std::vector<std::string>& keys, const TPackageFactory& factory,
                                                 int threads, const std::function<bool()>& stop);

// The default number of readers: one per core.
int defaultReaderThreads();

}  // namespace mosaro
