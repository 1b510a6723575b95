#pragma once
// TBaseSettings: all sections of one program's settings file, loaded from
// and saved to it through one accessor, with change listeners.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "iniFile.h"
#include "orderedMap.h"
#include "settingsSection.h"

namespace mosaro {

class TBaseSettings {
public:
    using ChangeListener = std::function<void(const std::string& name, TSetting& setting)>;

    // key: the settings key for encrypted values (see TSettingsAccessor;
    // nullopt when the key file is missing). The accessor reads any version
    // and writes none.
    explicit TBaseSettings(std::optional<std::string> key);
    virtual ~TBaseSettings();
    TBaseSettings(const TBaseSettings&) = delete;
    TBaseSettings& operator=(const TBaseSettings&) = delete;

    // Reads the file (when its path is set) into the accessor, own one by
    // default, then every section in declaration order. A mandatory setting
    // that cannot be read raises its IniException; so does a file older
    // than the accessor's minimum version.
    virtual void load(TSettingsAccessor* accessor = nullptr);
    // Writes the changed persisted settings into the accessor, then the
    // file. Raises IOException when the file cannot be written.
    virtual void save();

    // Returns a handle for removeChangeListener. With replay the listener
    // is called at once for every setting.
    int addChangeListener(bool replay, ChangeListener listener);
    void removeChangeListener(int handle);
    virtual void notifyChange(const std::string& name, TSetting& setting);
    void forEachSetting(const TSettingVisitor& visit);

    TSettingsSection& addSection(std::unique_ptr<TSettingsSection> section);
    // CollectionElementMissingException for an unknown section.
    TSettingsSection& section(const std::string& name) const;
    const TStrObjMap<TSettingsSection>& sections() const { return sections_; }
    // Every section's dump, in order (passwords masked).
    std::string dumpText() const;

    const std::string& filePath() const { return filePath_; }
    void setFilePath(std::string path) { filePath_ = std::move(path); }
    TSettingsAccessor& accessor() { return *accessor_; }
    // False when encrypted values can be neither read nor stored.
    bool hasSettingsKey() const { return key_.has_value(); }

protected:
    // A fresh accessor and every setting back to its declared state, so a
    // second load forgets keys the file no longer holds.
    void resetForReload();

private:
    // The declared section a file section belongs to (a repeated section's
    // numbered copies included), or nullptr.
    const TSettingsSection* declaredSection(const std::string& fileSection) const;
    // WARNINGs with file and line for sections and keys the program does not declare.
    void reportUnknownNames(const TSettingsAccessor& source) const;

    std::optional<std::string> key_;
    std::string filePath_;
    std::unique_ptr<TSettingsAccessor> accessor_;
    TStrObjMap<TSettingsSection> sections_;
    std::mutex listenerLock_;  // guards listeners_ and nextListener_
    std::vector<std::pair<int, ChangeListener>> listeners_;
    int nextListener_ = 1;
};

}  // namespace mosaro
