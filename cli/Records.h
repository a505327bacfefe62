// Rows of named columns, as every command's result is, written in the
// formats scripts read: CSV, a Markdown table, or JSON objects; and the
// header every command's JSON starts with.
#pragma once

#include "cli/JsonWriter.h"

#include <string>
#include <vector>

namespace quorelly {

struct RecordField {
    enum class Kind { Text, Number, Null };
    Kind kind = Kind::Null;
    std::string text; // a number as written

    static RecordField Of(std::string text) { return {Kind::Text, std::move(text)}; }
    static RecordField NumberOf(std::string text) { return {Kind::Number, std::move(text)}; }
    static RecordField NumberOf(long long value) { return {Kind::Number, std::to_string(value)}; }
    static RecordField None() { return {}; }
};

struct Records {
    std::vector<std::string> columns;
    std::vector<std::vector<RecordField>> rows;
};

// A header line, then a line per row; a field holding a comma, a quote or a
// line break is quoted, its quotes doubled.
std::string CsvText(const Records& records);

// A pipe table; "|" and line breaks inside a field are escaped.
std::string MarkdownText(const Records& records);

// One field: a string, a number as written, or null.
void WriteJsonField(JsonWriter& json, const RecordField& field);

// The rows as an array of objects keyed by the columns; numbers as numbers.
void WriteJsonRows(JsonWriter& json, const Records& records);

// Opens the document's object and writes what every command's JSON carries:
// the command, the program's version, the machine, and the data source as
// described for the user (no password).
void BeginJsonDocument(JsonWriter& json, const std::string& command, const std::string& dataSource);

// What ended a command in error, as its JSON says it.
struct JsonError {
    std::string message;
    int status = 1;
    std::string detail; // the line after the message, when there is one
};

// The keys "error", "status" and "detail" (when there is one) in the
// object being written.
void WriteJsonError(JsonWriter& json, const JsonError& error);

// {"error": ..., "status": ...} on its own, and its newline.
std::string JsonErrorText(const JsonError& error);

} // namespace quorelly
