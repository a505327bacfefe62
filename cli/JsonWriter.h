// JSON written as it is made, without a document tree: a menu's tree may be
// a chain a hundred thousand levels deep, which a recursive writer cannot
// take. Objects and arrays break lines down to the second level and are
// written on one line below it, so a deep tree does not grow by its indent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorelly {

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The next value's name, inside an object.
    JsonWriter& Key(std::string_view name);
    // UTF-8 text; a byte that starts no well-formed sequence reads as U+FFFD.
    JsonWriter& String(std::string_view text);
    JsonWriter& Number(double value); // null when not finite
    JsonWriter& Integer(long long value);
    // A number as written ("12", "0.250"), kept digit for digit; text that
    // is no JSON number is written as a string.
    JsonWriter& NumberText(std::string_view text);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    // The document, with a newline after it.
    std::string Text() const { return out_ + "\n"; }

private:
    void BeforeValue();
    void Open(char bracket);
    void Close(char bracket);

    struct Level {
        bool empty = true;
    };
    std::vector<Level> levels_;
    bool afterKey_ = false;
    std::string out_;
};

} // namespace quorelly
