#pragma once
// The two rules by which a request path belongs to a registered path. A
// virtual server registered for a folder takes the folder and what lies
// below it, at a segment boundary ("/content" and "/content/x", never
// "/contentX"). Authentication modules guard a plain prefix: they only ever
// ask for more, so "/_1.2/status" also guards "/_1.2/status.xml".
#include <string_view>

namespace mosaro {

bool pathInFolder(std::string_view path, std::string_view folder);
bool pathHasPrefix(std::string_view path, std::string_view prefix);

}  // namespace mosaro
