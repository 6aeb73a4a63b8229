#pragma once

#include <array>
#include <string_view>

// Twelve-note temperaments, each a pattern of pitch classes in cents above its tonic, defined with
// C as the tonic.
namespace Temperament
{
enum class Id
{
    equal,
    pythagorean,
    meantoneQuarter,
    meantoneSixth,
    werckmeister3,
    kirnberger3,
    vallotti,
    young2,
    kellner,
    lehmanBach,
    just
};
constexpr int count = 11;

using Pattern = std::array<double, 12>;

struct Info
{
    Id id;
    std::string_view name;        // as typed on the command line and saved with the state
    std::string_view displayName; // as the editor shows it
    std::string_view description;
};

const std::array<Info, count>& all();
const Info& info(Id);

// The temperament called `name` (as in `Info::name`, case ignored); false when there is none.
bool fromName(std::string_view name, Id& result);

// Cents above the tonic of the twelve pitch classes, the tonic's own 0 first.
const Pattern& pattern(Id);

// The pitch of `note` in semitones above MIDI note 0 at A = 440 Hz equal temperament: 69 plus
// twelve times the number of octaves from 440 Hz. The temperament sits on `tonic` (pitch class
// 0 to 11, 0 is C) and is turned so that A (note 69) sounds at `referencePitch` Hz. Equal
// temperament at 440 Hz gives every note its own number exactly.
double notePitch(int note, Id, int tonic, double referencePitch);

// Semitones by which A at `referencePitch` Hz lies above A at 440 Hz; exactly 0 at 440 Hz.
double referenceOffset(double referencePitch);

// Note names for the tonic: "C", "C#", "Db", ... "B"; -1 when `name` is none of them.
int pitchClassFromName(std::string_view name);
std::string_view pitchClassName(int pitchClass);
} // namespace Temperament
