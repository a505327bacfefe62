/*
 * Turns a menu's profile and measured load times into one recommended strategy, a sentence of
 * reasons and a list of notes. Recommend drives it: it keeps strategies with a differing tree out
 * of the choice, projects the other medians to the target round trip through TimeAtRtt, picks one,
 * then works out where another overtakes it. The model is linear throughout: a measured time, plus
 * the change in round trip once per statement. The helpers keep no state and turn numbers and id
 * samples into text.
 */
#include "cli/Advice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorelly {

namespace {

// A wide node or a deep chain worth a word.
constexpr int64_t kWideNode = 1000;
constexpr int kDeepChain = 30;
// A whole load a user waits for without noticing, and the factor by which
// expand's first picture must beat it to be worth its statements.
constexpr double kNoticedMs = 1000;
constexpr double kFirstPictureGain = 5;

} // namespace

std::string MsText(double ms)
{
    char text[32];
    // The limits are tested before rounding, so 999.7 prints as "1000 ms" while 1000 prints as
    // "1.0 s". Below 10 ms two decimals remain, because short times would otherwise look alike.
    if (ms >= 10000)
        std::snprintf(text, sizeof text, "%.0f s", ms / 1000);
    else if (ms >= 1000)
        std::snprintf(text, sizeof text, "%.1f s", ms / 1000);
    else if (ms >= 10)
        std::snprintf(text, sizeof text, "%.0f ms", ms);
    else
        std::snprintf(text, sizeof text, "%.2f ms", ms);
    return text;
}

std::string StrategyLabel(const std::string& name) { return name.size() == 1 ? "method " + name : name; }

namespace {

std::string Times(double ratio)
{
    char text[32];
    std::snprintf(text, sizeof text, ratio >= 10 ? "%.0fx" : "%.1fx", ratio);
    return text;
}

std::string Statements(int64_t count) { return std::to_string(count) + (count == 1 ? " statement" : " statements"); }

std::string Ids(const IdSample& sample)
{
    std::string text;
    for (const std::string& id : sample.ids)
        text.append(text.empty() ? "" : ", ").append(id);
    return text;
}

// Moves the median and both quartiles by the same amount, so that WithinNoise can compare two
// strategies at a round trip neither was measured at. With 3 statements, going from 5 to 25 ms
// gives a shift of 60 ms.
MethodTime At(const StrategyMeasure& measure, double measuredRtt, double rtt)
{
    const double by = TimeAtRtt(measure, measuredRtt, rtt) - measure.medianMs;
    return Shifted({StrategyLabel(measure.name), measure.medianMs, measure.lowMs, measure.highMs}, by);
}

void ProfileNotes(const MenuProfile& profile, std::vector<std::string>& notes)
{
    if (profile.Unplaced() > 0) {
        std::string kinds;
        // Adds one kind of row to the sentence, or nothing when its count is zero. Seven orphans
        // sampled as 3 and 9 read "7 orphans (3, 9, ...)"; the dots appear when the count exceeds
        // the ids held.
        const auto kind = [&](const IdSample& sample, const char* one, const char* many) {
            if (sample.count > 0)
                kinds.append(kinds.empty() ? "" : "; ")
                    .append(std::to_string(sample.count))
                    .append(" ")
                    .append(sample.count == 1 ? one : many)
                    .append(" (")
                    .append(Ids(sample))
                    .append(sample.count > static_cast<int64_t>(sample.ids.size()) ? ", ...)" : ")");
        };
        kind(profile.orphans, "orphan", "orphans");
        kind(profile.inCycles, "in a cycle", "in cycles");
        kind(profile.selfParents, "its own parent", "their own parents");
        kind(profile.below, "below those", "below those");
        notes.push_back(std::to_string(profile.Unplaced()) + " rows are left out by every strategy: " + kinds + ".");
    }
    if (profile.maxChildren >= kWideNode)
        notes.push_back("Item " + profile.widestItem + " has " + std::to_string(profile.maxChildren)
                        + " children: opening it reads them all at once, and every strategy lists them in one statement"
                          " at most.");
    if (profile.depthMax >= kDeepChain)
        notes.push_back("The menu is " + std::to_string(profile.depthMax)
                        + " levels deep: method 1 and expand pay a statement per level along that chain.");
    if (profile.duplicateIds.count > 0)
        notes.push_back(std::to_string(profile.duplicateIds.count) + " ids are held by more than one row ("
                        + Ids(profile.duplicateIds) + "): the strategies may place their children differently.");
    if (profile.nonIntegerIds.count > 0)
        notes.push_back(std::to_string(profile.nonIntegerIds.count) + " ids are no 32-bit integers ("
                        + Ids(profile.nonIntegerIds) + "): the loaders read ids as integers.");
    if (profile.nullParents > 0 && profile.zeroParents > 0)
        notes.push_back("The top level is marked both ways: " + std::to_string(profile.zeroParents) + " rows with 0, "
                        + std::to_string(profile.nullParents) + " with NULL; this layout reads "
                        + (profile.nullTopLevel ? "NULL" : "0") + ".");
}

} // namespace

// A 40 ms median over 5 statements, measured at 2 ms, becomes 40 + 5 * 20 = 140 ms at a 22 ms
// round trip. A round trip below the measured one subtracts in the same way.
double TimeAtRtt(const StrategyMeasure& measure, double measuredRttMs, double rttMs)
{
    return measure.medianMs + static_cast<double>(measure.statements) * (rttMs - measuredRttMs);
}

