/*
 * Appends JSON to one string in the order of the calls. Each value passes through BeforeValue,
 * which writes the separator it needs, and a stack of levels remembers whether the open objects
 * and arrays have content yet. Depth thus costs a stack entry, not a recursive call. The caller
 * pairs each Begin with its End and writes one value after each Key.
 */
#include "cli/JsonWriter.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quorelly {

namespace {

// Levels that break their lines; deeper ones stay on one.
constexpr size_t kBrokenLevels = 2;

} // namespace

// A value after a key needs no separator, since the key already wrote it. Otherwise, with one
// level open an item starts a new line indented by 2, with two levels by 4; from the third level
// on, items are parted by ", " on the same line.
void JsonWriter::BeforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty())
        return;
    const bool first = levels_.back().empty;
    levels_.back().empty = false;
    if (!first)
        out_ += ',';
    if (levels_.size() <= kBrokenLevels)
        out_.append("\n").append(levels_.size() * 2, ' ');
    else if (!first)
        out_ += ' ';
}

void JsonWriter::Open(char bracket)
{
    BeforeValue();
    out_ += bracket;
    levels_.push_back({});
}

// Needs an open level. The size is compared after the pop, so it is the depth of the bracket
// itself: closing the second level leaves 1 and breaks the line with an indent of 2, closing the
// third leaves 2 and stays on the line. Empty ones close at once, as {} or [].
void JsonWriter::Close(char bracket)
{
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty && levels_.size() < kBrokenLevels)
        out_.append("\n").append(levels_.size() * 2, ' ');
    out_ += bracket;
}

JsonWriter& JsonWriter::BeginObject()
{
    Open('{');
    return *this;
}

JsonWriter& JsonWriter::EndObject()
{
    Close('}');
    return *this;
}

JsonWriter& JsonWriter::BeginArray()
{
    Open('[');
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    Close(']');
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name)
{
    String(name);
    out_ += ": ";
    // Set only after String has run, because the name passes through BeforeValue too and would use
    // the mark up.
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text)
{
    BeforeValue();
    // Repaired as the window shows it, only where a byte is not ASCII.
    std::string repaired;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            repaired = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
            text = repaired;
            break;
        }
    out_ += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out_ += "\\\"";
            break;
        case '\\':
            out_ += "\\\\";
            break;
        case '\n':
            out_ += "\\n";
            break;
        case '\r':
            out_ += "\\r";
            break;
        case '\t':
            out_ += "\\t";
            break;
        default:
            // Without the cast, bytes of UTF-8 sequences would be negative where char is signed
            // and be escaped as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out_ += escaped;
            } else {
                out_ += c;
            }
        }
    }
    out_ += '"';
    return *this;
}

JsonWriter& JsonWriter::Number(double value)
{
    if (!std::isfinite(value))
        return Null();
    BeforeValue();
    char text[32];
    // Gives the shortest digits that read back as the same double, independent of the locale.
    const auto result = std::to_chars(text, text + sizeof text, value);
    out_.append(text, result.ptr);
    return *this;
}

JsonWriter& JsonWriter::NumberText(std::string_view text)
{
    // JSON's grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    size_t i = 0;
    const auto digits = [&] {
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    const size_t first = i;
    // A leading zero is allowed only alone: "0.250" passes, while "007" falls through to String,
    // as does "1." for its missing fraction digits.
    bool valid = digits() > 0 && !(text[first] == '0' && i - first > 1);
    if (valid && i < text.size() && text[i] == '.') {
        ++i;
        valid = digits() > 0;
    }
    if (valid && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        valid = digits() > 0;
    }
    if (!valid || i != text.size())
        return String(text);
    BeforeValue();
    out_.append(text);
    return *this;
}

JsonWriter& JsonWriter::Integer(long long value)
{
    BeforeValue();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value)
{
    BeforeValue();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null()
{
    BeforeValue();
    out_ += "null";
    return *this;
}

} // namespace quorelly
