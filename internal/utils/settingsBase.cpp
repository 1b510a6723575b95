/*
 * Holds a program's sections in declaration order and moves their values between one settings file
 * and the typed settings through an accessor. Loading fills the accessor from the file, lets each
 * section read from it, and then compares the file's names with the declared ones. Saving runs the
 * other way: sections write into the accessor, which then writes the file. Change listeners are
 * kept beside this under their own lock, which is not held while a listener runs.
 */
#include "settingsBase.h"

#include <cctype>

#include "jqFormat.h"
#include "settingsLog.h"

namespace mosaro {

namespace {

// A repeated section's copies are its name followed by a number.
bool isCopyOf(const std::string& lowerName, const std::string& lowerTemplate) {
    // The name must be longer than the template, so the bare template name is not a copy. For the
    // template "server", "server12" passes, while "server" fails here and "serverx" fails at the
    // digit check.
    if (lowerName.size() <= lowerTemplate.size() || lowerName.compare(0, lowerTemplate.size(), lowerTemplate) != 0)
        return false;
    for (std::size_t i = lowerTemplate.size(); i < lowerName.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(lowerName[i]))) return false;
    return true;
}

bool declaresKey(const TSettingsSection& section, const std::string& lowerKey) {
    for (const auto& [name, setting, marked] : section.settingMap())
        if (iniLowerCase(name) == lowerKey) return true;
    return false;
}

}  // namespace

const TSettingsSection* TBaseSettings::declaredSection(const std::string& fileSection) const {
    const std::string lower = iniLowerCase(fileSection);
    for (const auto& [name, section, marked] : sections_) {
        const std::string declared = iniLowerCase(section->name());
        // Only a repeated section accepts a number after its name; for a plain section "log", the
        // file section "log2" counts as unknown.
        if (declared == lower || (dynamic_cast<const TMultiSection*>(section.get()) && isCopyOf(lower, declared)))
            return section.get();
    }
    return nullptr;
}

void TBaseSettings::reportUnknownNames(const TSettingsAccessor& source) const {
    for (const std::string& fileSection : source.sectionNames()) {
        // A section with an empty name gets no section warning. Its keys have no declaration to
        // match, so they are reported one by one.
        const TSettingsSection* declared = fileSection.empty() ? nullptr : declaredSection(fileSection);
        if (!fileSection.empty() && !declared) {
            settingsWarningOnce(jqFormat("Unknown section [%s] in %s, line %d: its keys are kept but not used",
                                         fileSection, source.fileName(), source.lineOf(fileSection)));
            // One warning stands for the whole section; its keys are not listed as well.
            continue;
        }
        for (const std::string& key : source.keyNames(fileSection))
            if ((!declared || !declaresKey(*declared, iniLowerCase(key))) &&
                !source.followsBrokenHeader(fileSection, key))
                settingsWarningOnce(
                    jqFormat("Unknown key %s in section [%s] of %s, line %d: the value is kept in "
                             "the file but not used",
                             key, fileSection, source.fileName(), source.lineOf(fileSection, key)));
    }
}

TBaseSettings::TBaseSettings(std::optional<std::string> key)
    : key_(std::move(key)), accessor_(std::make_unique<TSettingsAccessor>(key_, -1, -1)) {}

TBaseSettings::~TBaseSettings() = default;

void TBaseSettings::load(TSettingsAccessor* accessor) {
    TSettingsAccessor& source = accessor ? *accessor : *accessor_;
    // The accessor must be filled before the sections read from it. Unknown names come last, so an
    // exception from a section's read leaves them unreported.
    if (!filePath_.empty()) source.readFile(filePath_, true);
    for (const auto& entry : sections_) entry.value->readAll(source, false);
    if (!filePath_.empty()) reportUnknownNames(source);
}

void TBaseSettings::save() {
    for (const auto& entry : sections_) entry.value->writeAll(*accessor_, false);
    accessor_->writeFile(filePath_);
}

int TBaseSettings::addChangeListener(bool replay, ChangeListener listener) {
    int handle;
    {
        std::lock_guard<std::mutex> guard(listenerLock_);
        handle = nextListener_++;
        listeners_.emplace_back(handle, listener);
    }
    // The lock is released by now, so the listener may itself add or remove listeners. It is
    // already registered, so a change on another thread can reach it before the replay ends.
    if (replay) forEachSetting([&](const std::string& name, TSetting& setting) { listener(name, setting); });
    return handle;
}

void TBaseSettings::removeChangeListener(int handle) {
    std::lock_guard<std::mutex> guard(listenerLock_);
    for (auto& entry : listeners_) {
        if (entry.first == handle) {
            // The last listener takes the place of the removed one.
            entry = std::move(listeners_.back());
            listeners_.pop_back();
            return;
        }
    }
}

// Calls a copy of the list, so that listeners can register or remove others without deadlock. One
// removed meanwhile may still get this call, and one added meanwhile waits for the next change.
void TBaseSettings::notifyChange(const std::string& name, TSetting& setting) {
    std::vector<ChangeListener> current;
    {
        std::lock_guard<std::mutex> guard(listenerLock_);
        for (const auto& entry : listeners_) current.push_back(entry.second);
    }
    for (const auto& listener : current) listener(name, setting);
}

void TBaseSettings::forEachSetting(const TSettingVisitor& visit) {
    for (const auto& entry : sections_) entry.value->forEachSetting(visit);
}

TSettingsSection& TBaseSettings::addSection(std::unique_ptr<TSettingsSection> section) {
    // The name is copied first because the section is moved away in the next statement.
    const std::string name = section->name();
    return *sections_.put(name, std::move(section));
}

TSettingsSection& TBaseSettings::section(const std::string& name) const { return *sections_.get(name); }

std::string TBaseSettings::dumpText() const {
    std::string text;
    for (const auto& entry : sections_) text += entry.value->dumpText();
    return text;
}

// Sections and listeners stay registered and no listener is told. References taken earlier from
// accessor() are invalid afterwards. For a repeated section this resets the template; its old
// copies go when it is next read.
void TBaseSettings::resetForReload() {
    accessor_ = std::make_unique<TSettingsAccessor>(key_, -1, -1);
    for (const auto& entry : sections_) entry.value->resetAll();
}

}  // namespace mosaro
