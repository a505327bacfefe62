#pragma once

#include <string>
#include <string_view>

namespace quorelly {

// Text as a connection's client encoding delivers it, made UTF-8. UTF-8
// passes as it is, and so does an encoding that tells nothing of its bytes
// (SQL_ASCII) or that this machine cannot convert: the view shows what is
// not UTF-8 as U+FFFD, as it does for files. A byte the conversion does not
// know becomes U+FFFD here.
class PgClientText {
public:
    // The encoding's name as the server reports it ("LATIN1", "WIN1252").
    explicit PgClientText(std::string_view encoding);
    ~PgClientText();
    PgClientText(const PgClientText&) = delete;
    PgClientText& operator=(const PgClientText&) = delete;

    bool Converts() const { return converter_ != nullptr; }
    std::string ToUtf8(std::string_view bytes) const;

private:
    void* converter_ = nullptr; // an iconv descriptor
};

} // namespace quorelly
