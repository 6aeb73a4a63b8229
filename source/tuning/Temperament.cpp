#include "Temperament.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Temperament
{
namespace
{
double cents(double ratio)
{
    return 1200.0 * std::log2(ratio);
}

const double pureFifth = cents(3.0 / 2.0);
const double syntonicComma = cents(81.0 / 80.0);
const double pythagoreanComma = cents(531441.0 / 524288.0);
const double schisma = pythagoreanComma - syntonicComma;

// The circle of fifths from C upwards: C G D A E B F# C# G# and downwards: F Bb Eb. The eleven
// fifths of a chain are given as how far each is narrowed from pure, in the order
// C-G, G-D, D-A, A-E, E-B, B-F#, F#-C#, C#-G#, F-C, Bb-F, Eb-Bb; the twelfth fifth, G#-Eb, is what
// is left of the octaves.
using Narrowings = std::array<double, 11>;

Pattern fromFifths(const Narrowings& narrowed)
{
    Pattern pattern{};
    double up = 0.0;
    int pitchClass = 0;
    for (int k = 0; k < 8; ++k)
    {
        up += pureFifth - narrowed[static_cast<size_t>(k)];
        pitchClass = (pitchClass + 7) % 12;
        pattern[static_cast<size_t>(pitchClass)] = up;
    }
    double down = 0.0;
    pitchClass = 0;
    for (int k = 8; k < 11; ++k)
    {
        down -= pureFifth - narrowed[static_cast<size_t>(k)];
        pitchClass = (pitchClass + 5) % 12;
        pattern[static_cast<size_t>(pitchClass)] = down;
    }
    for (auto& c : pattern)
        c -= 1200.0 * std::floor(c / 1200.0);
    return pattern;
}

Narrowings allNarrowedBy(double amount)
{
    Narrowings n;
    n.fill(amount);
    return n;
}

Pattern fromRatios(const std::array<double, 12>& ratios)
{
    Pattern pattern{};
    std::transform(ratios.begin(), ratios.end(), pattern.begin(), cents);
    return pattern;
}

Pattern equalPattern()
{
    Pattern pattern{};
    for (int k = 0; k < 12; ++k)
        pattern[static_cast<size_t>(k)] = 100.0 * k;
    return pattern;
}

const std::array<Pattern, count>& patterns()
{
    const double pc4 = pythagoreanComma / 4.0, pc5 = pythagoreanComma / 5.0, pc6 = pythagoreanComma / 6.0,
                 pc12 = pythagoreanComma / 12.0, sc4 = syntonicComma / 4.0;
    static const std::array<Pattern, count> table{
        equalPattern(),
        fromFifths(allNarrowedBy(0.0)),
        fromFifths(allNarrowedBy(sc4)),
        fromFifths(allNarrowedBy(syntonicComma / 6.0)),
        // Werckmeister III: C-G, G-D, D-A and B-F# by a quarter Pythagorean comma.
        fromFifths({pc4, pc4, pc4, 0, 0, pc4, 0, 0, 0, 0, 0}),
        // Kirnberger III: C-G-D-A-E by a quarter syntonic comma, F#-C# by a schisma.
        fromFifths({sc4, sc4, sc4, sc4, 0, 0, schisma, 0, 0, 0, 0}),
        // Vallotti: F-C-G-D-A-E-B by a sixth of the Pythagorean comma.
        fromFifths({pc6, pc6, pc6, pc6, pc6, 0, 0, 0, pc6, 0, 0}),
        // Young's second: C-G-D-A-E-B-F# by a sixth of the Pythagorean comma.
        fromFifths({pc6, pc6, pc6, pc6, pc6, pc6, 0, 0, 0, 0, 0}),
        // Kellner (1977): C-G-D-A-E and B-F# by a fifth of the Pythagorean comma.
        fromFifths({pc5, pc5, pc5, pc5, 0, pc5, 0, 0, 0, 0, 0}),
        // Lehman (2005): F-C-G-D-A-E by a sixth of the Pythagorean comma, E-B-F#-C# pure,
        // C#-G#-Eb-Bb by a twelfth, and Bb-F a twelfth wide.
        fromFifths({pc6, pc6, pc6, pc6, 0, 0, 0, pc12, pc6, -pc12, pc12}),
        fromRatios({1.0, 16.0 / 15.0, 9.0 / 8.0, 6.0 / 5.0, 5.0 / 4.0, 4.0 / 3.0, 45.0 / 32.0, 3.0 / 2.0,
                    8.0 / 5.0, 5.0 / 3.0, 9.0 / 5.0, 15.0 / 8.0}),
    };
    return table;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}
} // namespace

const std::array<Info, count>& all()
{
    static const std::array<Info, count> infos{{
        {Id::equal, "equal", "EQUAL", "twelve equal semitones"},
        {Id::pythagorean, "pythagorean", "PYTHAGOREAN", "pure fifths from Eb to G#"},
        {Id::meantoneQuarter, "meantone-quarter", "MEANTONE 1/4",
         "fifths 1/4 syntonic comma narrow, Eb to G#"},
        {Id::meantoneSixth, "meantone-sixth", "MEANTONE 1/6", "fifths 1/6 syntonic comma narrow, Eb to G#"},
        {Id::werckmeister3, "werckmeister3", "WERCKMEISTER III",
         "C-G-D-A and B-F# 1/4 Pythagorean comma narrow"},
        {Id::kirnberger3, "kirnberger3", "KIRNBERGER III",
         "C-G-D-A-E 1/4 syntonic comma narrow, F#-C# by a schisma"},
        {Id::vallotti, "vallotti", "VALLOTTI", "F-C-G-D-A-E-B 1/6 Pythagorean comma narrow"},
        {Id::young2, "young2", "YOUNG II", "C-G-D-A-E-B-F# 1/6 Pythagorean comma narrow"},
        {Id::kellner, "kellner", "KELLNER", "C-G-D-A-E and B-F# 1/5 Pythagorean comma narrow"},
        {Id::lehmanBach, "lehman-bach", "LEHMAN BACH",
         "F-C-G-D-A-E 1/6, C#-G#-Eb-Bb 1/12 Pythagorean comma narrow, Bb-F 1/12 wide"},
        {Id::just, "just", "JUST", "5-limit just intonation on the tonic"},
    }};
    return infos;
}

const Info& info(Id id)
{
    return all()[static_cast<size_t>(id)];
}

bool fromName(std::string_view name, Id& result)
{
    for (const auto& i : all())
        if (equalIgnoringCase(i.name, name))
        {
            result = i.id;
            return true;
        }
    return false;
}

const Pattern& pattern(Id id)
{
    return patterns()[static_cast<size_t>(id)];
}

double referenceOffset(double referencePitch)
{
    return 12.0 * std::log2(referencePitch / 440.0);
}

double notePitch(int note, Id id, int tonic, double referencePitch)
{
    const auto& p = pattern(id);
    // Cents by which a note's pitch class departs from equal temperament, counted from the tonic.
    const auto departure = [&](int n)
    {
        const int distance = ((n - tonic) % 12 + 12) % 12;
        return p[static_cast<size_t>(distance)] - 100.0 * distance;
    };
    return static_cast<double>(note) + referenceOffset(referencePitch) +
           (departure(note) - departure(69)) / 100.0;
}

int pitchClassFromName(std::string_view name)
{
    static const std::array<std::string_view, 12> sharps{"C",  "C#", "D",  "D#", "E",  "F",
                                                         "F#", "G",  "G#", "A",  "A#", "B"};
    static const std::array<std::string_view, 12> flats{"C",  "Db", "D",  "Eb", "E",  "F",
                                                        "Gb", "G",  "Ab", "A",  "Bb", "B"};
    for (int k = 0; k < 12; ++k)
        if (equalIgnoringCase(name, sharps[static_cast<size_t>(k)]) ||
            equalIgnoringCase(name, flats[static_cast<size_t>(k)]))
            return k;
    return -1;
}

std::string_view pitchClassName(int pitchClass)
{
    static const std::array<std::string_view, 12> names{"C",  "C#", "D",  "Eb", "E",  "F",
                                                        "F#", "G",  "G#", "A",  "Bb", "B"};
    return names[static_cast<size_t>(((pitchClass % 12) + 12) % 12)];
}
} // namespace Temperament
