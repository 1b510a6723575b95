#pragma once
// Sections of typed settings, and repeated sections whose copies are named
// by the section name followed by 1, 2, ... in the file.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orderedMap.h"
#include "settingTypes.h"

namespace mosaro {

// name is the section name, "_" and the setting name.
using TSettingVisitor = std::function<void(const std::string& name, TSetting& setting)>;

class TSettingsSection {
public:
    explicit TSettingsSection(std::string name);
    virtual ~TSettingsSection();
    TSettingsSection(const TSettingsSection&) = delete;
    TSettingsSection& operator=(const TSettingsSection&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // CollectionElementMissingException for an unknown name.
    virtual TSetting& getSetting(const std::string& name) const;
    virtual TSetting& addSetting(std::unique_ptr<TSetting> setting);
    virtual void readAll(const TSettingsAccessor& accessor, bool onlyIfPersisting);
    // writeTo of every setting whose persist flag is on.
    virtual void writeAll(TSettingsAccessor& accessor, bool force) const;
    // "[name]\r\n" and each setting's dump line with two blanks in front.
    virtual std::string dumpText() const;
    void forEachSetting(const TSettingVisitor& visit);
    // A section of the same name holding clones of all settings.
    std::unique_ptr<TSettingsSection> clone() const;
    const TStrObjMap<TSetting>& settingMap() const { return settings_; }
    bool hasPersistingSetting() const;
    // Every setting back to its declared state.
    void resetAll();

private:
    std::string name_;
    TStrObjMap<TSetting> settings_;
};

// A template section of the declared settings plus its numbered copies.
class TMultiSection : public TSettingsSection {
public:
    explicit TMultiSection(std::string name);
    ~TMultiSection() override;

    // Always refused: a setting belongs to one copy.
    TSetting& getSetting(const std::string& name) const override;
    // Adds to the template; refused once copies exist.
    TSetting& addSetting(std::unique_ptr<TSetting> setting) override;
    // Reads copies 1, 2, ... until one is missing (at most 100000).
    void readAll(const TSettingsAccessor& accessor, bool onlyIfPersisting) override;
    // Writes every copy (forced), numbered 1..count in list order, and
    // removes every stale numbered section above the count.
    void writeAll(TSettingsAccessor& accessor, bool force) const override;
    std::string dumpText() const override;

    // Appends a fresh copy numbered count + 1.
    TSettingsSection& addSection(bool changed);
    TSettingsSection& sectionAt(int index) const;
    int sectionCount() const { return int(copies_.size()); }
    void deleteSectionAt(int index);
    bool changed() const { return changed_; }

private:
    std::vector<std::unique_ptr<TSettingsSection>> copies_;
    bool changed_ = false;
};

}  // namespace mosaro
