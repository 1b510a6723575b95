#pragma once
// The content library's parts as the service's start and stop stages see
// them: the TOC maker and the content-folder watcher.
#include <memory>

#include "serviceComponents.h"
#include "vodPackage.h"

namespace mosaro {

class TVRXSettings;

// The settings the package reader and the TOC builders use.
TContentSettingsPtr contentSettingsFrom(const TVRXSettings& settings);

// Make the service's TOC maker (created on first use) and start it; stop
// frees it.
std::unique_ptr<IServiceComponent> makeTocMakerComponent();
// Makes the watcher over the maker's package map; raises when the content
// folder cannot be opened.
std::unique_ptr<IServiceComponent> makeWatcherComponent();

}  // namespace mosaro
