#include "settingsBase.h"

namespace mosaro {

TBaseSettings::TBaseSettings(std::optional<std::string> key)
    : key_(std::move(key)), accessor_(std::make_unique<TSettingsAccessor>(key_, -1, -1)) {}

TBaseSettings::~TBaseSettings() = default;

void TBaseSettings::load(TSettingsAccessor* accessor) {
    TSettingsAccessor& source = accessor ? *accessor : *accessor_;
    if (!filePath_.empty())
        source.readFile(filePath_, true);
    for (const auto& entry : sections_)
        entry.value->readAll(source, false);
}

void TBaseSettings::save() {
    for (const auto& entry : sections_)
        entry.value->writeAll(*accessor_, false);
    accessor_->writeFile(filePath_);
}

int TBaseSettings::addChangeListener(bool replay, ChangeListener listener) {
    int handle;
    {
        std::lock_guard<std::mutex> guard(listenerLock_);
        handle = nextListener_++;
        listeners_.emplace_back(handle, listener);
    }
    if (replay)
        forEachSetting([&](const std::string& name, TSetting& setting) { listener(name, setting); });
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

void TBaseSettings::notifyChange(const std::string& name, TSetting& setting) {
    std::vector<ChangeListener> current;
    {
        std::lock_guard<std::mutex> guard(listenerLock_);
        for (const auto& entry : listeners_)
            current.push_back(entry.second);
    }
    for (const auto& listener : current)
        listener(name, setting);
}

void TBaseSettings::forEachSetting(const TSettingVisitor& visit) {
    for (const auto& entry : sections_)
        entry.value->forEachSetting(visit);
}

TSettingsSection& TBaseSettings::addSection(std::unique_ptr<TSettingsSection> section) {
    const std::string name = section->name();
    return *sections_.put(name, std::move(section));
}

TSettingsSection& TBaseSettings::section(const std::string& name) const { return *sections_.get(name); }

std::string TBaseSettings::dumpText() const {
    std::string text;
    for (const auto& entry : sections_)
        text += entry.value->dumpText();
    return text;
}

void TBaseSettings::resetForReload() {
    accessor_ = std::make_unique<TSettingsAccessor>(key_, -1, -1);
    for (const auto& entry : sections_)
        entry.value->resetAll();
}

}  // namespace mosaro
