/*
 * Holds the fixed usage reports and turns a request's parameters into one SQL statement.
 * findUsageReport picks the table row, parseFilter reads the id and search text from JSON, and
 * usageReportStatement joins select, conditions, tail and sort order before formatting the
 * arguments in. Request text enters the SQL as a formatSql argument; a sort column is used only if
 * it equals one listed for the report. Malformed JSON counts as no parameters at all.
 */
#include "usageReports.h"

#include <nlohmann/json.hpp>

#include "asciiCase.h"
#include "sqlFormat.h"

namespace mosaro {

namespace {

// Built on the first call and kept for the life of the process, so pointers into it stay valid.
const std::vector<TUsageReportDef>& reports() {
    // A row's idArgs must equal the number of %d in its select and condition, as "retention" with
    // 5 shows. Rows whose tail has its own "order by" list no sort columns, since a second one
    // would break the SQL. Times are milliseconds, and integer division floors them:
    // 90000000/86400000*86400000 gives 86400000, the start of that day. "topvids" looks back
    // 1814400000 ms, 21 days, from the newest lastTime rather than from today. The last select of
    // "retention" brings the curve to zero at the video's end.
    static const std::vector<TUsageReportDef> table = {
        {"users",
         "User List",
         false,
         "select u.userId as id, u.fullname as fullname, u.domain||'\\'||u.name as name, count(*) as vids, "
         "sum(a.accumTime) as secs, min(a.time) as firstTime, max(a.lastTime) as lastTime "
         "from aggregateUsage a join user u using(userId)",
         nullptr,
         false,
         0,
         TReportFilter::User,
         " group by u.userId",
         {"id", "fullname", "name", "vids", "secs", "firstTime", "lastTime"}},
        {"vids",
         "Video List",
         false,
         "select v.folder||':'||v.pid as id, v.videoId as videoId, cast(v.pid as text) as \"pid|string\", "
         "v.folder as folder, v.title as title, v.duration as duration, count(*) as views, "
         "avg(a.accumTime/v.duration)*100 as avgpct, min(a.time) as firstView, max(a.lastTime) as lastView, "
         "v.islive as islive from aggregateUsage a join video v using(videoId)",
         nullptr,
         false,
         0,
         TReportFilter::Video,
         " group by v.videoId",
         {"id", "videoId", "pid", "folder", "title", "duration", "views", "avgpct", "firstView", "lastView", "islive"}},
        {"topvids",
         "Top Videos",
         false,
         "select v.folder||':'||v.pid as id, v.videoId as videoId, cast(v.pid as text) as \"pid|string\", "
         "v.folder as folder, v.title as title, count(*) as views, sum(a.accumTime) as ttime, "
         "avg(a.accumTime/v.duration)*100 as avgpct from aggregateUsage a join video v using(videoId)",
         "a.lastTime >= (select max(lastTime) from aggregateUsage) - 1814400000",
         true,
         0,
         TReportFilter::None,
         " group by v.videoId order by sum(a.accumTime/v.duration) desc limit 6",
         {}},
        {"vidbyday",
         "Video Usage by Day",
         true,
         "select (r.time/86400000)*86400000 as date, count(distinct r.domain||'\\'||r.username) as views, "
         "group_concat(distinct r.domain||'\\'||r.username) as users "
         "from rawUsage r join video v on r.pid=v.pid and r.folder=v.folder",
         "v.videoId=%d",
         false,
         1,
         TReportFilter::None,
         " group by 1 order by 1",
         {}},
        {"uservids",
         "User's Viewing Report",
         true,
         "select v.videoId as id, v.folder as folder, v.title as title, cast(v.pid as text) as \"pid|string\", "
         "a.accumTime*100/v.duration as pct, a.time as time, a.lastTime as lastTime "
         "from aggregateUsage a join video v using(videoId)",
         "a.userId=%d",
         false,
         1,
         TReportFilter::Video,
         "",
         {"id", "folder", "title", "pid", "pct", "time", "lastTime"}},
        {"vidusers",
         "Video Viewing Report",
         true,
         "select u.userId as id, u.fullname as fullname, u.domain||'\\'||u.name as name, "
         "a.accumTime/v.duration*100 as pct, a.time as time, a.lastTime as lastTime "
         "from aggregateUsage a join user u using(userId) join video v using(videoId)",
         "a.videoId=%d",
         false,
         1,
         TReportFilter::User,
         "",
         {"id", "fullname", "name", "pct", "time", "lastTime"}},
        {"allbymonth",
         "All Usage by Month",
         false,
         "select (time/604800000)*604800000 as date, count(distinct domain||'\\'||username) as views "
         "from rawUsage",
         nullptr,
         false,
         0,
         TReportFilter::None,
         " group by 1 order by 1",
         {}},
        {"retention",
         "Video's viewer retention",
         true,
         "select min(msec) as msec, retained, pct from (select n.num*1000 as msec, "
         "(select count(*) from aggregateUsage a where a.videoId=%d and a.accumTime>n.num) as retained, "
         "(select count(*) from aggregateUsage a where a.videoId=%d and a.accumTime>n.num)*100.0/"
         "(select count(*) from aggregateUsage a where a.videoId=%d) as pct "
         "from numbers n join video v on n.num<v.duration where v.videoId=%d "
         "union all select v.duration*1000,0,0 from video v where v.videoId=%d)",
         nullptr,
         false,
         5,
         TReportFilter::None,
         " group by retained, msec/60000 order by msec",
         {}},
    };
    return table;
}

// Each condition has two %s, so the filter text must be passed twice. It uses the aliases u or v,
// which the report's select must define. instr takes % and _ literally, unlike "like", and lower
// makes the match ignore the case of ASCII letters.
const char* filterCondition(TReportFilter f) {
    switch (f) {
        case TReportFilter::User:
            return "(instr(lower(u.name),lower(%s))>0 or instr(lower(u.fullname),lower(%s))>0)";
        case TReportFilter::Video:
            return "(instr(lower(v.title),lower(%s))>0 or instr(lower(v.folder),lower(%s))>0)";
        default:
            return nullptr;
    }
}

// The JSON values 17 and "17" both give the text 17; dump alone would keep the quotes of the
// second.
std::string jsonText(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// The false turns off exceptions: unreadable text gives a discarded value, which is not an array,
// so callers loop over nothing.
nlohmann::json parseArray(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    return j.is_array() ? j : nlohmann::json::array();
}

}  // namespace

// Returns a pointer into the static table, which the caller must not free, or nullptr for an
// unknown name.
const TUsageReportDef* findUsageReport(const std::string& q) {
    for (const TUsageReportDef& r : reports())
        if (q == r.q) return &r;
    return nullptr;
}

// An item whose property is "filter" sets the search text, and one with another property or none
// sets the id. So [{"property":"filter","value":"intro"},{"value":17}] gives filter intro and id
// 17. If several items set the same field, the last one wins.
void parseFilter(const std::string& filterParam, TReportParams& params) {
    for (const nlohmann::json& item : parseArray(filterParam)) {
        // The object test must come first, because value() throws on other JSON types.
        if (!item.is_object() || !item.contains("value")) continue;
        const bool isFilter = item.value("property", nlohmann::json()) == "filter";
        if (isFilter)
            params.filter = jsonText(item["value"]);
        else
            params.id = jsonText(item["value"]);
    }
}

// Uses just the first sort item, and gives an empty text for whatever it cannot accept, so a bad
// sort leaves the report unsorted instead of failing. The is_string tests are needed because get
// throws on another type.
std::string sortClause(const TUsageReportDef& report, const std::string& sortParam) {
    nlohmann::json sort = parseArray(sortParam);
    if (sort.empty() || !sort[0].is_object()) return "";
    const nlohmann::json& first = sort[0];
    if (!first.contains("property") || !first["property"].is_string()) return "";
    if (!first.contains("direction") || !first["direction"].is_string()) return "";
    const std::string property = first["property"].get<std::string>();
    const std::string direction = asciiUpperCase(first["direction"].get<std::string>());
    if (direction != "ASC" && direction != "DESC") return "";
    // The property must equal a listed column before it is put into the SQL, where it cannot be a
    // formatted argument. For pid and desc the result is: order by "pid|string" DESC.
    for (const char* column : report.sortColumns) {
        if (property != column) continue;
        // The output column as the statement names it (with its type suffix).
        std::string alias = property == "pid" ? "pid|string" : property;
        return " order by \"" + alias + "\" " + direction;
    }
    return "";
}

// Arguments are matched to placeholders by position: ids first, for select and idCondition, then
// the filter text twice. For "uservids" with id 7 and filter intro, the conditions are a.userId=%d
// and the video filter, and the arguments are 7, intro, intro.
std::string usageReportStatement(const TUsageReportDef& report, const TReportParams& params,
                                 const std::string& sortParam) {
    std::string sql = report.select;
    std::vector<SqlArg> args;
    // A report that needs an id but got none is run for id 1.
    const std::string id = params.id.value_or("1");
    for (int i = 0; i < report.idArgs; ++i) args.emplace_back(id);
    std::vector<std::string> conditions;
    // With idConditionOnlyWhenNamed the condition applies only if the request gave an id:
    // "topvids" covers its last 21 days when one is given and the whole table otherwise.
    if (report.idCondition && (!report.idConditionOnlyWhenNamed || params.id)) conditions.push_back(report.idCondition);
    const char* filter = filterCondition(report.filter);
    if (filter && !params.filter.empty()) {
        conditions.push_back(filter);
        args.emplace_back(params.filter);
        args.emplace_back(params.filter);
    }
    // The first condition brings the "where", so a select that takes conditions must not end in
    // one of its own.
    for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? " where " : " and ") + conditions[i];
    sql += report.tail;
    sql += sortClause(report, sortParam);
    // Formatted once, at the end, so the request's text is not part of the format string and a %
    // in it is not read as a placeholder.
    return formatSql(sql, args);
}

// Gives plain text such as: for 7 filtered by "intro". It is not escaped here; each user of the
// title does that for its own output, be it HTML, CSV or a file name.
std::string reportTitleSuffix(const TReportParams& params) {
    std::string suffix;
    if (params.id) suffix += " for " + *params.id;
    if (!params.filter.empty()) suffix += " filtered by \"" + params.filter + "\"";
    return suffix;
}

}  // namespace mosaro
