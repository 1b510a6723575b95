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

// Sets the factories of the TOC maker part (makes the maker, whichever part
// comes first; its stop frees the watcher, then the maker), of the watcher
// part over the maker's package map (raises when the content folder cannot
// be opened) and of the made maker.
void addContentComponents(ServiceComponentFactories& factories);

}  // namespace mosaro
