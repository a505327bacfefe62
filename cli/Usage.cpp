#include "cli/Usage.h"

#include <string_view>
#include <vector>

namespace quorelly {

namespace {

// A piece of a usage line: one option, or a group or choice of pieces.
struct Piece {
    std::string text;         // one option's: "--name VALUE"
    std::vector<Piece> parts; // a group's, or a choice's alternatives
    bool optional = false;    // in brackets
    bool choice = false;      // its parts exclude each other: "a | b"
};

std::string Flat(const Piece& piece)
{
    std::string text = piece.text;
    for (size_t i = 0; i < piece.parts.size(); ++i)
        text += (i == 0 ? "" : piece.choice ? " | " : " ") + Flat(piece.parts[i]);
    return piece.optional ? "[" + text + "]" : text;
}

// An option and, after it, those that go with it.
Piece Group(const CommandDef& definition, const OptionDef& head)
{
    std::string spelled = std::string("--") + head.name;
    if (!head.value.empty())
        spelled += " " + head.value;
    Piece group{spelled, {}, !head.usage.required, false};
    for (const OptionDef& option : definition.options)
        if (std::string_view(option.usage.goesWith) == head.name)
            group.parts.push_back(Group(definition, option));
    if (!group.parts.empty()) {
        group.parts.insert(group.parts.begin(), Piece{spelled, {}, false, false});
        group.text.clear();
    }
    return group;
}

// The usage lines as they are written, wrapped.
class Lines {
public:
    explicit Lines(size_t width) : width_(width) {}

    void Start(const std::string& prefix)
    {
        if (!line_.empty())
            text_ += line_ + "\n";
        line_ = prefix;
        indent_ = prefix.size() + 1;
        bare_ = false;
    }

    // The piece on this line, or on the next if it fits there whole; else
    // its parts one by one, a line broken inside brackets going on one column
    // further in. lead and trail are what is written before and after it: a
    // bracket, a bar.
    void Place(const Piece& piece, const std::string& lead, const std::string& trail, size_t depth)
    {
        const std::string flat = lead + Flat(piece) + trail;
        if (Fits(flat))
            return Append(flat);
        if (piece.parts.empty() || indent_ + depth + flat.size() <= width_) {
            if (!bare_) // an option longer than a line goes on one of its own
                Break(depth);
            return Append(flat);
        }
        const std::string open = piece.optional ? "[" : "";
        const std::string close = piece.optional ? "]" : "";
        for (size_t i = 0; i < piece.parts.size(); ++i) {
            const bool first = i == 0;
            const bool last = i + 1 == piece.parts.size();
            const std::string partLead = first ? lead + open : std::string(piece.choice ? "| " : "");
            Place(piece.parts[i], partLead, last ? close + trail : "", first ? depth : depth + open.size());
        }
    }

    std::string Text() const { return text_ + line_; }

private:
    bool Fits(const std::string& text) const { return line_.size() + (bare_ ? 0 : 1) + text.size() <= width_; }

    void Append(const std::string& text)
    {
        if (!bare_)
            line_ += ' ';
        line_ += text;
        bare_ = false;
    }

    void Break(size_t depth)
    {
        text_ += line_ + "\n";
        line_.assign(indent_ + depth, ' ');
        bare_ = true;
    }

    size_t width_;
    std::string text_; // the lines before this one
    std::string line_;
    size_t indent_ = 0; // where a line's first option starts
    bool bare_ = false; // nothing written on this line yet but its indent
};

} // namespace

std::string CommandUsage(const CommandDef& definition, size_t width)
{
    // The pieces of each usage line, in the order of the table: an option
    // with those that go with it, and with those it excludes after a bar.
    std::vector<std::vector<Piece>> forms(1);
    for (const OptionDef& option : definition.options) {
        if (*option.usage.goesWith || *option.usage.insteadOf)
            continue;
        std::vector<Piece> alternatives{Group(definition, option)};
        for (const OptionDef& other : definition.options)
            if (std::string_view(other.usage.insteadOf) == option.name)
                alternatives.push_back(Group(definition, other));
        if (alternatives.size() == 1) {
            for (std::vector<Piece>& form : forms)
                form.push_back(alternatives.front());
            continue;
        }
        for (Piece& alternative : alternatives)
            alternative.optional = false;
        if (!option.usage.required) {
            for (std::vector<Piece>& form : forms)
                form.push_back(Piece{"", alternatives, true, true});
            continue;
        }
        // A choice every line must make: a line for each alternative.
        std::vector<std::vector<Piece>> split;
        for (const std::vector<Piece>& form : forms)
            for (const Piece& alternative : alternatives) {
                split.push_back(form);
                split.back().push_back(alternative);
            }
        forms = std::move(split);
    }

    Lines lines(width);
    for (size_t i = 0; i < forms.size(); ++i) {
        lines.Start(std::string(i == 0 ? "usage: " : "       ") + "quorelly-cli " + definition.name);
        for (const Piece& piece : forms[i])
            lines.Place(piece, "", "", 0);
    }
    return lines.Text();
}

} // namespace quorelly
