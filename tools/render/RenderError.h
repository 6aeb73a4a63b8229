#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// A problem that stops the render, carrying the one line the user is shown.
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A command line that cannot be run as written; the user is pointed at --help, or at what helps more.
struct UsageError : RenderError
{
    explicit UsageError(const std::string& message, std::string pointer = "see cloister-render --help")
        : RenderError(message), whereToLook(std::move(pointer))
    {
    }

    std::string whereToLook;
};
