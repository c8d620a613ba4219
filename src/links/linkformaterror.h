#pragma once

#include <exception>
#include <string>

namespace corvane::links {

// The one error of the link compiler: what is wrong (message) and the text at fault (source:
// the whole link, a scheme, a transport name, ...). what() gives the same text as toString().
class LinkFormatError : public std::exception
{
public:
    LinkFormatError(std::string message, std::string source);

    const std::string &message() const noexcept { return message_; }
    const std::string &source() const noexcept { return source_; }

    // The message, a line break and the source; a source longer than 78 characters is cut to
    // its first 75 characters followed by "...". This is the text shown to users and logged.
    std::string toString() const { return text_; }

    const char *what() const noexcept override { return text_.c_str(); }

private:
    std::string message_;
    std::string source_;
    std::string text_;
};

} // namespace corvane::links
