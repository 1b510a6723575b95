#pragma once
// The eight usage reports: their titles and statements, and how a report
// request's filter, id and sort become parts of a statement (as quoted
// values and columns from the report's own list, never as raw text).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mosaro {

enum class TReportFilter { None, User, Video };

struct TUsageReportDef {
    const char* q;
    const char* title;
    bool needsId;
    const char* select;  // up to the conditions; "%d" places take the id
    const char* idCondition;
    bool idConditionOnlyWhenNamed;  // topvids: the window applies only when an id is named
    int idArgs;                     // "%d" places in select and idCondition together
    TReportFilter filter;
    const char* tail;                      // grouping and fixed order
    std::vector<const char*> sortColumns;  // output columns as named; empty: no sort
};

// The report of q (exact), or nullptr.
const TUsageReportDef* findUsageReport(const std::string& q);

struct TReportParams {
    std::string filter;             // "" when none
    std::optional<std::string> id;  // as the request named it
};

// Reads the "filter" parameter (a JSON array of property/value objects);
// other text leaves params as they are.
void parseFilter(const std::string& filterParam, TReportParams& params);
// " order by "col" DIR" for a sort naming one of the report's columns and
// ASC or DESC in any case; "" otherwise.
std::string sortClause(const TUsageReportDef& report, const std::string& sortParam);
// The complete statement.
std::string usageReportStatement(const TUsageReportDef& report, const TReportParams& params,
                                 const std::string& sortParam);
// " for <id>" and " filtered by "<filter>"" as they apply.
std::string reportTitleSuffix(const TReportParams& params);

}  // namespace mosaro
