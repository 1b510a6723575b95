/*
 * Builds the systemd unit text of a service and reads such a text back into program, arguments,
 * environment and account. On the way out installedCommandLine runs checkUnit before any text is
 * made, so the later steps can paste in the names and the account untested. On the way back
 * parseServiceUnit undoes the quoting and doubling, so a change to the escaping on one side needs
 * its counterpart on the other. The functions share no state, and createNewUnitFile is the one
 * that touches the disk.
 */
#include "serviceUnit.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "exceptions.h"
#include "integerText.h"
#include "serviceErrors.h"
#include "textUtils.h"

namespace mosaro {

namespace {

// Bytes from 0x80 up do not count, so UTF-8 text passes. A newline does count: inside a value it
// would begin a new line of the unit.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool hasControl(std::string_view s) {
    for (unsigned char c : s)
        if (isControl(c)) return true;
    return false;
}

// Inside double quotes of a command line: "\" and "\"" take a backslash, and
// the manager's own expansions are doubled: "%" specifiers everywhere, "$"
// variables in the arguments (the program path is never expanded).
std::string quoteWord(std::string_view s, bool argument) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '%':
                out += "%%";
                break;
            case '$':
                // In an argument "a$b" becomes "a$$b"; the program path and the words written with
                // argument false keep the single "$".
                out += argument ? "$$" : "$";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

// A value line: control characters become blanks, "%" is doubled, and a
// trailing backslash (a line continuation) is dropped.
std::string valueText(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (isControl(c))
            out += ' ';
        else if (c == '%')
            out += "%%";
        else
            out += static_cast<char>(c);
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

// "%%" (or "$$") back to one character; nothing else is expanded.
std::string unescapeDoubled(std::string_view s, char c) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Pairs are taken from the left: in "%%%" the first two give one "%" and the third, having
        // no partner, is copied, so the result is "%%".
        if (s[i] == c && i + 1 < s.size() && s[i + 1] == c) {
            out += s[i];
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Splits a command line into words: blanks separate, double or single quotes
// group, a backslash escapes the next character.
std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::string cur;
    // Kept apart from cur so that an empty quoted word counts: "" sets it while cur stays empty
    // and yields an empty argument, whereas a run of blanks yields nothing.
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Tested before the quote state, so a backslash also escapes inside both kinds of quotes.
        // One at the very end has nothing to escape and is an error.
        if (c == '\\') {
            if (i + 1 >= line.size()) throw IOException("Malformed command line in unit file");
            char n = line[++i];
            switch (n) {
                case 'n':
                    cur += '\n';
                    break;
                case 't':
                    cur += '\t';
                    break;
                default:
                    cur += n;
            }
            inWord = true;
        } else if (quote) {
            if (c == quote)
                quote = 0;
            else
                cur += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(cur));
            // A moved-from string has no promised content, so it is cleared before the next word.
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (quote) throw IOException("Unterminated quote in unit file command line");
    if (inWord) words.push_back(std::move(cur));
    return words;
}

bool isUnder(const std::string& path, std::string_view top) {
    // The prefix must end at a slash or at the end of the path: "/tmp" and "/tmp/x" match "/tmp",
    // "/tmpfiles" does not.
    return path.size() >= top.size() && path.compare(0, top.size(), top) == 0 &&
           (path.size() == top.size() || path[top.size()] == '/');
}

// The service may write only where its settings point; /tmp stays shared
// with the helper, and /home open, while a path lies there.
std::string hardeningLines(const std::vector<std::string>& writable) {
    std::string t = "NoNewPrivileges=yes\nProtectSystem=full\n";
    std::string paths;
    bool underTmp = false, underHome = false;
    for (const std::string& p : writable) {
        // An entry that is empty, relative or holds a control character is left out without an
        // error and has no say in the two flags.
        if (p.empty() || p[0] != '/' || hasControl(p)) continue;
        underTmp = underTmp || isUnder(p, "/tmp") || isUnder(p, "/var/tmp");
        underHome = underHome || isUnder(p, "/home") || isUnder(p, "/root");
        paths += " " + quoteWord("-" + p, false);  // "-": a folder not made yet is no start failure
    }
    if (!paths.empty()) t += "ReadWritePaths=" + paths.substr(1) + "\n";
    // A private /tmp or a hidden home tree would put a listed folder there out of the service's
    // reach, so each protection is added only when no path needs that tree open.
    if (!underTmp) t += "PrivateTmp=yes\n";
    if (!underHome) t += "ProtectHome=yes\n";
    t += "RuntimeDirectory=mosaro4\nRuntimeDirectoryPreserve=yes\n";
    return t;
}

void checkUnit(const ServiceUnitDefinition& unit) {
    // User and group may be empty, as both are optional; when given they follow the rules of a
    // service name, which keeps blanks and line breaks out of their lines.
    if (!isValidServiceName(unit.name) || !isValidDisplayName(unit.displayName) || unit.programPath.empty() ||
        unit.programPath[0] != '/' || hasControl(unit.programPath) ||
        (!unit.user.empty() && !isValidServiceName(unit.user)) ||
        (!unit.group.empty() && !isValidServiceName(unit.group)))
        throw EOSError(serviceError::invalidName);
    // The parser cuts at the first "=", so a name must not hold one; a value may.
    for (const auto& [name, value] : unit.environment)
        if (name.empty() || name.find_first_of("= ") != std::string::npos || hasControl(name) || hasControl(value))
            throw EOSError(serviceError::invalidName);
}

}  // namespace

bool isValidServiceName(std::string_view name) {
    if (name.empty() || name.size() > 100 || name[0] == '.' || name[0] == '-') return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
                  c == '@' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool isValidDisplayName(std::string_view displayName) {
    // The size is counted in bytes, so a name with multi-byte UTF-8 characters reaches 256 sooner.
    return !displayName.empty() && displayName.size() <= 256 && !hasControl(displayName) && displayName.back() != '\\';
}

std::string installedCommandLine(const ServiceUnitDefinition& unit) {
    checkUnit(unit);
    // The name goes in unquoted because its permitted characters include no blank, quote, "%" or
    // "$". The display name may hold all of these and is quoted as an argument.
    return quoteWord(unit.programPath, false) + " /name " + unit.name + " /displayname " +
           quoteWord(unit.displayName, true);
}

std::string serviceUnitFileName(std::string_view name) { return std::string(name) + ".service"; }

std::string serviceUnitText(const ServiceUnitDefinition& unit) {
    // Comes first because it runs checkUnit, on which the environment, user and group lines below
    // rely.
    std::string cmd = installedCommandLine(unit);
    std::string t;
    t += "[Unit]\n";
    t += "Description=" + valueText(unit.description.empty() ? unit.displayName : unit.description) + "\n";
    t += "After=network-online.target\n";
    t += "Wants=network-online.target\n";
    t += "\n[Service]\n";
    t += "Type=notify\n";
    t += "NotifyAccess=main\n";
    t += "Environment=MOSARO_SERVICE_MODE=systemd\n";
    for (const auto& [name, value] : unit.environment)
        t += "Environment=" + quoteWord(name + "=" + value, false) + "\n";
    t += "ExecStart=" + cmd + "\n";
    // A service that ends by a failure (a FATAL line ends it with exit code 1) comes back.
    t += "Restart=on-failure\n";
    t += "RestartSec=5\n";
    // A group given without a user is not written.
    if (!unit.user.empty()) {
        t += "User=" + unit.user + "\n";
        t += "Group=" + (unit.group.empty() ? unit.user : unit.group) + "\n";
    }
    t += hardeningLines(unit.writablePaths);
    t += "SyslogIdentifier=" + unit.name + "\n";
    t += "Nice=19\n";
    t += "LimitNOFILE=65536\n";
    t += "TasksMax=4096\n";
    t += "TimeoutStartSec=90\n";
    t += "TimeoutStopSec=30\n";
    t += "KillMode=mixed\n";
    t += "\n[Install]\n";
    t += "WantedBy=multi-user.target\n";
    return t;
}

int createNewUnitFile(const std::string& path, const std::string& tmp, std::string_view text) {
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // Closed by hand so that the last buffered bytes are written before the stream is tested;
        // a full disk may show only here.
        out.close();
        if (!out) throw IOException(jqFormat("Cannot write %s", tmp));
    }
    const int r = ::link(tmp.c_str(), path.c_str());
    // Saved at once, since the unlink may overwrite errno.
    const int e = errno;
    ::unlink(tmp.c_str());
    return r == 0 ? 0 : e;
}

ServiceUnit parseServiceUnit(std::string_view text) {
    ServiceUnit unit;
    std::string section;
    bool haveExec = false;
    std::istringstream in{std::string(text)};
    std::string raw;
    while (std::getline(in, raw)) {
        std::string line = trimText(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trimText(line.substr(0, eq));
        std::string value = trimText(line.substr(eq + 1));
        if (section == "Unit" && key == "Description") {
            unit.description = unescapeDoubled(value, '%');
        } else if (section == "Service") {
            if (key == "ExecStart") {
                // "%%" is undone on the whole line, but "$$" only from the second word on, because
                // quoteWord leaves the "$" of the program path single. A later ExecStart replaces
                // an earlier one, while Environment lines add up.
                unit.execStart = splitWords(unescapeDoubled(value, '%'));
                for (size_t i = 1; i < unit.execStart.size(); ++i)
                    unit.execStart[i] = unescapeDoubled(unit.execStart[i], '$');
                haveExec = !unit.execStart.empty();
            } else if (key == "Environment") {
                for (std::string& w : splitWords(unescapeDoubled(unescapeDoubled(value, '%'), '$'))) {
                    size_t e = w.find('=');
                    // Words without a name are skipped. "A=b=c" gives the name A and the value
                    // "b=c".
                    if (e == std::string::npos || e == 0) continue;
                    unit.environment.emplace_back(w.substr(0, e), w.substr(e + 1));
                }
            } else if (key == "User") {
                unit.user = value;
            } else if (key == "Group") {
                unit.group = value;
            } else if (key == "Nice") {
                unit.nice = integerOr0<int>(value, kLeadingSignedInteger);
            }
        }
    }
    // haveExec is tested first, so the first word exists when it is looked at.
    if (!haveExec || unit.execStart[0].empty() || unit.execStart[0][0] != '/')
        throw IOException("Unit file has no usable ExecStart line");
    return unit;
}

std::string withUnitDescription(std::string_view text, std::string_view description) {
    std::string line = "Description=" + valueText(description);
    std::istringstream in{std::string(text)};
    std::string out, raw, section;
    bool sawUnit = false, done = false;
    while (std::getline(in, raw)) {
        std::string t = trimText(raw);
        bool header = !t.empty() && t.front() == '[' && t.back() == ']';
        if (header) {
            // [Unit] ends here without a description, so the line is put in while the text is
            // still inside that section.
            if (section == "Unit" && !done) {
                out += line + "\n";
                done = true;
            }
            section = t.substr(1, t.size() - 2);
            sawUnit = sawUnit || section == "Unit";
        } else if (section == "Unit" && t.rfind("Description=", 0) == 0) {
            // The first description line is replaced in its place; further ones in [Unit] are
            // dropped.
            if (!done) out += line + "\n";
            done = true;
            continue;
        }
        out += raw + "\n";
    }
    // Nothing was written on the way: either [Unit] was the last section and the line belongs at
    // the end, or there is no [Unit] and one is put in front.
    if (!done) out = sawUnit ? out + line + "\n" : "[Unit]\n" + line + "\n" + out;
    return out;
}

}  // namespace mosaro
