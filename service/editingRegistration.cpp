/*
 * Hooks the JSON editing services into r's server; r.root must already end in a slash.
 */
#include "editingRegistration.h"

#include "editingServer.h"
#include "sspiPackage.h"
#include "webserver.h"

namespace mosaro {

void addEditing(UrlRegistration& r) {
    r.server.addVirtualServer(std::make_unique<TEditingServer>("/_editing", r.root + "content/", sspiComputerName()));
}

}  // namespace mosaro
