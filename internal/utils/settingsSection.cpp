/*
 * Reads, writes, dumps and resets groups of settings under a section name. A repeated section uses
 * its own settings as a template: reading clones it for each numbered section in the accessor, and
 * writing numbers the clones by their place in the list. The template must be complete before the
 * first copy exists, because later additions would not reach the copies.
 */
#include "settingsSection.h"

#include <algorithm>

#include "collectionBase.h"

namespace mosaro {

TSettingsSection::TSettingsSection(std::string name) : name_(std::move(name)) {}

TSettingsSection::~TSettingsSection() = default;

TSetting& TSettingsSection::getSetting(const std::string& name) const { return *settings_.get(name); }

TSetting& TSettingsSection::addSetting(std::unique_ptr<TSetting> setting) {
    const std::string key = setting->name();
    return *settings_.put(key, std::move(setting));
}

void TSettingsSection::readAll(const TSettingsAccessor& accessor, bool) {
    for (const auto& entry : settings_) entry.value->readFrom(name_, accessor);
}

void TSettingsSection::writeAll(TSettingsAccessor& accessor, bool force) const {
    for (const auto& entry : settings_)
        if (entry.value->persist()) entry.value->writeTo(accessor, name_, force);
}

std::string TSettingsSection::dumpText() const {
    std::string text = jqFormat("[%s]\r\n", name_);
    for (const auto& entry : settings_) text += "  " + entry.value->dumpLine();
    return text;
}

void TSettingsSection::forEachSetting(const TSettingVisitor& visit) {
    // Setting "Level" of section "Log" is visited as "Log_Level". For a repeated section this
    // visits the template's settings, not those of the copies.
    for (const auto& entry : settings_) visit(name_ + "_" + entry.key, *entry.value);
}

// The result is a plain section even when called on a repeated one, so reading or writing a copy
// runs the base methods and does not recurse.
std::unique_ptr<TSettingsSection> TSettingsSection::clone() const {
    auto copy = std::make_unique<TSettingsSection>(name_);
    for (const auto& entry : settings_) copy->addSetting(entry.value->clone());
    return copy;
}

bool TSettingsSection::hasPersistingSetting() const {
    return std::any_of(settings_.begin(), settings_.end(), [](const auto& e) { return e.value->persist(); });
}

void TSettingsSection::resetAll() {
    for (const auto& entry : settings_) entry.value->reset();
}

// Repeated sections

namespace {

constexpr int kMaxCopies = 100000;

// The copy number of a section named name + decimal number, else 0.
long long copyNumber(const std::string& sectionName, const std::string& templateName) {
    const std::string lower = iniLowerCase(sectionName);
    const std::string prefix = iniLowerCase(templateName);
    // A leading zero is refused, so "server01" is not taken for copy 1.
    if (lower.size() <= prefix.size() || lower.compare(0, prefix.size(), prefix) != 0 || lower[prefix.size()] == '0')
        return 0;
    long long n = 0;
    for (std::size_t i = prefix.size(); i < lower.size(); ++i) {
        // The limit is tested before multiplying, so n stays near ten billion at most and cannot
        // overflow. A longer number yields 0, meaning not a copy.
        if (lower[i] < '0' || lower[i] > '9' || n > 1000000000LL) return 0;
        n = n * 10 + (lower[i] - '0');
    }
    return n;
}

}  // namespace

TMultiSection::TMultiSection(std::string name) : TSettingsSection(std::move(name)) {}

TMultiSection::~TMultiSection() = default;

TSetting& TMultiSection::getSetting(const std::string&) const {
    throw Exception("Can't get setting directly from multisection");
}

TSetting& TMultiSection::addSetting(std::unique_ptr<TSetting> setting) {
    if (!copies_.empty()) throw Exception("Can't alter multisection after reading it in");
    return TSettingsSection::addSetting(std::move(setting));
}

void TMultiSection::readAll(const TSettingsAccessor& accessor, bool onlyIfPersisting) {
    // Reading again replaces the copies, so references from sectionAt or addSection become
    // invalid.
    copies_.clear();
    for (int i = 1; i <= kMaxCopies; ++i) {
        const std::string copyName = name() + std::to_string(i);
        // The first gap ends the list: with copies 1, 2 and 4 in the file, only two are read, and
        // the next writeAll removes number 4.
        if (!accessor.hasSection(copyName)) break;
        if (onlyIfPersisting && !hasPersistingSetting()) break;
        auto copy = clone();
        copy->setName(copyName);
        copy->readAll(accessor, onlyIfPersisting);
        copies_.push_back(std::move(copy));
    }
}

void TMultiSection::writeAll(TSettingsAccessor& accessor, bool) const {
    // However many copies the file held, none above the count may survive.
    const long long count = static_cast<long long>(copies_.size());
    for (const std::string& section : accessor.sectionNames())
        if (copyNumber(section, name()) > count) accessor.removeSection(section);
    for (std::size_t i = 0; i < copies_.size(); ++i) {
        // Numbers follow the list order. After deleting the second of three copies, the third is
        // written as 2 and the old section 3 has been removed above.
        copies_[i]->setName(name() + std::to_string(i + 1));
        // Forced, because a setting unchanged since reading may now belong under another number.
        copies_[i]->writeAll(accessor, true);
    }
}

std::string TMultiSection::dumpText() const {
    std::string text;
    for (std::size_t i = 0; i < copies_.size(); ++i) {
        // Uses the position, since a copy's own name can be out of date after a deletion until
        // writeAll renames it.
        text += jqFormat("[%s%d]\r\n", name(), int(i + 1));
        for (const auto& entry : copies_[i]->settingMap()) text += "  " + entry.value->dumpLine();
    }
    return text;
}

TSettingsSection& TMultiSection::addSection(bool changed) {
    auto copy = clone();
    copy->setName(name() + std::to_string(copies_.size() + 1));
    copies_.push_back(std::move(copy));
    // Once set, the flag stays set; passing false does not clear it.
    changed_ = changed_ || changed;
    return *copies_.back();
}

TSettingsSection& TMultiSection::sectionAt(int index) const {
    checkCollectionIndex(index, copies_.size());
    return *copies_[std::size_t(index)];
}

void TMultiSection::deleteSectionAt(int index) {
    checkCollectionIndex(index, copies_.size());
    copies_.erase(copies_.begin() + index);
    changed_ = true;
}

}  // namespace mosaro
