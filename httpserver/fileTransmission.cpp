/*
 * Opens regular files by name and either reports their size or hands the open descriptor to the
 * connection's sendFile. Both by-name functions go through openRegularFile and turn its invalid
 * handle into an IOException.
 */
#include "fileTransmission.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exceptions.h"
#include "httpConnection.h"

namespace mosaro {

FileHandle openRegularFile(const std::string& path, std::int64_t& size) {
    size = 0;
    // The open comes before the type check, so O_NOCTTY keeps a terminal device from becoming the
    // controlling terminal.
    FileHandle f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (f.get() < 0) return {};
    struct stat st {};
    // Type and size come from the open descriptor, so they describe the file being sent even if
    // the path is replaced meanwhile.
    if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    size = st.st_size;
    return f;
}

std::int64_t fileSizeByName(const std::string& path) {
    std::int64_t size = 0;
    FileHandle f = openRegularFile(path, size);
    if (f.get() < 0) throw IOException("Cannot open file \"%s\". %s", path, std::strerror(errno ? errno : ENOENT));
    return size;
}

std::int64_t writeFileByName(TIdTCPServerConnection& connection, const std::string& path) {
    std::int64_t size = 0;
    FileHandle f = openRegularFile(path, size);
    if (f.get() < 0) throw IOException("File \"%s\" not found", path);
    connection.sendFile(f.get(), 0, size);
    return size;
}

}  // namespace mosaro
