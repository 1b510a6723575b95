#pragma once
// The character entity names of HTML 4.01 plus "apos", matched exactly
// (case-sensitive: "Agrave" and "agrave" differ).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mosaro {

struct HtmlEntity {
    const char* name;
    int code;
};

class THTMLEntities {
public:
    THTMLEntities();
    // CollectionElementMissingException for an unknown name.
    int codeOf(std::string_view name) const;
    std::optional<int> find(std::string_view name) const;
    // In ascending order of their codes.
    std::size_t count() const;
    const HtmlEntity& entry(std::size_t index) const;

private:
    std::unordered_map<std::string_view, int> byName_;
};

// The process-wide table, built on first use; read-only afterwards.
const THTMLEntities& getHtmlEntities();

}  // namespace mosaro
