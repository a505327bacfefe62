/*
 * Renders one finished AdviseResult as plain text, Markdown or JSON, and measures nothing itself.
 * FormatAdvice picks the renderer. Text and Markdown share ProfileLines for the profile and
 * RttText for the round trip, and write their times through MsText. Json walks the result on its
 * own and keeps times as plain numbers, so a new profile value has to be added there as well as in
 * the shared lines.
 */
#include "cli/AdviseCommand.h"

#include "cli/JsonWriter.h"
#include "cli/Records.h"

#include <cstdio>

namespace quorelly {

namespace {

// A count of 7 with the ids 3 and 9 held gives "7 (3, 9, ...)"; the dots tell the reader that the
// list is only a sample.
std::string Sample(const IdSample& sample)
{
    if (sample.count == 0)
        return "none";
    std::string text = std::to_string(sample.count) + " (";
    for (size_t i = 0; i < sample.ids.size(); ++i)
        text.append(i ? ", " : "").append(sample.ids[i]);
    return text + (sample.count > static_cast<int64_t>(sample.ids.size()) ? ", ...)" : ")");
}

std::string PerLevel(const MenuProfile& p)
{
    std::string text;
    for (size_t i = 0; i < p.itemsAtDepth.size(); ++i)
        text.append(i ? ", " : "").append(std::to_string(p.itemsAtDepth[i]));
    return text;
}

// The profile as label and value, in the order the text and Markdown give.
std::vector<std::pair<std::string, std::string>> ProfileLines(const MenuProfile& p)
{
    // The order also matters to the erase below, which counts on the four kinds of left out rows
    // being at indexes 5 to 8. The two leading spaces in their labels mark them as details of
    // "left out", and Markdown looks for those spaces.
    std::vector<std::pair<std::string, std::string>> lines{
        {"items", std::to_string(p.items)},
        {"top level", std::to_string(p.topLevel) + " items, marked by " + (p.nullTopLevel ? "NULL" : "0")
                          + " (rows with parent 0: " + std::to_string(p.zeroParents)
                          + ", NULL: " + std::to_string(p.nullParents) + ")"},
        {"depth", std::to_string(p.depthMax) + (p.depthMax ? " (items per level: " + PerLevel(p) + ")" : "")},
        {"most children", std::to_string(p.maxChildren) + (p.maxChildren ? " (item " + p.widestItem + ")" : "")},
        {"left out", p.Unplaced() == 0 ? "none" : std::to_string(p.Unplaced())},
        {"  orphans", Sample(p.orphans)},
        {"  in cycles", Sample(p.inCycles)},
        {"  own parent", Sample(p.selfParents)},
        {"  below those", Sample(p.below)},
        {"duplicate ids", Sample(p.duplicateIds)},
    };
    // With nothing left out, the four detail lines would add nothing to the "none" above them. The
    // end of the range is exclusive, so "duplicate ids" at index 9 stays. A line inserted before
    // them has to move both offsets.
    if (p.Unplaced() == 0)
        lines.erase(lines.begin() + 5, lines.begin() + 9);
    // Without an order column there are no keys to compare, so the line is absent instead of
    // saying "none".
    if (p.hasOrderColumn)
        lines.emplace_back("equal order keys", Sample(p.equalOrderKeys));
    lines.emplace_back("ids no integers", Sample(p.nonIntegerIds));
    return lines;
}

std::string RttText(const AdviseResult& r)
{
    if (!r.server)
        return "a file";
    // The total already includes the relay's share, so the bracket explains part of the figure and
    // is not to be added to it.
    std::string text = "round trip " + MsText(r.rttMs);
    if (r.relayRttMs)
        text += " (" + MsText(*r.relayRttMs) + " added by the relay)";
    return text;
}

std::string Text(const AdviseResult& r)
{
    std::string out = "advise: " + r.dataSource + ", menu " + r.menu + "\nprofile:\n";
    for (const auto& [label, value] : ProfileLines(r.profile)) {
        std::string line = "  " + label + ":";
        // Pads to 22 characters so the values line up, and leaves at least one space after a
        // longer label. "  items:" has 8 characters and gets 14 spaces.
        line.resize(std::max<size_t>(line.size() + 1, 22), ' ');
        out += line + value + "\n";
    }
    out += "strategies (" + RttText(r) + "):\n";
    char line[160];
    // One call writes two lines, the header and the floor, in the column widths the strategy rows
    // use. The floor has no statement count, so its line ends after the runs. snprintf cuts text
    // at the buffer's size instead of writing past it.
    std::snprintf(line, sizeof line, "  %-12s %10s %5s %11s\n  %-12s %10s %5d\n", "strategy", "median", "runs",
                  "statements", "floor", MsText(r.floorMs).c_str(), r.floorRuns);
    out += line;
    for (const StrategyMeasure& m : r.strategies) {
        // The format %lld needs a long long, and int64_t may be a different type on some
        // platforms, hence the cast.
        std::snprintf(line, sizeof line, "  %-12s %10s %5d %11lld%s\n", StrategyLabel(m.name).c_str(),
                      MsText(m.medianMs).c_str(), m.runs, static_cast<long long>(m.statements),
                      m.sameTree ? "" : "  built another tree");
        out += line;
    }
    for (const std::string& missing : r.leftOut)
        out += "  " + missing + "\n";
    // Without a strategy there is no reason to print, and the text ends before the notes and
    // statements.
    if (r.advice.strategy.empty())
        return out + "recommendation: none (no strategy built the menu's tree)\n";
    out += "recommendation: " + StrategyLabel(r.advice.strategy) + "\n  " + r.advice.reason + "\n";
    for (const std::string& note : r.advice.notes)
        out += "  - " + note + "\n";
    if (!r.statements.empty()) {
        out += "statements:\n";
        for (const std::string& statement : r.statements)
            out += "  " + statement + ";\n";
    }
    return out;
}

std::string Markdown(const AdviseResult& r)
{
    Records profile{{"profile", "value"}, {}};
    // Taken by value, unlike in Text, because label is rewritten below.
    for (auto [label, value] : ProfileLines(r.profile)) {
        // Leading spaces would be lost in a Markdown table cell, so "  orphans" becomes "-
        // orphans".
        if (label.starts_with("  "))
            label = "- " + label.substr(2);
        profile.rows.push_back({RecordField::Of(label), RecordField::Of(value)});
    }
    Records strategies{{"strategy", "median_ms", "runs", "statements", "same_tree"}, {}};
    // The floor leads the table; it has neither a statement count nor a tree to compare, so those
    // two cells stay empty.
    strategies.rows.push_back({RecordField::Of("floor"), RecordField::Of(MsText(r.floorMs)),
                               RecordField::NumberOf(r.floorRuns), RecordField::None(), RecordField::None()});
    for (const StrategyMeasure& m : r.strategies)
        strategies.rows.push_back({RecordField::Of(StrategyLabel(m.name)), RecordField::Of(MsText(m.medianMs)),
                                   RecordField::NumberOf(m.runs), RecordField::NumberOf(static_cast<long long>(m.statements)),
                                   RecordField::Of(m.sameTree ? "yes" : "no")});
    std::string out = "# advise: " + r.dataSource + ", menu " + r.menu + "\n\n## Profile\n\n" + MarkdownText(profile)
                      + "\n## Strategies\n\nMedians of the runs shown, " + RttText(r) + ".\n\n"
                      + MarkdownText(strategies);
    for (const std::string& line : r.leftOut)
        out += "\n" + line + "\n";
    out += "\n## Recommendation\n\n";
    if (r.advice.strategy.empty())
        return out + "None: no strategy built the menu's tree.\n";
    out += "**" + StrategyLabel(r.advice.strategy) + "**: " + r.advice.reason + "\n";
    // The blank line separates the list from the paragraph before it.
    if (!r.advice.notes.empty()) {
        out += "\n";
        for (const std::string& note : r.advice.notes)
            out += "- " + note + "\n";
    }
    if (!r.statements.empty()) {
        out += "\n```sql\n";
        for (const std::string& statement : r.statements)
            out += statement + ";\n";
        out += "```\n";
    }
    return out;
}

// The count can be larger than the number of ids in the array, so a reader has to take the total
// from "count".
void WriteSample(JsonWriter& json, const char* key, const IdSample& sample)
{
    json.Key(key).BeginObject();
    json.Key("count").Integer(sample.count);
    json.Key("ids").BeginArray();
    for (const std::string& id : sample.ids)
        json.String(id);
    json.EndArray().EndObject();
}

// Each object and array begun here has to be ended in reverse order; the outermost object is
// opened by BeginJsonDocument and closed just before the text is returned. Values that do not
// apply are mostly left out, so a reader has to expect missing keys.
std::string Json(const AdviseResult& r)
{
    const MenuProfile& p = r.profile;
    JsonWriter json;
    BeginJsonDocument(json, "advise", r.dataSource);
    json.Key("menu").String(r.menu);
    json.Key("items").Integer(p.items);
    json.Key("top_level").Integer(p.topLevel);
    json.Key("top_level_mark").String(p.nullTopLevel ? "null" : "zero");
    json.Key("zero_parents").Integer(p.zeroParents);
    json.Key("null_parents").Integer(p.nullParents);
    json.Key("depth_max").Integer(p.depthMax);
    json.Key("items_at_depth").BeginArray();
    for (const int64_t n : p.itemsAtDepth)
        json.Integer(n);
    json.EndArray();
    json.Key("max_children").Integer(p.maxChildren);
    // The widest item means something only when some item has children.
    if (p.maxChildren > 0)
        json.Key("widest_item").String(p.widestItem);
    json.Key("unplaced").BeginObject();
    json.Key("count").Integer(p.Unplaced());
    WriteSample(json, "orphans", p.orphans);
    WriteSample(json, "in_cycles", p.inCycles);
    WriteSample(json, "self_parents", p.selfParents);
    WriteSample(json, "below", p.below);
    json.EndObject();
    WriteSample(json, "duplicate_ids", p.duplicateIds);
    if (p.hasOrderColumn)
        WriteSample(json, "equal_order_keys", p.equalOrderKeys);
    WriteSample(json, "non_integer_ids", p.nonIntegerIds);
    // Absent for a file, where the 0 in rttMs is a default and not a measurement.
    if (r.server)
        json.Key("rtt_ms").Number(r.rttMs);
    if (r.relayRttMs)
        json.Key("relay_rtt_ms").Number(*r.relayRttMs);
    if (r.targetRttMs)
        json.Key("estimate_rtt_ms").Number(*r.targetRttMs);
    json.Key("floor_median_ms").Number(r.floorMs);
    json.Key("floor_runs").Integer(r.floorRuns);
    json.Key("strategies").BeginArray();
    for (const StrategyMeasure& m : r.strategies) {
        json.BeginObject();
        json.Key("name").String(m.name);
        json.Key("median_ms").Number(m.medianMs);
        json.Key("runs").Integer(m.runs);
        json.Key("statements").Integer(m.statements);
        json.Key("same_tree").Bool(m.sameTree);
        json.EndObject();
    }
    json.EndArray();
    json.Key("left_out").BeginArray();
    for (const std::string& line : r.leftOut)
        json.String(line);
    json.EndArray();
    json.Key("recommendation").BeginObject();
    // Here the key stays and holds null, so a reader can test for a missing recommendation. The
    // reason is then an empty string, while the notes may still hold what the profile gave.
    if (r.advice.strategy.empty())
        json.Key("strategy").Null();
    else
        json.Key("strategy").String(r.advice.strategy);
    json.Key("reason").String(r.advice.reason);
    json.Key("statements").BeginArray();
    for (const std::string& statement : r.statements)
        json.String(statement);
    json.EndArray();
    // Recommend sets the round trip and the strategy together, so the two keys appear together or
    // not at all.
    if (r.advice.crossoverRttMs) {
        json.Key("crossover_rtt_ms").Number(*r.advice.crossoverRttMs);
        json.Key("crossover_strategy").String(r.advice.crossoverStrategy);
    }
    json.Key("notes").BeginArray();
    for (const std::string& note : r.advice.notes)
        json.String(note);
    json.EndArray().EndObject();
    json.EndObject();
    return json.Text();
}

} // namespace

std::string FormatAdvice(const AdviseResult& result, ReportFormat format)
{
    switch (format) {
    case ReportFormat::Json:
        return Json(result);
    case ReportFormat::Markdown:
        return Markdown(result);
    // Csv would also end up here, but ParseAdvise refuses it beforehand.
    default:
        return Text(result);
    }
}

} // namespace quorelly
