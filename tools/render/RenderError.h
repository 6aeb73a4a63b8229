#pragma once

#include <stdexcept>

// A problem that stops the render, carrying the one line the user is shown.
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A command line that cannot be run as written; the user is pointed at --help.
struct UsageError : RenderError
{
    using RenderError::RenderError;
};
