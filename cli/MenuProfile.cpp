#include "cli/MenuProfile.h"

#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace quorelly {

void IdSample::Add(const std::string& id)
{
    ++count;
    if (ids.size() < kProfileSampleIds)
        ids.push_back(id);
}

namespace {

// An id as the loaders compare it: a 32-bit integer in its plain decimal
// form ("010" and "10" are one id), anything else as its text.
std::string KeyOf(const std::string& text, bool* integer = nullptr)
{
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    const bool isInteger = !text.empty() && ec == std::errc() && ptr == end;
    if (integer)
        *integer = isInteger;
    return isInteger ? std::to_string(value) : text;
}

constexpr int kNone = -1;

} // namespace

MenuProfile ProfileMenu(const std::vector<ProfileRow>& rows, bool nullTopLevel, bool hasOrderColumn)
{
    MenuProfile profile;
    profile.items = static_cast<int64_t>(rows.size());
    profile.nullTopLevel = nullTopLevel;
    profile.hasOrderColumn = hasOrderColumn;
    const int n = static_cast<int>(rows.size());

    std::vector<std::string> idKey(rows.size());
    std::vector<std::string> parentKey(rows.size());
    std::unordered_map<std::string, int> firstRow; // each id's first row
    std::unordered_map<std::string, int> rowsWithId;
    firstRow.reserve(rows.size());
    for (int i = 0; i < n; ++i) {
        const ProfileRow& row = rows[static_cast<size_t>(i)];
        bool integer = false;
        idKey[static_cast<size_t>(i)] = KeyOf(row.id, &integer);
        if (!integer)
            profile.nonIntegerIds.Add(row.id);
        if (!row.parentNull)
            parentKey[static_cast<size_t>(i)] = KeyOf(row.parent);
        if (++rowsWithId[idKey[static_cast<size_t>(i)]] == 2)
            profile.duplicateIds.Add(row.id);
        firstRow.try_emplace(idKey[static_cast<size_t>(i)], i);
        if (row.parentNull)
            ++profile.nullParents;
        else if (parentKey[static_cast<size_t>(i)] == "0")
            ++profile.zeroParents;
    }

    const auto isTop = [&](int i) {
        return nullTopLevel ? rows[static_cast<size_t>(i)].parentNull
                            : !rows[static_cast<size_t>(i)].parentNull && parentKey[static_cast<size_t>(i)] == "0";
    };

    // The rows under each parent id, in the table's order.
    std::unordered_map<std::string, std::vector<int>> children;
    for (int i = 0; i < n; ++i)
        if (!isTop(i) && !rows[static_cast<size_t>(i)].parentNull)
            children[parentKey[static_cast<size_t>(i)]].push_back(i);
    // The first such item in the table's order, so the answer is the same each time.
    for (int i = 0; i < n; ++i) {
        const auto list = children.find(idKey[static_cast<size_t>(i)]);
        if (list != children.end() && static_cast<int64_t>(list->second.size()) > profile.maxChildren) {
            profile.maxChildren = static_cast<int64_t>(list->second.size());
            profile.widestItem = rows[static_cast<size_t>(i)].id;
        }
    }

    // Placed: the top level, then every row whose parent id some placed row
    // holds, level by level, as the methods find a parent by its id.
    std::vector<int> depth(rows.size(), 0);
    std::vector<int> queue;
    queue.reserve(rows.size());
    for (int i = 0; i < n; ++i)
        if (isTop(i)) {
            depth[static_cast<size_t>(i)] = 1;
            queue.push_back(i);
        }
    profile.topLevel = static_cast<int64_t>(queue.size());
    std::unordered_map<std::string, bool> opened;
    for (size_t head = 0; head < queue.size(); ++head) {
        const int row = queue[head];
        if (!opened.try_emplace(idKey[static_cast<size_t>(row)], true).second)
            continue;
        const auto found = children.find(idKey[static_cast<size_t>(row)]);
        if (found == children.end())
            continue;
        for (const int child : found->second)
            if (depth[static_cast<size_t>(child)] == 0) {
                depth[static_cast<size_t>(child)] = depth[static_cast<size_t>(row)] + 1;
                queue.push_back(child);
            }
    }
    for (const int row : queue) {
        const int d = depth[static_cast<size_t>(row)];
        if (d > profile.depthMax) {
            profile.depthMax = d;
            profile.itemsAtDepth.resize(static_cast<size_t>(d));
        }
        ++profile.itemsAtDepth[static_cast<size_t>(d - 1)];
    }

    // The rows left out, each by why. A row's parent row is its parent id's
    // first row; following parents from an unplaced row stays among unplaced
    // rows, so it ends at an orphan, a self-parent, or a cycle.
    enum class Why { Placed, Orphan, Self, Link };
    std::vector<Why> why(rows.size(), Why::Placed);
    std::vector<int> parentRow(rows.size(), kNone);
    for (int i = 0; i < n; ++i) {
        const size_t r = static_cast<size_t>(i);
        if (depth[r] != 0)
            continue;
        const auto parent = rows[r].parentNull ? firstRow.end() : firstRow.find(parentKey[r]);
        if (parent == firstRow.end())
            why[r] = Why::Orphan;
        else if (parentKey[r] == idKey[r])
            why[r] = Why::Self;
        else {
            why[r] = Why::Link;
            parentRow[r] = parent->second;
        }
    }
    // Walks along parents, marking each walk; meeting the walk's own mark
    // again closes a cycle, whose rows are those from that row on.
    std::vector<int> walk(rows.size(), 0); // 0: not yet walked; else the walk's number
    std::vector<char> onCycle(rows.size(), 0);
    std::vector<int> path;
    int walks = 0;
    for (int start = 0; start < n; ++start) {
        if (why[static_cast<size_t>(start)] != Why::Link || walk[static_cast<size_t>(start)] != 0)
            continue;
        ++walks;
        path.clear();
        int row = start;
        while (row != kNone && why[static_cast<size_t>(row)] == Why::Link && walk[static_cast<size_t>(row)] == 0) {
            walk[static_cast<size_t>(row)] = walks;
            path.push_back(row);
            row = parentRow[static_cast<size_t>(row)];
        }
        if (row != kNone && walk[static_cast<size_t>(row)] == walks) {
            size_t first = path.size();
            while (path[first - 1] != row)
                --first;
            for (size_t k = first - 1; k < path.size(); ++k)
                onCycle[static_cast<size_t>(path[k])] = 1;
        }
    }
    for (int i = 0; i < n; ++i) {
        const size_t r = static_cast<size_t>(i);
        switch (why[r]) {
        case Why::Placed:
            break;
        case Why::Orphan:
            profile.orphans.Add(rows[r].id);
            break;
        case Why::Self:
            profile.selfParents.Add(rows[r].id);
            break;
        case Why::Link:
            (onCycle[r] ? profile.inCycles : profile.below).Add(rows[r].id);
            break;
        }
    }

    if (hasOrderColumn) {
        // Siblings: the top level together, else rows with one parent id.
        std::unordered_map<std::string, std::vector<int>> keys;
        for (int i = 0; i < n; ++i) {
            const size_t r = static_cast<size_t>(i);
            std::string group = isTop(i) ? std::string("\x01top") : rows[r].parentNull ? std::string("\x01null") : parentKey[r];
            group.append(1, '\0').append(rows[r].orderKey);
            keys[std::move(group)].push_back(i);
        }
        std::vector<char> shared(rows.size(), 0);
        for (const auto& [key, list] : keys)
            if (list.size() > 1)
                for (const int row : list)
                    shared[static_cast<size_t>(row)] = 1;
        for (int i = 0; i < n; ++i)
            if (shared[static_cast<size_t>(i)])
                profile.equalOrderKeys.Add(rows[static_cast<size_t>(i)].id);
    }
    return profile;
}

} // namespace quorelly
