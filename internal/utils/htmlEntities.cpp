/*
 * Maps entity names to character codes from a table compiled in through an include. The array
 * serves access by index, and a hash map built from it once serves lookups by name.
 */
#include "htmlEntities.h"

#include "exceptions.h"

#include <iterator>

namespace mosaro {

namespace {

constexpr HtmlEntity kEntities[] = {
#include "htmlEntitiesTable.inc"
};

}  // namespace

THTMLEntities::THTMLEntities() {
    byName_.reserve(std::size(kEntities));
    // The map's keys are views of the names in the static array, so no text is copied; for a
    // repeated name emplace would keep the first code.
    for (const auto& e : kEntities) byName_.emplace(e.name, e.code);
}

std::optional<int> THTMLEntities::find(std::string_view name) const {
    const auto it = byName_.find(name);
    if (it == byName_.end()) return std::nullopt;
    return it->second;
}

int THTMLEntities::codeOf(std::string_view name) const {
    if (auto code = find(name)) return *code;
    throw CollectionElementMissingException::CreateForKey(std::string(name));
}

std::size_t THTMLEntities::count() const { return std::size(kEntities); }

const HtmlEntity& THTMLEntities::entry(std::size_t index) const {
    if (index >= std::size(kEntities))
        throw CollectionElementMissingException::CreateForIndex(static_cast<long long>(index),
                                                                static_cast<long long>(std::size(kEntities)) - 1);
    return kEntities[index];
}

const THTMLEntities& getHtmlEntities() {
    // A function-local static is initialized once, even when several threads make the first call
    // together.
    static const THTMLEntities table;
    return table;
}

}  // namespace mosaro
