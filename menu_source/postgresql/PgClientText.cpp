/*
 * Turns text in the connection's client encoding into UTF-8 through iconv. The constructor opens a
 * converter by the server's encoding name, and ToUtf8() runs each string through it, or copies the
 * bytes while converter_ is null. The descriptor keeps state during a conversion, so two threads
 * must not share one object, although ToUtf8() is const.
 */
#include "menu_source/postgresql/PgClientText.h"

#include <cerrno>
#include <iconv.h>

namespace quorelly {

namespace {

// The server's names for the encodings it may send and iconv's for the
// same; the rest of the server's names are iconv's too.
std::string IconvName(std::string_view encoding)
{
    struct Alias {
        std::string_view server;
        const char* iconv;
    };
    static constexpr Alias kAliases[] = {
        {"LATIN1", "ISO-8859-1"},  {"LATIN2", "ISO-8859-2"},   {"LATIN3", "ISO-8859-3"},  {"LATIN4", "ISO-8859-4"},
        {"LATIN5", "ISO-8859-9"},  {"LATIN6", "ISO-8859-10"},  {"LATIN7", "ISO-8859-13"}, {"LATIN8", "ISO-8859-14"},
        {"LATIN9", "ISO-8859-15"}, {"LATIN10", "ISO-8859-16"}, {"ISO_8859_5", "ISO-8859-5"},
        {"ISO_8859_6", "ISO-8859-6"}, {"ISO_8859_7", "ISO-8859-7"}, {"ISO_8859_8", "ISO-8859-8"},
        {"KOI8R", "KOI8-R"},       {"KOI8U", "KOI8-U"},        {"SJIS", "SHIFT_JIS"},      {"UHC", "CP949"},
        {"EUC_JIS_2004", "EUC-JISX0213"}, {"SHIFT_JIS_2004", "SHIFT_JISX0213"},
    };
    for (const Alias& alias : kAliases)
        if (alias.server == encoding)
            return alias.iconv;
    std::string name(encoding);
    // "WIN1252" becomes "CP1252".
    if (name.rfind("WIN", 0) == 0)
        return "CP" + name.substr(3);
    for (char& c : name)
        if (c == '_')
            c = '-';
    return name;
}

} // namespace

PgClientText::PgClientText(std::string_view encoding)
{
    if (encoding.empty() || encoding == "UTF8" || encoding == "SQL_ASCII")
        return;
    const iconv_t converter = ::iconv_open("UTF-8", IconvName(encoding).c_str());
    // iconv_open reports failure as -1, not null; converter_ then stays null and text passes
    // unconverted.
    if (converter != reinterpret_cast<iconv_t>(-1))
        converter_ = converter;
}

PgClientText::~PgClientText()
{
    if (converter_)
        ::iconv_close(static_cast<iconv_t>(converter_));
}

std::string PgClientText::ToUtf8(std::string_view bytes) const
{
    if (!converter_)
        return std::string(bytes);
    // Null arguments reset the shift state the previous string may have left.
    const auto converter = static_cast<iconv_t>(converter_);
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // A first guess at the size: 3 bytes get room for 14, and E2BIG doubles it.
    std::string out(bytes.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t done = 0;
    while (inLeft > 0) {
        char* to = out.data() + done;
        size_t outLeft = out.size() - done;
        const size_t result = ::iconv(converter, &in, &inLeft, &to, &outLeft);
        // Kept as an offset, since a resize may move the buffer; iconv has advanced in and inLeft
        // even when it fails, so the next round resumes there.
        done = out.size() - outLeft;
        if (result != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {
            // A byte the encoding does not have, or one cut off at the end.
            if (out.size() - done < 3)
                out.resize(out.size() * 2);
            out.replace(done, 3, "\xEF\xBF\xBD");
            done += 3;
            // Only one byte is skipped, so conversion tries again at the very next.
            ++in;
            --inLeft;
        }
    }
    out.resize(done);
    return out;
}

} // namespace quorelly