Advice Recommend(const MenuProfile& profile, const AdviceInput& input)
{
    Advice advice;
    std::vector<const StrategyMeasure*> candidates;
    for (const StrategyMeasure& measure : input.strategies)
        if (measure.sameTree)
            candidates.push_back(&measure);
    // Written before the early return, so the profile's notes are there even when no strategy can
    // be recommended.
    ProfileNotes(profile, advice.notes);
    if (candidates.empty())
        return advice;

    const double measured = input.measuredRttMs;
    const double target = input.targetRttMs.value_or(measured);
    const auto time = [&](const StrategyMeasure* m) { return TimeAtRtt(*m, measured, target); };

    // On equal times min_element keeps the earlier entry, so the order of input.strategies breaks
    // ties.
    const StrategyMeasure* fastest = *std::min_element(
        candidates.begin(), candidates.end(), [&](auto* a, auto* b) { return time(a) < time(b); });
    const StrategyMeasure* best = fastest;
    // Each candidate is held against fastest, not against the current best, so noise cannot add up
    // step by step to a much slower choice.
    for (const StrategyMeasure* m : candidates)
        if (m->statements < best->statements && WithinNoise(At(*fastest, measured, target), At(*m, measured, target)))
            best = m;
    advice.strategy = best->name;

    // The runner-up: the fastest of the rest.
    const StrategyMeasure* second = nullptr;
    for (const StrategyMeasure* m : candidates)
        if (m != best && (!second || time(m) < time(second)))
            second = m;

    const std::string where = input.targetRttMs ? " at a " + MsText(target) + " round trip" : " here";
    advice.reason = StrategyLabel(best->name) + " is the fastest" + where + ": " + MsText(time(best));
    // With a single candidate there is nothing to compare, and the reason goes straight on to the
    // statement count. The ratio is left out when best's time is not above zero, as that time is
    // the divisor.
    if (second) {
        if (best != fastest)
            advice.reason += ", within noise of " + StrategyLabel(fastest->name) + " (" + MsText(time(fastest))
                             + ") with fewer statements, so it grows less with the round trip";
        else if (WithinNoise(At(*best, measured, target), At(*second, measured, target)))
            advice.reason += ", with " + StrategyLabel(second->name) + " (" + MsText(time(second)) + ") within noise";
        else if (time(best) > 0)
            advice.reason += ", " + Times(time(second) / time(best)) + " faster than " + StrategyLabel(second->name) + " ("
                             + MsText(time(second)) + ")";
    }
    advice.reason += ". It runs " + Statements(best->statements) + " per load";
    advice.reason += input.server || input.targetRttMs
                         ? ", each a round trip."
                         : "; across a network each is a round trip.";

    // As the round trip grows, a strategy with fewer statements overtakes.
    for (const StrategyMeasure* m : candidates)
        if (m->statements < best->statements) {
            // Solves for the round trip at which both take equally long; the test for fewer
            // statements keeps the divisor positive. With best at 50 ms and 5 statements, m at 80
            // ms and 2, and a target of 1 ms, this is 1 + 30 / 3 = 11 ms, where both take 100 ms.
            const double rtt = target + (time(m) - time(best)) / static_cast<double>(best->statements - m->statements);
            // Of several crossings beyond the target the nearest is kept, since that is where the
            // recommendation first stops holding.
            if (rtt > target && (!advice.crossoverRttMs || rtt < *advice.crossoverRttMs)) {
                advice.crossoverRttMs = rtt;
                advice.crossoverStrategy = m->name;
            }
        }
    if (advice.crossoverRttMs)
        advice.notes.push_back("From a " + MsText(*advice.crossoverRttMs) + " round trip on, "
                               + StrategyLabel(advice.crossoverStrategy) + " is faster.");

    // What distance does to the strategies of many statements.
    const double far = std::max(target, kReferenceRttMs);
    for (const StrategyMeasure* m : candidates)
        if (m->statements > best->statements * 10 && TimeAtRtt(*m, measured, far) >= kNoticedMs)
            advice.notes.push_back("At a " + MsText(far) + " round trip " + StrategyLabel(m->name) + " would take "
                                   + MsText(TimeAtRtt(*m, measured, far)) + " (" + Statements(m->statements) + ").");

    // Expand pays off when the first picture is what the user waits for.
    for (const StrategyMeasure& m : input.strategies) {
        if (m.name != "expand" || !m.firstPictureMs || &m == best)
            continue;
        // The first picture has its own statement count, so it is moved to the target by that
        // count and not by the whole load's.
        const double picture = *m.firstPictureMs + static_cast<double>(m.firstPictureStatements) * (target - measured);
        const double whole = time(best);
        // A whole load of 1500 ms earns the note when the first picture takes 300 ms or less; a
        // load under a second never does.
        if (whole >= kNoticedMs && picture * kFirstPictureGain <= whole) {
            std::string note = "If users open few nodes, expand shows the first picture in " + MsText(picture) + " against "
                               + MsText(whole) + " for the whole menu";
            // Opening a node is charged as one statement, so the change in round trip is added
            // once.
            if (m.openNodeMs)
                note += "; each node opened then costs " + MsText(*m.openNodeMs + (target - measured));
            advice.notes.push_back(note + ".");
        }
    }
    return advice;
}

} // namespace quorelly
