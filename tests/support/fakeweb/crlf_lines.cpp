/*
 * Splits text at CR LF and reports breaches of that line form.
 */
#include "fakeweb/crlf_lines.h"

namespace fakeweb {

std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        // Only the pair separates; a lone CR or LF stays inside its line.
        const size_t p = text.find("\r\n", start);
        out.push_back(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (p == std::string::npos) break;
        start = p + 2;
    }
    return out;
}

void AddCrLfErrors(const std::string& text, std::vector<std::string>& errors) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Steps over the pair's LF, which would otherwise count as a lone one: "a\r\nb\nc"
            // reports offset 4.
            ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            errors.push_back("a line break other than CR LF at offset " + std::to_string(i));
            break;
        }
    }
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        errors.push_back("CR LF after the last line");
}

}  // namespace fakeweb
