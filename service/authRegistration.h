#pragma once
// The service's authentication modules, one adder per row of the URL space
// (A1..A8), each registering its module when its setting asks for it.
#include <string>

namespace mosaro {

struct UrlRegistration;

// The module of row id ("A1".."A8") under the registration's settings.
void registerAuthModule(const std::string& id, UrlRegistration& r);

// The rows' adders.

void addAdminStatusAuth(UrlRegistration& r);     // A1
void addAdminTocAuth(UrlRegistration& r);        // A2
void addAdminUsageAuth(UrlRegistration& r);      // A3
void addRemoteLoginAuth(UrlRegistration& r);     // A4
void addUsageLogUploadAuth(UrlRegistration& r);  // A5
void addContentAuth(UrlRegistration& r);         // A6
void addEditingAuth(UrlRegistration& r);         // A7
void addUploadAuth(UrlRegistration& r);          // A8

}  // namespace mosaro
