/*
 * Turns a table of named columns into CSV, Markdown or JSON. The CSV and Markdown writers build a
 * string and escape each cell on the way, while the JSON ones append to a JsonWriter that the
 * caller passes in, so the order of calls sets the order of the output. JsonErrorText alone makes
 * its own writer and returns a complete document.
 */
#include "cli/Records.h"

#include "cli/Machine.h"

namespace quorelly {

namespace {

std::string CsvField(const std::string& text)
{
    // Text with none of these passes unchanged; otherwise a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string MarkdownField(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '|' || c == '\\')
            out += '\\';
        // A raw line break would end the table row. With \r dropped, \r\n gives one break, not
        // two.
        if (c == '\n')
            out += "<br>";
        else if (c != '\r')
            out += c;
    }
    return out;
}

} // namespace

std::string CsvText(const Records& records)
{
    std::string out;
    const auto line = [&out](const auto& cells, const auto& text) {
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c > 0)
                out += ',';
            out += CsvField(text(cells[c]));
        }
        out += '\n';
    };
    line(records.columns, [](const std::string& column) { return column; });
    // A field from None() has empty text, so null and empty text both come out as an empty cell.
    for (const std::vector<RecordField>& row : records.rows)
        line(row, [](const RecordField& field) { return field.text; });
    return out;
}

std::string MarkdownText(const Records& records)
{
    std::string out = "|";
    std::string rule = "|";
    for (const std::string& column : records.columns) {
        out.append(" ").append(MarkdownField(column)).append(" |");
        rule += " --- |";
    }
    out += "\n" + rule + "\n";
    for (const std::vector<RecordField>& row : records.rows) {
        out += "|";
        for (const RecordField& field : row)
            out.append(" ").append(MarkdownField(field.kind == RecordField::Kind::Null ? "-" : field.text)).append(" |");
        out += '\n';
    }
    return out;
}

void WriteJsonField(JsonWriter& json, const RecordField& field)
{
    switch (field.kind) {
    case RecordField::Kind::Null:
        json.Null();
        break;
    case RecordField::Kind::Text:
        json.String(field.text);
        break;
    case RecordField::Kind::Number:
        json.NumberText(field.text);
        break;
    }
}

// Names are taken by position, so a row must not hold more cells than there are columns; a shorter
// row just lacks the later keys.
void WriteJsonRows(JsonWriter& json, const Records& records)
{
    json.BeginArray();
    for (const std::vector<RecordField>& row : records.rows) {
        json.BeginObject();
        for (size_t c = 0; c < row.size(); ++c) {
            json.Key(records.columns[c]);
            WriteJsonField(json, row[c]);
        }
        json.EndObject();
    }
    json.EndArray();
}

// Leaves the object open: the caller adds its own keys and then ends it.
void BeginJsonDocument(JsonWriter& json, const std::string& command, const std::string& dataSource)
{
    json.BeginObject();
    json.Key("command").String(command);
    json.Key("version").String(QUORELLY_VERSION);
    json.Key("machine");
    WriteMachine(json);
    json.Key("data_source").String(dataSource);
}

void WriteJsonError(JsonWriter& json, const JsonError& error)
{
    json.Key("error").String(error.message);
    json.Key("status").Integer(error.status);
    if (!error.detail.empty())
        json.Key("detail").String(error.detail);
}

std::string JsonErrorText(const JsonError& error)
{
    JsonWriter json;
    json.BeginObject();
    WriteJsonError(json, error);
    json.EndObject();
    return json.Text();
}

} // namespace quorelly
