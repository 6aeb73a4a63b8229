#include "Scala.h"
#include "Numbers.h"
#include "ShownText.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Scala
{
namespace
{
int floorDivide(int a, int b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

int floorModulo(int a, int b)
{
    return a - b * floorDivide(a, b);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimStart(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    return s;
}

bool isBlank(std::string_view s)
{
    return trimStart(s).empty();
}

// The file's lines, numbered from 1, with comment lines ('!' first) passed over.
class Lines
{
public:
    explicit Lines(std::string_view textToRead) : text(textToRead) {}

    // The next line that is no comment; false at the end of the text.
    bool next(std::string_view& line)
    {
        while (position < text.size())
        {
            const auto end = std::min(text.find('\n', position), text.size());
            line = text.substr(position, end - position);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            position = end + 1;
            ++number;
            if (line.empty() || line.front() != '!')
                return true;
        }
        return false;
    }

    // Only blank lines and comments remain.
    bool restIsBlank()
    {
        std::string_view line;
        while (next(line))
            if (!isBlank(line))
                return false;
        return true;
    }

    int lineNumber() const { return number; }

private:
    std::string_view text;
    size_t position = 0;
    int number = 0;
};

// The first word of a line; the text after it, when separated by white space, is ignored.
std::optional<std::string_view> firstWord(std::string_view line)
{
    line = trimStart(line);
    size_t end = 0;
    while (end < line.size() && !isSpace(line[end]))
        ++end;
    if (end == 0)
        return std::nullopt;
    return line.substr(0, end);
}

// A word from the file, as an error shows it.
juce::String shown(std::string_view word)
{
    return ShownText::quoted(juce::String::fromUTF8(word.data(), static_cast<int>(word.size())), '"');
}

using Numbers::parseDecimal;
using Numbers::parseInteger;

struct Failure
{
    int line;
    juce::String cause;
};

std::optional<Failure> parsePitch(std::string_view line, int lineNumber, double& cents)
{
    const auto word = firstWord(line);
    if (!word)
        return Failure{lineNumber, "a pitch is missing"};
    if (word->find('.') != std::string_view::npos)
    {
        const auto value = parseDecimal(*word);
        if (!value)
            return Failure{lineNumber, shown(*word) + " is not a number of cents"};
        cents = *value;
        return std::nullopt;
    }

    const auto slash = word->find('/');
    const auto numerator = parseInteger(word->substr(0, slash));
    const auto denominator = slash == std::string_view::npos ? std::optional<std::int64_t>(1)
                                                             : parseInteger(word->substr(slash + 1));
    if (!numerator || !denominator)
        return Failure{lineNumber, shown(*word) + " is not a ratio or a number of cents"};
    if (*numerator <= 0 || *denominator <= 0)
        return Failure{lineNumber,
                       "the ratio " + juce::String(word->data(), word->size()) + " is not above zero"};
    cents = 1200.0 * std::log2(static_cast<double>(*numerator) / static_cast<double>(*denominator));
    return std::nullopt;
}

std::optional<Failure> parseScaleLines(std::string_view text, Scale& scale)
{
    Lines lines(text);
    std::string_view line;
    if (!lines.next(line))
        return Failure{lines.lineNumber() + 1, "the description line is missing"};
    scale.description = juce::String::fromUTF8(line.data(), static_cast<int>(line.size())).trim();

    if (!lines.next(line))
        return Failure{lines.lineNumber() + 1, "the number of pitches is missing"};
    const int countLine = lines.lineNumber();
    const auto word = firstWord(line);
    const auto count = word ? parseInteger(*word) : std::nullopt;
    if (!count)
        return Failure{countLine, "the number of pitches is not a whole number"};
    if (*count < 1)
        return Failure{countLine, "a scale needs at least one pitch"};
    if (*count > maximumPitches)
        return Failure{countLine, "more than " + juce::String(maximumPitches) + " pitches"};

    for (int k = 0; k < *count; ++k)
    {
        if (!lines.next(line))
            return Failure{countLine, "the file gives " + juce::String(k) + " pitches, not the " +
                                          juce::String(*count) + " this line announces"};
        double cents = 0.0;
        if (auto failure = parsePitch(line, lines.lineNumber(), cents))
            return failure;
        scale.cents.push_back(cents);
    }
    if (scale.period() <= 0.0)
        return Failure{lines.lineNumber(), "the last pitch, the period, is not above 1/1"};
    if (!lines.restIsBlank())
        return Failure{lines.lineNumber(), "more pitches than the " + juce::String(*count) +
                                               " announced on line " + juce::String(countLine)};
    return std::nullopt;
}

std::optional<Failure> parseMappingLines(std::string_view text, KeyboardMapping& mapping)
{
    Lines lines(text);
    std::string_view line;
    const auto readInteger = [&](const char* what, int lowest, int highest,
                                 int& result) -> std::optional<Failure>
    {
        if (!lines.next(line))
            return Failure{lines.lineNumber() + 1, juce::String("the ") + what + " is missing"};
        const auto word = firstWord(line);
        const auto value = word ? parseInteger(*word) : std::nullopt;
        if (!value || *value < lowest || *value > highest)
            return Failure{lines.lineNumber(), juce::String("the ") + what + " is not a whole number from " +
                                                   juce::String(lowest) + " to " + juce::String(highest)};
        result = static_cast<int>(*value);
        return std::nullopt;
    };

    if (auto f = readInteger("map size", 0, maximumPitches, mapping.size))
        return f;
    if (auto f = readInteger("first note", 0, 127, mapping.firstNote))
        return f;
    if (auto f = readInteger("last note", mapping.firstNote, 127, mapping.lastNote))
        return f;
    if (auto f = readInteger("middle note", 0, 127, mapping.middleNote))
        return f;
    if (auto f = readInteger("reference note", 0, 127, mapping.referenceNote))
        return f;
    const int referenceLine = lines.lineNumber();

    if (!lines.next(line))
        return Failure{lines.lineNumber() + 1, "the reference frequency is missing"};
    const auto frequencyWord = firstWord(line);
    const auto frequency = frequencyWord ? parseDecimal(*frequencyWord) : std::nullopt;
    if (!frequency || *frequency < lowestReferenceFrequency || *frequency > highestReferenceFrequency)
        return Failure{lines.lineNumber(), "the reference frequency is not a number of hertz from " +
                                               juce::String(static_cast<int>(lowestReferenceFrequency)) +
                                               " to " +
                                               juce::String(static_cast<int>(highestReferenceFrequency))};
    mapping.referenceFrequency = *frequency;

    if (auto f = readInteger("degree of the period", 0, 1000000, mapping.periodDegree))
        return f;

    for (int k = 0; k < mapping.size && lines.next(line);)
    {
        if (isBlank(line))
        {
            if (lines.restIsBlank())
                break;
            return Failure{lines.lineNumber(), "a mapping entry is missing"};
        }
        const auto word = firstWord(line);
        if (*word == "x" || *word == "X")
        {
            mapping.degrees.push_back(unmapped);
        }
        else
        {
            const auto degree = parseInteger(*word);
            if (!degree || *degree < 0 || *degree > 1000000)
                return Failure{lines.lineNumber(),
                               "the mapping entry " + shown(*word) + " is neither a degree nor x"};
            mapping.degrees.push_back(static_cast<int>(*degree));
        }
        ++k;
    }
    // Keys past the entries given are unmapped.
    mapping.degrees.resize(static_cast<size_t>(mapping.size), unmapped);
    if (!lines.restIsBlank())
        return Failure{lines.lineNumber(),
                       "more mapping entries than the map size of " + juce::String(mapping.size)};
    if (mapping.size > 0 && mapping.degrees[static_cast<size_t>(floorModulo(
                                mapping.referenceNote - mapping.middleNote, mapping.size))] == unmapped)
        return Failure{referenceLine,
                       "the reference note " + juce::String(mapping.referenceNote) + " is unmapped"};
    return std::nullopt;
}

template <typename Result, typename Parse>
bool parseFile(const juce::String& fileName, std::string_view text, Result& result, juce::String& error,
               Parse parse)
{
    if (text.size() > maximumFileBytes)
    {
        error = fileName + ": the file is larger than " + juce::String(maximumFileBytes / 1024) + " KiB";
        return false;
    }
    if (!isReadableText(fileName, text, error))
        return false;
    // Some editors begin a UTF-8 file with a byte-order mark.
    if (text.substr(0, 3) == "\xef\xbb\xbf")
        text.remove_prefix(3);
    Result parsed;
    if (const auto failure = parse(text, parsed))
    {
        error = fileName + ", line " + juce::String(failure->line) + ": " + failure->cause;
        return false;
    }
    result = std::move(parsed);
    return true;
}
} // namespace

double Scale::centsOfDegree(int degree) const
{
    const int n = size();
    const int step = floorModulo(degree, n);
    return floorDivide(degree, n) * period() + (step == 0 ? 0.0 : cents[static_cast<size_t>(step - 1)]);
}

int KeyboardMapping::degreeOf(int note, int scaleSize) const
{
    const int fromMiddle = note - middleNote;
    if (size == 0)
        return fromMiddle;
    const int entry = degrees[static_cast<size_t>(floorModulo(fromMiddle, size))];
    if (entry == unmapped)
        return unmapped;
    return entry + floorDivide(fromMiddle, size) * (periodDegree > 0 ? periodDegree : scaleSize);
}

bool isReadableText(const juce::String& fileName, std::string_view bytes, juce::String& error)
{
    const auto start = bytes.substr(0, 2);
    if (start == "\xff\xfe" || start == "\xfe\xff")
        error = fileName + ": the file is saved as UTF-16; save it as UTF-8";
    else if (bytes.find('\0') != std::string_view::npos)
        error = fileName + ": the file holds NUL bytes, as UTF-16 text does; save it as UTF-8";
    else
        return true;
    return false;
}

bool parseScale(const juce::String& fileName, std::string_view text, Scale& result, juce::String& error)
{
    return parseFile(fileName, text, result, error, parseScaleLines);
}

bool parseKeyboardMapping(const juce::String& fileName, std::string_view text, KeyboardMapping& result,
                          juce::String& error)
{
    return parseFile(fileName, text, result, error, parseMappingLines);
}
} // namespace Scala
