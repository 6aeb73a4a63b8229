// Temperaments, Scala files, MIDI Tuning Standard messages, channel pitch bend and the tuning's
// part of a saved state, each against numbers worked out here or published elsewhere.
#include "tuning/MidiTuning.h"
#include "tuning/PitchBend.h"
#include "tuning/Temperament.h"
#include "tuning/Tuning.h"
#include "tuning/TuningState.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using Temperament::Id;

// Pitches are in semitones, so a hundred times their difference is cents, positive when toPitch is
// higher; from 60 to 61.5 gives 150.
double centsBetween(double fromPitch, double toPitch)
{
    return 100.0 * (toPitch - fromPitch);
}

// The pitch of a frequency in semitones above MIDI note 0 at A = 440 Hz.
double pitchOf(double hertz)
{
    // Traced: 440 Hz gives 69 and 880 Hz gives 81, so an expected frequency can be compared with
    // the table's pitch array, which holds semitones on the same scale.
    return 69.0 + 12.0 * std::log2(hertz / 440.0);
}

// Every test below that needs a table builds it through this one call, from settings filled in by
// the test.
TuningTable tableFor(const TuningSettings& settings)
{
    return TuningTable::fromSettings(settings);
}
} // namespace

//==============================================================================
// Temperaments

// Cents above C of the twelve pitch classes with C as the tonic, to three decimals, as published:
// J. Murray Barbour, "Tuning and Temperament: A Historical Survey" (1951), the tables of the
// Pythagorean, 1/4- and 1/6-comma meantone, Werckmeister III, Kirnberger III, Vallotti and Young
// tunings; the same figures appear in the Tonalsoft Encyclopedia of Microtonal Music Theory
// (tonalsoft.com/enc, "Werckmeister", "meantone") and in Wikipedia's articles "Pythagorean tuning",
// "Quarter-comma meantone", "Werckmeister temperament", "Kirnberger temperament", "Vallotti
// temperament", "Young temperament" and, for just intonation, "Five-limit tuning" (its 12-tone
// table: 1/1 16/15 9/8 6/5 5/4 4/3 45/32 3/2 8/5 5/3 9/5 15/8). Kellner's: Herbert Anton Kellner,
// "Eine Rekonstruktion der wohltemperierten Stimmung von Johann Sebastian Bach", Das Musikinstrument
// 26 (1977), and his table in "Wie stimme ich selbst mein Cembalo?" (1979). Lehman's: Bradley Lehman,
// "Bach's extraordinary temperament: our Rosetta Stone", Early Music 33/1 (2005), its table of cents.
struct PublishedTemperament
{
    // The test looks each row up by this id, so the rows need not follow the order of the Id
    // values.
    Id id;
    // The index is the distance in semitones above the tonic, 0 to 11. Entry 0 is 0 in every row,
    // since each interval is measured from the tonic itself.
    double cents[12];
};
// One row per temperament. The first test asserts that the row count equals Temperament::count, so
// a temperament added without its row fails there.
const PublishedTemperament publishedTemperaments[] = {
    {Id::equal, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100}},
    {Id::pythagorean,
     {0, 113.685, 203.910, 294.135, 407.820, 498.045, 611.730, 701.955, 815.640, 905.865, 996.090, 1109.775}},
    {Id::meantoneQuarter,
     {0, 76.049, 193.157, 310.265, 386.314, 503.422, 579.471, 696.578, 772.627, 889.735, 1006.843, 1082.892}},
    {Id::meantoneSixth,
     {0, 88.594, 196.741, 304.888, 393.482, 501.629, 590.224, 698.371, 786.965, 895.112, 1003.259, 1091.853}},
    {Id::werckmeister3,
     {0, 90.225, 192.180, 294.135, 390.225, 498.045, 588.270, 696.090, 792.180, 888.270, 996.090, 1092.180}},
    {Id::kirnberger3,
     {0, 90.225, 193.157, 294.135, 386.314, 498.045, 590.224, 696.578, 792.180, 889.735, 996.090, 1088.269}},
    {Id::vallotti,
     {0, 94.135, 196.090, 298.045, 392.180, 501.955, 592.180, 698.045, 796.090, 894.135, 1000.000, 1090.225}},
    {Id::young2,
     {0, 90.225, 196.090, 294.135, 392.180, 498.045, 588.270, 698.045, 792.180, 894.135, 996.090, 1090.225}},
    {Id::kellner,
     {0, 90.225, 194.526, 294.135, 389.052, 498.045, 588.270, 697.263, 792.180, 891.789, 996.090, 1091.007}},
    {Id::lehmanBach,
     {0, 98.045, 196.090, 298.045, 392.180, 501.955, 596.090, 698.045, 798.045, 894.135, 998.045, 1094.135}},
    {Id::just,
     {0, 111.731, 203.910, 315.641, 386.314, 498.045, 590.224, 701.955, 813.686, 884.359, 1017.596,
      1088.269}},
};

TEST(Temperament, EveryPatternMatchesThePublishedCentsOnEveryTonicAtEveryReferencePitch)
{
    // ASSERT stops the test at once, before the loops run over a table that does not match the
    // temperaments.
    ASSERT_EQ(std::size(publishedTemperaments), static_cast<size_t>(Temperament::count));
    // Each temperament is checked on four tonics at four reference pitches, sixteen tables for
    // each row.
    for (const auto& published : publishedTemperaments)
        for (int tonic : {0, 2, 7, 10})
            for (double reference : {392.0, 415.0, 440.0, 466.0})
            {
                // The trace names the temperament, tonic and reference of a failing table. The
                // cast drops no digits, because every reference here is a whole number of hertz.
                SCOPED_TRACE(std::string(Temperament::info(published.id).name) + " on " +
                             std::string(Temperament::pitchClassName(tonic)) + " at A" +
                             std::to_string(static_cast<int>(reference)));
                TuningSettings settings;
                settings.temperament = published.id;
                settings.tonic = tonic;
                settings.referencePitch = reference;
                const auto table = tableFor(settings);

                // Whatever the tonic, key 69 must sound at the reference within 1e-9 Hz, so the
                // pattern is laid out from the tonic and the whole table then sits with A on the
                // reference.
                EXPECT_NEAR(table.frequency(69), reference, 1e-9);
                // Every key of two octaves, counted from the tonic below it.
                for (int note = 48; note < 72; ++note)
                {
                    // The outer modulo keeps the distance in 0 to 11 even when note minus tonic is
                    // negative. Traced: note 49 on tonic 7 gives 42 % 12 = 6, so the tonic below
                    // is 43, a G.
                    const int distance = ((note - tonic) % 12 + 12) % 12;
                    // The tonic below can fall under 48. Note 48 on tonic 2 gives distance 10 and
                    // tonic note 38.
                    const int tonicNote = note - distance;
                    // The published cents have three decimals, so 0.002 cents leaves room for
                    // their rounding and no more.
                    EXPECT_NEAR(centsBetween(table.pitch[static_cast<size_t>(tonicNote)],
                                             table.pitch[static_cast<size_t>(note)]),
                                published.cents[distance], 0.002)
                        << "note " << note;
                    // The key an octave up must lie exactly 12 semitones higher, so the pattern
                    // repeats by the octave up to key 83.
                    EXPECT_NEAR(table.pitch[static_cast<size_t>(note + 12)] -
                                    table.pitch[static_cast<size_t>(note)],
                                12.0, 1e-9);
                    EXPECT_TRUE(table.sounds[static_cast<size_t>(note)]);
                }
            }
}

// Werckmeister III at A = 440 Hz, the octave below middle C, as published in hertz in the Mechanical
// Music Digest of 23 February 2001 ("Werckmeister temperament viewed by fifths").
TEST(Temperament, WerckmeisterThreeSoundsAtThePublishedFrequenciesWithAFixed)
{
    // Tonic and reference stay at their defaults, C and 440 Hz, the values the state tests below
    // expect when an attribute is left out.
    TuningSettings settings;
    settings.temperament = Id::werckmeister3;
    const auto table = tableFor(settings);
    // The frequencies are given to four decimals. The 0.00006 Hz tolerance is a little over half
    // of the last digit, which is tight enough to catch a wrong pattern or a wrong anchor.
    const std::pair<int, double> published[] = {
        {48, 131.7021}, {49, 138.7479}, {50, 147.1644}, {51, 156.0914}, {52, 165.0000}, {53, 175.6028},
        {54, 184.9972}, {55, 196.8850}, {56, 208.1219}, {57, 220.0000}, {58, 234.1371}, {59, 247.5000},
    };
    for (const auto& [note, hertz] : published)
        EXPECT_NEAR(table.frequency(note), hertz, 0.00006) << "note " << note;
}

TEST(Temperament, EqualAt440GivesEveryKeyItsOwnNumberExactly)
{
    // Default settings are equal temperament at 440 Hz on C. EXPECT_EQ rather than NEAR demands
    // that each key's pitch be its key number with no rounding at all.
    const auto table = tableFor({});
    for (int note = 0; note < TuningTable::numNotes; ++note)
    {
        EXPECT_EQ(table.pitch[static_cast<size_t>(note)], static_cast<double>(note));
        EXPECT_TRUE(table.sounds[static_cast<size_t>(note)]);
    }
    // intervalAbove(note, steps) gives 1.0 and 2.0 here. On key 127, the highest, the answer is
    // still 1.0 even though no key lies above it.
    EXPECT_EQ(table.intervalAbove(60, 1), 1.0);
    EXPECT_EQ(table.intervalAbove(60, 2), 2.0);
    EXPECT_EQ(table.intervalAbove(127, 1), 1.0);
    // The same default settings write nothing into a saved state; see
    // TheDefaultTuningWritesNothing below.
    EXPECT_TRUE(TuningSettings{}.isDefault());
}

TEST(Temperament, NamesAndTonicsAreReadAsPlayersWriteThem)
{
    // id starts as equal, and the checks show it set by a name that is found. The exact spelling
    // with the 3 is found; a name without the 3 is rejected.
    Id id = Id::equal;
    EXPECT_TRUE(Temperament::fromName("Werckmeister3", id));
    EXPECT_EQ(id, Id::werckmeister3);
    EXPECT_FALSE(Temperament::fromName("werckmeister", id));
    // Sharp and flat spellings give the same class ("c#" and "Db" both give 1), and the letter may
    // be lower case. Letters outside A to G and the empty name give -1.
    const std::pair<const char*, int> tonics[] = {{"C", 0},   {"c#", 1}, {"Db", 1}, {"Eb", 3}, {"F#", 6},
                                                  {"bb", 10}, {"B", 11}, {"H", -1}, {"", -1}};
    for (const auto& [name, pitchClass] : tonics)
        EXPECT_EQ(Temperament::pitchClassFromName(name), pitchClass) << name;
}

//==============================================================================
// Scala files

namespace
{
// Builds settings from Scala text and, if given, keyboard-mapping text. A parse failure fails the
// test and shows the parser's error, but the settings are still returned. The file names only
// appear in error text, and fileName and text of the loaded files are left empty.
TuningSettings withScale(const char* scl, const char* kbm = nullptr)
{
    TuningSettings settings;
    juce::String error;
    TuningSettings::LoadedScale scale;
    EXPECT_TRUE(Scala::parseScale("test.scl", scl, scale.scale, error)) << error;
    // scale and mapping are optional members. The state tests check has_value on them to tell
    // whether a file applies.
    settings.scale = scale;
    if (kbm != nullptr)
    {
        TuningSettings::LoadedMapping mapping;
        EXPECT_TRUE(Scala::parseKeyboardMapping("test.kbm", kbm, mapping.mapping, error)) << error;
        settings.mapping = mapping;
    }
    return settings;
}

// About 261.63 Hz, nine equal semitones under A 440. With no mapping, degree 0 of a scale sounds
// on key 60 at this frequency, as the first cases below show.
const double middleCAt440 = 440.0 * std::exp2(-9.0 / 12.0);
} // namespace

TEST(Scala, ValidScalesSoundWhereTheirPitchesSay)
{
    struct Case
    {
        const char* name;
        const char* scl;
        const char* kbm;
        // A frequency of 0 marks a key that must stay silent; its pitch is then not compared.
        std::vector<std::pair<int, double>> hertz; // keys and their frequencies; 0 for a silent key
    };
    // Without a mapping, each key up from 60 takes the next degree, and the last pitch is the
    // period. In the just major case, key 61 is 9/8 and key 62 is 5/4. Key 67, seven keys up, is
    // the period 2. Key 59 is 15/8 an octave down, so 15/16. In the 13-step case the period is
    // 3/1: key 73 is three times middle C and key 47 a third of it.
    const Case cases[] = {
        {"cents, comments, CRLF, 12 equal steps",
         "! 12-edo.scl\r\n!\r\n12 equal steps\r\n 12\r\n!\r\n 100.0\r\n 200.\r\n 300.0\r\n 400.0\r\n "
         "500.0\r\n"
         " 600.0\r\n 700.0\r\n 800.0\r\n 900.0\r\n 1000.0\r\n 1100.0\r\n 1200.0 octave\r\n",
         nullptr,
         {{60, middleCAt440}, {69, 440.0}, {21, 27.5}, {127, 440.0 * std::exp2(58.0 / 12.0)}}},
        {"ratios with trailing text, integer octave",
         "just major\n7\n9/8\n5/4  major third\n4/3\n3/2 fifth\n5/3\n15/8\n2\n",
         nullptr,
         {{60, middleCAt440},
          {62, middleCAt440 * 5.0 / 4.0},
          {64, middleCAt440 * 3.0 / 2.0},
          {67, middleCAt440 * 2.0},
          {59, middleCAt440 * 15.0 / 16.0},
          {53, middleCAt440 / 2.0}}},
        {"non-octave period: 13 equal steps of 3/1",
         "Bohlen-Pierce\n13\n146.304\n292.608\n438.913\n585.217\n731.521\n877.825\n1024.130\n1170.434\n"
         "1316.738\n1463.042\n1609.347\n1755.651\n3/1\n",
         nullptr,
         {{60, middleCAt440}, {73, middleCAt440 * 3.0}, {47, middleCAt440 / 3.0}, {86, middleCAt440 * 9.0}}},
        {"empty description, 19 equal steps",
         "\n19\n63.15789\n126.31579\n189.47368\n252.63158\n315.78947\n378.94737\n442.10526\n505.26316\n"
         "568.42105\n631.57895\n694.73684\n757.89474\n821.05263\n884.21053\n947.36842\n1010.52632\n"
         "1073.68421\n1136.84211\n2/1\n",
         nullptr,
         {{79, middleCAt440 * 2.0}, {41, middleCAt440 / 2.0}}},
        // White keys only, A above middle C at 432 Hz; the black keys are unmapped and the mapping
        // covers notes 36 to 96.
        {"mapping with unmapped keys and its own reference",
         "just major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n",
         "! white.kbm\n12\n36\n96\n60\n69\n432.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n",
         {{69, 432.0},
          {60, 432.0 * 3.0 / 5.0},
          {64, 432.0 * 3.0 / 5.0 * 5.0 / 4.0},
          {72, 432.0 * 6.0 / 5.0},
          {48, 432.0 * 3.0 / 10.0},
          {61, 0.0},
          {70, 0.0},
          {35, 0.0},
          {97, 0.0}}},
        // Both files begin with a UTF-8 byte-order mark; note 0 carries the reference, at the
        // frequency of MIDI note 0 in equal temperament at 440 Hz (below hearing, as files anchor it).
        {"byte-order marks, mapping anchored on note 0",
         "\xef\xbb\xbfquarter tones\n2\n50.0\n100.0\n",
         "\xef\xbb\xbf! anchored.kbm\n0\n0\n127\n0\n0\n8.1757989156\n0\n",
         {{0, 440.0 * std::exp2(-69.0 / 12.0)},
          {24, 440.0 * std::exp2(-57.0 / 12.0)},
          {120, 440.0 * std::exp2(-9.0 / 12.0)}}},
        {"linear mapping of size 0 starting on its middle note",
         "quarter tones\n2\n50.0\n100.0\n",
         "0\n0\n127\n60\n60\n256\n0\n",
         {{60, 256.0}, {61, 256.0 * std::exp2(0.5 / 12.0)}, {84, 256.0 * 2.0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // White-key mapping traced: key 69 is entry 9 of the 12, which is degree 5 (5/3). So
        // middle C is 432·3/5 and key 64 (entry 4, degree 2) is 5/4 above it. Key 72 wraps to
        // entry 0 one period up. Key 61 is an x, and keys 35 and 97 lie outside 36 to 96. In the
        // quarter-tone cases each key is 50 cents from the next, so key 24 lies 12 semitones above
        // key 0.
        const auto table = tableFor(withScale(c.scl, c.kbm));
        for (const auto& [note, hertz] : c.hertz)
        {
            // A silent key must report sounds false, and a sounding key true. Only sounding keys
            // have their pitch compared below.
            EXPECT_EQ(table.sounds[static_cast<size_t>(note)], hertz > 0.0) << "note " << note;
            if (hertz > 0.0)
            {
                // The expected frequency becomes a pitch in semitones, and the table must match it
                // within a thousandth of a cent.
                EXPECT_NEAR(centsBetween(pitchOf(hertz), table.pitch[static_cast<size_t>(note)]), 0.0, 0.001)
                    << "note " << note;
            }
        }
    }
}

TEST(Scala, WithoutAMappingTheScaleFollowsTheReferencePitch)
{
    // With no mapping, middle C sits nine equal semitones under the reference. Moving A to 415 Hz
    // therefore moves the whole scale, and key 61 stays degree 1, a pure fifth above key 60.
    auto settings = withScale("pythagorean fifth\n2\n3/2\n2/1\n");
    settings.referencePitch = 415.0;
    const auto table = tableFor(settings);
    EXPECT_NEAR(table.frequency(60), 415.0 * std::exp2(-9.0 / 12.0), 1e-9);
    EXPECT_NEAR(table.frequency(61), 415.0 * std::exp2(-9.0 / 12.0) * 1.5, 1e-9);
}

TEST(Scala, BrokenFilesNameTheFileTheLineAndTheFault)
{
    struct Case
    {
        bool mapping;
        std::string text;
        std::string error;
    };
    using namespace std::string_literals;
    const std::string tooMany = "many\n1025\n" + std::string(1025 * 6, ' ');
    const Case cases[] = {
        {false, "zero\n2\n0/1\n2/1\n", "bad.scl, line 3: the ratio 0/1 is not above zero"},
        {false, "negative\n2\n3/2\n-2/1\n", "bad.scl, line 4: the ratio -2/1 is not above zero"},
        {false, "divide by zero\n1\n3/0\n", "bad.scl, line 3: the ratio 3/0 is not above zero"},
        {false, "! c\ntoo few\n3\n! c\n3/2\n2/1\n",
         "bad.scl, line 3: the file gives 2 pitches, not the 3 this line announces"},
        {false, "too many\n1\n2/1\n3/1\n\n", "bad.scl, line 4: more pitches than the 1 announced on line 2"},
        {false, "words\n2\nfifth\n2/1\n", "bad.scl, line 3: \"fifth\" is not a ratio or a number of cents"},
        {false, "bad cents\n2\n1.2.3\n2/1\n", "bad.scl, line 3: \"1.2.3\" is not a number of cents"},
        {false, "escape\n1\n\x1b[2J\n", "bad.scl, line 3: \"\\x1b[2J\" is not a ratio or a number of cents"},
        {false, "long\n1\n" + std::string(50, '7') + "x\n",
         "bad.scl, line 3: \"" + std::string(40, '7') + "...\" is not a ratio or a number of cents"},
        {false, "glued\n1\n2/1octave\n",
         "bad.scl, line 3: \"2/1octave\" is not a ratio or a number of cents"},
        {false, "blank pitch\n2\n\n2/1\n", "bad.scl, line 3: a pitch is missing"},
        {false, "count\ntwelve\n", "bad.scl, line 2: the number of pitches is not a whole number"},
        {false, "none\n0\n", "bad.scl, line 2: a scale needs at least one pitch"},
        {false, tooMany, "bad.scl, line 2: more than 1024 pitches"},
        {false, "falling\n1\n-100.0\n", "bad.scl, line 3: the last pitch, the period, is not above 1/1"},
        {false, "! only a comment\n", "bad.scl, line 2: the description line is missing"},
        {false, "big\n1\n2/1\n!" + std::string(64 * 1024, 'x'), "bad.scl: the file is larger than 64 KiB"},
        {true, "12\n0\n127\n60\n69\n440.0\n", "bad.kbm, line 7: the degree of the period is missing"},
        {true, "12\n0\n127\n60\n69\n0.0\n12\n",
         "bad.kbm, line 6: the reference frequency is not a number of hertz from 1 to 20000"},
        {false, "\xff\xfeu\0t\0f\0\n\0"s, "bad.scl: the file is saved as UTF-16; save it as UTF-8"},
        {true, "x\0\n\0"s, "bad.kbm: the file holds NUL bytes, as UTF-16 text does; save it as UTF-8"},
        {true, "12\n0\n200\n60\n69\n440\n12\n",
         "bad.kbm, line 3: the last note is not a whole number from 0 to 127"},
        {true, "12\n60\n59\n60\n69\n440\n12\n",
         "bad.kbm, line 3: the last note is not a whole number from 60 to 127"},
        {true, "2\n0\n127\n60\n61\n440\n12\n0\nx\n", "bad.kbm, line 5: the reference note 61 is unmapped"},
        {true, "2\n0\n127\n60\n60\n440\n12\n0\ny\n",
         "bad.kbm, line 9: the mapping entry \"y\" is neither a degree nor x"},
        {true, "1\n0\n127\n60\n60\n440\n12\n0\n1\n",
         "bad.kbm, line 9: more mapping entries than the map size of 1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.error);
        juce::String error;
        if (c.mapping)
        {
            // The output is given a value before each failing parse, so the check after it can see
            // that a failure leaves it untouched.
            Scala::KeyboardMapping mapping;
            mapping.referenceFrequency = 123.0;
            EXPECT_FALSE(Scala::parseKeyboardMapping("bad.kbm", c.text, mapping, error));
            EXPECT_EQ(mapping.referenceFrequency, 123.0); // what was in force stays
        }
        else
        {
            Scala::Scale scale;
            // A single 700-cent pitch plays the part of the scale in force before the failed
            // parse.
            scale.cents = {700.0};
            EXPECT_FALSE(Scala::parseScale("bad.scl", c.text, scale, error));
            EXPECT_EQ(scale.cents, std::vector<double>{700.0});
        }
        // The whole message is compared, file name and line included.
        EXPECT_EQ(error, juce::String(c.error));
    }
}

TEST(Scala, AThousandAndTwentyFourPitchesAndSixtyFourKibibytesAreAllowed)
{
    // Pitches 1.0 to 1024.0 cents, one per line; the last, 1024 cents, becomes the period.
    std::string text = "big\n1024\n";
    for (int k = 1; k <= 1024; ++k)
        text += std::to_string(k) + ".0\n";
    // The comment line fills the file to exactly 64 KiB; the 2 is its "!" and its newline. With
    // the failing cases above, this pins both limits to their edges: 1024 pitches and 65536 bytes
    // pass, while 1025 pitches and a larger file fail.
    text += "!" + std::string(64 * 1024 - text.size() - 2, 'x') + "\n";
    ASSERT_EQ(text.size(), 64u * 1024u);
    Scala::Scale scale;
    juce::String error;
    ASSERT_TRUE(Scala::parseScale("big.scl", text, scale, error)) << error;
    EXPECT_EQ(scale.size(), 1024);
    EXPECT_EQ(scale.period(), 1024.0);
}

TEST(Scala, KeysTunedOutOfHearingDoNotSound)
{
    // A period of 40 octaves puts every key but middle C's far out of range.
    const auto table = tableFor(withScale("wide\n1\n48000.0\n"));
    // A single 48000-cent pitch is a 40-octave period, so each key lies 40 octaves from its
    // neighbour. Only key 60 stays within hearing.
    EXPECT_TRUE(table.sounds[60]);
    EXPECT_FALSE(table.sounds[61]);
    EXPECT_FALSE(table.sounds[59]);
    // The answer is 1.0 here, as in equal temperament, though key 61 is silent and tuned 480
    // semitones up.
    EXPECT_EQ(table.intervalAbove(60, 1), 1.0);
}

TEST(Scala, TheReferenceFrequencyLiesFromOneHertzToTheTopOfHearing)
{
    // Both bounds are inclusive: 1 and 20000 pass, 0.999 and 20000.001 fail. Values far out on
    // either side fail with the same message.
    const std::pair<const char*, bool> cases[] = {
        {"1", true},      {"1.0", true},        {"8.1757989156", true}, {"20000", true},
        {"0.999", false}, {"20000.001", false}, {"0.000001", false},    {"100000000000000", false},
    };
    for (const auto& [hertz, accepted] : cases)
    {
        SCOPED_TRACE(hertz);
        Scala::KeyboardMapping mapping;
        juce::String error;
        EXPECT_EQ(Scala::parseKeyboardMapping("ref.kbm", "0\n0\n127\n60\n69\n" + std::string(hertz) + "\n0\n",
                                              mapping, error),
                  accepted)
            << error;
        if (accepted)
            EXPECT_EQ(mapping.referenceFrequency, std::stod(hertz));
        else
            EXPECT_EQ(error,
                      "ref.kbm, line 6: the reference frequency is not a number of hertz from 1 to 20000");
    }
}

TEST(Scala, TheKeysATuningSilencesAreCountedAndToldLeavingUnmappedKeysOut)
{
    // Without a mapping key n sounds `step` cents per key from middle C at 440 Hz's; with the linear
    // mapping below, only keys 36 to 96 are mapped, from middle C at the same frequency.
    const auto middleC = 440.0 * std::exp2(-9.0 / 12.0);
    // Counts the keys from first to last whose frequency falls outside 1 Hz to 50 kHz, the range
    // the warning names. Each key is placed step cents per key from middle C.
    const auto silentKeys = [&](double stepCents, int first, int last)
    {
        int count = 0;
        for (int n = first; n <= last; ++n)
        {
            // With a 1200-cent step, key 52 lies eight octaves down at about 1.02 Hz and sounds,
            // while key 51, at about 0.51 Hz, does not. Key 67 lies at about 33.5 kHz and sounds;
            // key 68, at about 67 kHz, does not.
            const double hertz = middleC * std::exp2((n - 60) * stepCents / 1200.0);
            count += hertz < 1.0 || hertz > 50000.0 ? 1 : 0;
        }
        return count;
    };
    // Mapping of size 0 on keys 36 to 96, with middle note and reference note 60 at middle C's
    // frequency and degree 0 as the period. Keys outside 36 to 96 are unmapped and must not be
    // counted as silenced.
    const std::string linear36To96 = "0\n36\n96\n60\n60\n" + std::to_string(middleC) + "\n0\n";
    struct Case
    {
        double stepCents;
        bool mapped;
        int expected;
    };
    // At 100000 cents a key, every key but 60 falls out of range, giving 127. Mapped, only the 61
    // keys from 36 to 96 are counted: 16 sound and 45 are silent. At 100 cents the scale is equal
    // temperament and every key sounds.
    const Case cases[] = {
        {100000.0, false, 127},
        {1200.0, false, silentKeys(1200.0, 0, 127)},
        {1200.0, true, silentKeys(1200.0, 36, 96)},
        {100.0, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.stepCents) + (c.mapped ? ", mapped" : ""));
        const auto scl = "steps\n1\n" + std::to_string(c.stepCents) + "\n";
        const auto settings = withScale(scl.c_str(), c.mapped ? linear36To96.c_str() : nullptr);
        EXPECT_EQ(countKeysTunedOutOfRange(settings), c.expected);
        // With no silent keys the warning is empty. Otherwise it gives the count out of 128 and
        // the range.
        EXPECT_EQ(silentKeysWarning(settings),
                  c.expected == 0 ? juce::String()
                                  : "the tuning leaves " + juce::String(c.expected) +
                                        " of the 128 keys silent: their pitches lie outside 1 Hz to 50 kHz");
    }
    EXPECT_EQ(silentKeys(1200.0, 0, 127), 112); // keys 52 to 67 sound: 261.6 Hz times 2^-8 to 2^7
    // Default settings silence no key and give no warning.
    EXPECT_EQ(countKeysTunedOutOfRange({}), 0);
    EXPECT_TRUE(silentKeysWarning({}).isEmpty());
}

//==============================================================================
// MIDI Tuning Standard

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Wraps the parts, in order, between the F0 and F7 bytes of a system exclusive message.
Bytes sysex(std::initializer_list<Bytes> parts)
{
    Bytes message{0xf0};
    for (const auto& part : parts)
        message.insert(message.end(), part.begin(), part.end());
    message.push_back(0xf7);
    return message;
}

// The exclusive-or of every byte after F0, masked to seven bits, placed before F7.
Bytes withChecksum(Bytes message)
{
    std::uint8_t sum = 0;
    // Starting at index 1 and stopping before the last byte leaves out F0 and F7 themselves.
    for (size_t i = 1; i + 1 < message.size(); ++i)
        sum ^= message[i];
    // Inserting before end() - 1 puts the checksum between the data and F7.
    message.insert(message.end() - 1, static_cast<std::uint8_t>(sum & 0x7f));
    return message;
}

// A key's frequency in the three bytes of the standard: key, then 1/16384 semitones above it.
Bytes frequencyBytes(double pitch)
{
    // The key is the floor of the pitch, and the remainder becomes a 14-bit fraction sent as two
    // 7-bit bytes, high then low. Traced: 69.5 gives key 69 and fraction 8192, so bytes 69, 64, 0;
    // 69.25 gives 4096, so 69, 32, 0.
    const int key = static_cast<int>(std::floor(pitch));
    const int fraction = static_cast<int>(std::lround((pitch - key) * 16384.0));
    return {static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(fraction >> 7),
            static_cast<std::uint8_t>(fraction & 0x7f)};
}

Bytes name16()
{
    // Sixteen bytes placed where the dump forms carry their name.
    return Bytes(16, 'a');
}

Bytes bulkDumpBody()
{
    Bytes body;
    for (int n = 0; n < 128; ++n)
    {
        // Key 64 gets 7F 7F 7F, which the tests expect to leave its pitch unchanged. Every other
        // key n is sent as n + 0.25.
        const auto f = n == 64 ? Bytes{0x7f, 0x7f, 0x7f} : frequencyBytes(n + 0.25);
        body.insert(body.end(), f.begin(), f.end());
    }
    return body;
}

Bytes offsets1Byte()
{
    // 0x40 is no offset, and each step away is one cent, so every pitch class but C and A is left
    // where it was.
    Bytes b(12, 0x40);
    b[0] = 0x40 + 10; // C +10 cents
    b[9] = 0x00;      // A -64 cents
    return b;
}

Bytes offsets2Byte()
{
    Bytes b;
    for (int k = 0; k < 12; ++k)
    {
        // A 14-bit offset centred on 8192, with 8192 per 100 cents. 0x3fff is 16383, or 8191/8192
        // semitone above. 0 is a full semitone below, and 12288 is half a semitone above.
        const int value = k == 0 ? 0x3fff : k == 9 ? 0 : 8192 + 4096; // C +99.988, A -100, others +50 cents
        b.push_back(static_cast<std::uint8_t>(value >> 7));
        b.push_back(static_cast<std::uint8_t>(value & 0x7f));
    }
    return b;
}

// Joins the parts into one byte run without the F0 and F7 that sysex adds.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
} // namespace

TEST(MidiTuning, EveryMessageFormRetunesItsKeys)
{
    // The count 2 is followed by two entries: key 69 to 69.5, and key 60 to 59.0, a key tuned
    // below its own number.
    const auto single = cat({{2}, {69}, frequencyBytes(69.5), {60}, frequencyBytes(59.0)});
    // The table before each message is equal temperament at A = 415 Hz. This puts each key about
    // 1.013 semitones under its number, and the scale/octave forms add their offsets to that.
    const double octaveBase = 12.0 * std::log2(415.0 / 440.0);
    struct Case
    {
        const char* name;
        Bytes message;
        std::vector<std::pair<int, double>> pitches; // key and pitch after the message
    };
    // NaN marks a key the message must leave as it was. It is detected with isnan, since NaN
    // compares equal to nothing.
    const double unchanged = std::nan("");
    // The scale/octave cases check a C in two octaves (60 and 72 in one case, 48 in another) to
    // show that one offset applies to each key of its pitch class. Keys 62 and 69 show the classes
    // left at no offset and at the lowest offset.
    const Case cases[] = {
        {"single note, real time",
         sysex({{0x7f, 0x10, 0x08, 0x02, 0x00}, single}),
         {{69, 69.5}, {60, 59.0}, {61, unchanged}}},
        {"single note, non-real time",
         sysex({{0x7e, 0x7f, 0x08, 0x02, 0x05}, single}),
         {{69, 69.5}, {60, 59.0}}},
        {"single note with bank, real time",
         sysex({{0x7f, 0x00, 0x08, 0x07, 0x01, 0x05}, single}),
         {{69, 69.5}, {60, 59.0}}},
        {"single note with bank, non-real time",
         sysex({{0x7e, 0x00, 0x08, 0x07, 0x01, 0x05}, single}),
         {{69, 69.5}}},
        {"single note, no change",
         sysex({{0x7f, 0x00, 0x08, 0x02, 0x00, 0x01, 69, 0x7f, 0x7f, 0x7f}}),
         {{69, unchanged}}},
        {"bulk dump",
         withChecksum(sysex({{0x7e, 0x00, 0x08, 0x01, 0x03}, name16(), bulkDumpBody()})),
         {{0, 0.25}, {69, 69.25}, {127, 127.25}, {64, unchanged}}},
        {"bulk dump with bank",
         withChecksum(sysex({{0x7e, 0x00, 0x08, 0x04, 0x02, 0x03}, name16(), bulkDumpBody()})),
         {{0, 0.25}, {69, 69.25}, {64, unchanged}}},
        {"scale/octave, 1 byte",
         sysex({{0x7f, 0x00, 0x08, 0x08, 0x03, 0x7f, 0x7f}, offsets1Byte()}),
         {{60, 60.0 + octaveBase + 0.10},
          {72, 72.0 + octaveBase + 0.10},
          {69, 69.0 + octaveBase - 0.64},
          {62, 62.0 + octaveBase}}},
        {"scale/octave, 2 bytes",
         sysex({{0x7e, 0x00, 0x08, 0x09, 0x03, 0x7f, 0x7f}, offsets2Byte()}),
         {{60, 60.0 + octaveBase + 8191.0 / 8192.0},
          {69, 69.0 + octaveBase - 1.0},
          {62, 62.0 + octaveBase + 0.5}}},
        {"scale/octave dump, 1 byte",
         withChecksum(sysex({{0x7e, 0x00, 0x08, 0x05, 0x00, 0x00}, name16(), offsets1Byte()})),
         {{48, 48.0 + octaveBase + 0.10}, {57, 57.0 + octaveBase - 0.64}}},
        {"scale/octave dump, 2 bytes",
         withChecksum(sysex({{0x7e, 0x00, 0x08, 0x06, 0x00, 0x00}, name16(), offsets2Byte()})),
         {{48, 48.0 + octaveBase + 8191.0 / 8192.0}, {57, 57.0 + octaveBase - 1.0}}},
    };
    TuningSettings atBaroquePitch;
    atBaroquePitch.referencePitch = 415.0;
    const auto before = tableFor(atBaroquePitch);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from its own copy of the 415 Hz table, so one message cannot change
        // what the next case sees.
        auto table = before;
        // apply must accept every form here; ASSERT stops the case before its pitches are read
        // from a table that was not retuned.
        ASSERT_TRUE(MidiTuning::apply(c.message.data(), static_cast<int>(c.message.size()), table));
        for (const auto& [note, pitch] : c.pitches)
        {
            EXPECT_NEAR(table.pitch[static_cast<size_t>(note)],
                        std::isnan(pitch) ? before.pitch[static_cast<size_t>(note)] : pitch, 1e-9)
                << "note " << note;
            // Retuning by any of these forms leaves each checked key sounding.
            EXPECT_TRUE(table.sounds[static_cast<size_t>(note)]);
        }
    }
}

TEST(MidiTuning, MalformedTruncatedOrMisaddressedMessagesChangeNothing)
{
    // Layout by index: 0 is F0, 6 is the count of changes, 7 the key, 8 to 10 the three frequency
    // bytes and 11 F7.
    const auto single = sysex({{0x7f, 0x00, 0x08, 0x02, 0x00, 0x01, 69}, frequencyBytes(70.0)});
    auto badChecksum = withChecksum(sysex({{0x7e, 0x00, 0x08, 0x01, 0x03}, name16(), bulkDumpBody()}));
    // Flips the low bit of the checksum, the byte just before F7.
    badChecksum[badChecksum.size() - 2] ^= 0x01;
    auto cutShort = withChecksum(sysex({{0x7e, 0x00, 0x08, 0x01, 0x03}, name16(), bulkDumpBody()}));
    // end() - 3 is the last data byte, since F7 and the checksum follow it, so the dump loses one
    // byte and keeps its checksum.
    cutShort.erase(cutShort.end() - 3);
    const Bytes noEnd(single.begin(), single.end() - 1);
    auto highByte = single;
    // Index 9 is the second frequency byte; 0x80 lies outside the 7-bit range of a data byte.
    highByte[9] = 0x80;
    auto countTooHigh = single;
    // Index 6 is the count, so the message announces two changes and carries one.
    countTooHigh[6] = 2;
    // Most cases are a valid form with one thing changed, so each refusal comes from that one
    // change.
    const std::pair<const char*, Bytes> cases[] = {
        {"bad checksum", badChecksum},
        {"dump a byte short", cutShort},
        {"no F7", noEnd},
        {"a byte with its top bit set", highByte},
        {"more changes announced than given", countTooHigh},
        {"scale/octave a byte short", sysex({{0x7f, 0x00, 0x08, 0x08, 0x03, 0x7f, 0x7f}, Bytes(11, 0x40)})},
        {"not tuning", sysex({{0x7e, 0x00, 0x06, 0x02, 0x00, 0x01, 69}, frequencyBytes(70.0)})},
        {"dump request", sysex({{0x7e, 0x00, 0x08, 0x00, 0x00}})},
        {"manufacturer's message", sysex({{0x41, 0x10, 0x08, 0x02, 0x00, 0x01, 69}, frequencyBytes(70.0)})},
        {"just F0 F7", sysex({})},
    };
    const auto before = tableFor({});
    for (const auto& [name, message] : cases)
    {
        SCOPED_TRACE(name);
        auto table = before;
        // Refusal is checked both ways: apply returns false, and the whole pitch array stays equal
        // to the table before.
        EXPECT_FALSE(MidiTuning::apply(message.data(), static_cast<int>(message.size()), table));
        EXPECT_EQ(table.pitch, before.pitch);
    }
}

//==============================================================================
// Pitch bend

TEST(ChannelBends, FollowsEachChannelsWheelRangeAndResets)
{
    using M = juce::MidiMessage;
    struct Case
    {
        const char* name;
        int range;
        std::vector<M> messages;
        // Cases count channels from 1 to 16 as MIDI does; semitones() takes 0 to 15, hence
        // c.channel - 1.
        int channel; // 1 to 16
        float semitones;
    };
    // Controllers 101 and 100 at 0 select the pitch-bend range parameter; controllers 6 and 38
    // then give its semitones and cents. Traced: 12 and 50 give a range of 12.5, so the bottom of
    // the wheel reads -12.5.
    const auto rpn = [](int channel, int semitones, int cents)
    {
        return std::vector<M>{M::controllerEvent(channel, 101, 0), M::controllerEvent(channel, 100, 0),
                              M::controllerEvent(channel, 6, semitones),
                              M::controllerEvent(channel, 38, cents)};
    };
    // Takes a by value so it can append b and return the joined list without touching the caller's
    // vectors.
    const auto join = [](std::vector<M> a, const std::vector<M>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The wheel is 14 bits centred on 8192, and the bend is range × (value − 8192) / 8192. Traced:
    // 16383 gives 2 × 8191/8192 at range 2, 0 gives -2, and 10240 at range 12 gives 3. A range
    // asked above 48 is held at 48, and a range of 0 keeps the wheel silent even after a range
    // message.
    const Case cases[] = {
        {"range 0 ignores the wheel", 0, {M::pitchWheel(1, 16383)}, 1, 0.0f},
        {"range 0 ignores RPN 0 as well", 0, join(rpn(1, 12, 0), {M::pitchWheel(1, 16383)}), 1, 0.0f},
        {"top of the wheel", 2, {M::pitchWheel(3, 16383)}, 3, 2.0f * 8191.0f / 8192.0f},
        {"bottom of the wheel", 2, {M::pitchWheel(3, 0)}, 3, -2.0f},
        {"a quarter up", 12, {M::pitchWheel(3, 8192 + 2048)}, 3, 3.0f},
        {"another channel stays", 2, {M::pitchWheel(3, 0)}, 4, 0.0f},
        {"RPN 0 sets its channel's range", 2, join(rpn(5, 12, 50), {M::pitchWheel(5, 0)}), 5, -12.5f},
        {"RPN 0 leaves the other channels", 2, join(rpn(5, 12, 50), {M::pitchWheel(6, 0)}), 6, -2.0f},
        {"RPN 0 up to 48 semitones", 2, join(rpn(5, 100, 0), {M::pitchWheel(5, 0)}), 5, -48.0f},
        {"another RPN is not the range",
         2,
         {M::controllerEvent(5, 101, 0), M::controllerEvent(5, 100, 1), M::controllerEvent(5, 6, 12),
          M::pitchWheel(5, 0)},
         5,
         -2.0f},
        {"an NRPN deselects RPN 0",
         2,
         {M::controllerEvent(5, 101, 0), M::controllerEvent(5, 100, 0), M::controllerEvent(5, 99, 3),
          M::controllerEvent(5, 6, 12), M::pitchWheel(5, 0)},
         5,
         -2.0f},
        {"reset all controllers centres", 2, {M::pitchWheel(7, 0), M::controllerEvent(7, 121, 0)}, 7, 0.0f},
        {"all notes off centres", 2, {M::pitchWheel(7, 0), M::allNotesOff(7)}, 7, 0.0f},
        {"reset all controllers deselects the RPN", 2,
         join({M::controllerEvent(8, 101, 0), M::controllerEvent(8, 100, 0), M::controllerEvent(8, 121, 0),
               M::controllerEvent(8, 6, 12)},
              {M::pitchWheel(8, 0)}),
         8, -2.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ChannelBends bends;
        // setRange gives each channel its starting range. Range messages then change only the
        // channel they arrive on.
        bends.setRange(c.range);
        for (const auto& m : c.messages)
            bends.handle(m.getRawData(), m.getRawDataSize());
        EXPECT_FLOAT_EQ(bends.semitones(c.channel - 1), c.semitones);
    }
}

//==============================================================================
// The tuning's part of a saved state

TEST(TuningState, TheDefaultTuningWritesNothing)
{
    // A null element means the default tuning adds nothing to the saved state.
    EXPECT_EQ(TuningState::toXml({}), nullptr);
}

TEST(TuningState, RoundTripKeepsTemperamentPitchBendAndLoadedFiles)
{
    // The description holds &, < and >, and the file name below holds quotes, so the round trip
    // passes characters XML must escape.
    auto settings = withScale("just & <major>\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2\n",
                              "12\n0\n127\n60\n69\n432.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    // withScale leaves fileName and text empty; the state stores both, so they are set here to be
    // compared after reading back.
    settings.scale->fileName = "just \"major\".scl";
    settings.scale->text = "just & <major>\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2\n";
    settings.mapping->fileName = "white.kbm";
    settings.mapping->text = "12\n0\n127\n60\n69\n432.0\n7\n0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";
    settings.temperament = Id::vallotti;
    settings.tonic = 7;
    settings.referencePitch = 415.3;
    settings.bendRange = 24;

    const auto xml = TuningState::toXml(settings);
    ASSERT_NE(xml, nullptr);
    // Reparsing the written string, rather than reading the element directly, puts the escaping
    // through a real write and read.
    const auto reread = juce::parseXML(xml->toString());
    ASSERT_NE(reread, nullptr);
    const auto restored = TuningState::fromXml(reread.get());
    EXPECT_EQ(restored.temperament, Id::vallotti);
    EXPECT_EQ(restored.tonic, 7);
    // Exact equality: the written reference must read back as the same double, not merely a near
    // one.
    EXPECT_EQ(restored.referencePitch, 415.3);
    EXPECT_EQ(restored.bendRange, 24);
    ASSERT_TRUE(restored.scale && restored.mapping);
    EXPECT_EQ(restored.scale->fileName, settings.scale->fileName);
    EXPECT_EQ(restored.scale->text, settings.scale->text);
    EXPECT_EQ(restored.mapping->text, settings.mapping->text);
    // Matching tables show that the restored files, temperament and reference tune the keys as the
    // originals did.
    EXPECT_EQ(tableFor(restored).pitch, tableFor(settings).pitch);
}

TEST(TuningState, EachUnusableValueIsToldAndKeepsItsDefaultWhileTheOthersApply)
{
    // &#10; is a newline inside an attribute, so the stored text keeps its lines.
    const std::string goodScale = R"(<SCALE file="fifths.scl" text="fifths&#10;2&#10;3/2&#10;2/1"/>)";
    const std::string goodMapping =
        R"(<MAPPING file="keys.kbm" text="0&#10;0&#10;127&#10;60&#10;60&#10;256&#10;0"/>)";
    // Announces 1025 pitches, one over the limit, so the stored scale is refused at its count.
    const std::string tooManyPitches = "x&#10;1025&#10;2/1";
    struct Case
    {
        std::string xml;
        Id temperament;
        int tonic;
        double a4;
        int bendRange;
        bool scale, mapping;
        std::vector<juce::String> warnings;
    };
    // The names a temperament attribute accepts, in the order the warning lists them.
    const juce::String temperaments = "equal, pythagorean, meantone-quarter, meantone-sixth, werckmeister3, "
                                      "kirnberger3, vallotti, young2, kellner, lehman-bach, just";
    // In each case, an unusable attribute keeps its default and is named in a warning, while the
    // usable ones still apply. A leading space, a fraction, 4.4e2 and a control byte are refused.
    // A scale's parse error is passed on with its file name in quotes. A mapping with no scale
    // that applies is dropped with its own warning.
    const Case cases[] = {
        {R"(<TUNING temperament="werkmeister" tonic="3" a4="415" bendRange="2"/>)",
         Id::equal,
         3,
         415.0,
         2,
         false,
         false,
         {"temperament takes " + temperaments + ", not 'werkmeister'; it stays at its default, equal"}},
        {R"(<TUNING temperament=" vallotti" tonic="3"/>)",
         Id::equal,
         3,
         440.0,
         0,
         false,
         false,
         {"temperament takes " + temperaments + ", not ' vallotti'; it stays at its default, equal"}},
        {R"(<TUNING temperament="vallotti" tonic="12" a4="415"/>)",
         Id::vallotti,
         0,
         415.0,
         0,
         false,
         false,
         {"tonic takes a whole number from 0 to 11, not '12'; it stays at its default, 0"}},
        {R"(<TUNING temperament="vallotti" tonic="1.5"/>)",
         Id::vallotti,
         0,
         440.0,
         0,
         false,
         false,
         {"tonic takes a whole number from 0 to 11, not '1.5'; it stays at its default, 0"}},
        {R"(<TUNING temperament="just" a4="nan" bendRange="25" tonic="7"/>)",
         Id::just,
         7,
         440.0,
         0,
         false,
         false,
         {"a4 takes 380 to 480, not 'nan'; it stays at its default, 440",
          "bendRange takes a whole number from 0 to 24, not '25'; it stays at its default, 0"}},
        {R"(<TUNING a4="379"/>)",
         Id::equal,
         0,
         440.0,
         0,
         false,
         false,
         {"a4 takes 380 to 480, not '379'; it stays at its default, 440"}},
        {R"(<TUNING a4="4.4e2" bendRange="-1"/>)",
         Id::equal,
         0,
         440.0,
         0,
         false,
         false,
         {"a4 takes 380 to 480, not '4.4e2'; it stays at its default, 440",
          "bendRange takes a whole number from 0 to 24, not '-1'; it stays at its default, 0"}},
        {R"(<TUNING a4="&#27;[2J"/>)",
         Id::equal,
         0,
         440.0,
         0,
         false,
         false,
         {"a4 takes 380 to 480, not '\\x1b[2J'; it stays at its default, 440"}},
        {R"(<TUNING temperament="vallotti"><SCALE file="x.scl" text="bad&#10;2&#10;0/1&#10;2/1"/></TUNING>)",
         Id::vallotti,
         0,
         440.0,
         0,
         false,
         false,
         {"the scale is not applied: 'x.scl', line 3: the ratio 0/1 is not above zero"}},
        {R"(<TUNING temperament="vallotti"><SCALE file="big.scl" text=")" + tooManyPitches +
             R"("/></TUNING>)",
         Id::vallotti,
         0,
         440.0,
         0,
         false,
         false,
         {"the scale is not applied: 'big.scl', line 2: more than 1024 pitches"}},
        {R"(<TUNING bendRange="3"><SCALE file=")" + std::string(256, 'n') +
             R"(" text="fifths&#10;2&#10;3/2&#10;2/1"/></TUNING>)",
         Id::equal,
         0,
         440.0,
         3,
         false,
         false,
         {"the scale's file name is longer than 255 characters; the scale is not applied"}},
        {R"(<TUNING a4="415">)" + goodScale +
             R"(<MAPPING file="far.kbm" text="0&#10;0&#10;127&#10;60&#10;69&#10;100000000000000&#10;0"/>)" +
             "</TUNING>",
         Id::equal,
         0,
         415.0,
         0,
         true,
         false,
         {"the keyboard mapping is not applied: 'far.kbm', line 6: the reference frequency is not a number "
          "of "
          "hertz from 1 to 20000"}},
        {R"(<TUNING temperament="vallotti">)" + goodMapping + "</TUNING>",
         Id::vallotti,
         0,
         440.0,
         0,
         false,
         false,
         {"the keyboard mapping 'keys.kbm' maps the keys of a scale, and the state holds no scale that "
          "applies; it is not applied"}},
        {R"(<TUNING><SCALE file="x.scl" text="x&#10;-3"/>)" + goodMapping + "</TUNING>",
         Id::equal,
         0,
         440.0,
         0,
         false,
         false,
         {"the scale is not applied: 'x.scl', line 2: a scale needs at least one pitch",
          "the keyboard mapping 'keys.kbm' maps the keys of a scale, and the state holds no scale that "
          "applies; it is not applied"}},
        {R"(<TUNING temperament="young2" tonic="2" a4="415.5" bendRange="12">)" + goodScale + goodMapping +
             "</TUNING>",
         Id::young2,
         2,
         415.5,
         12,
         true,
         true,
         {}},
    };
    for (const auto& c : cases)
    {
        // Cut to 200 characters because one case holds a 256-character file name.
        SCOPED_TRACE(c.xml.substr(0, 200));
        const auto xml = juce::parseXML(juce::String(c.xml));
        ASSERT_NE(xml, nullptr);
        std::vector<juce::String> warnings;
        const auto settings =
            TuningState::fromXml(xml.get(), [&](const juce::String& line) { warnings.push_back(line); });
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(settings.temperament, c.temperament);
        EXPECT_EQ(settings.tonic, c.tonic);
        EXPECT_EQ(settings.referencePitch, c.a4);
        EXPECT_EQ(settings.bendRange, c.bendRange);
        EXPECT_EQ(settings.scale.has_value(), c.scale);
        EXPECT_EQ(settings.mapping.has_value(), c.mapping);
        // The instrument reads it the same without being told.
        EXPECT_EQ(tableFor(TuningState::fromXml(xml.get())).pitch, tableFor(settings).pitch);
    }
}

TEST(TuningState, TakingTheTuningOutLeavesOnlyTheParameters)
{
    // Two TUNING elements follow one parameter. The first, just, is the one read, and both are
    // taken out, leaving only the PARAM child.
    const auto state = juce::parseXML(
        R"(<Parameters><PARAM id="attack" value="0.5"/><TUNING temperament="just"/><TUNING temperament="vallotti"/></Parameters>)");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(TuningState::takeFrom(*state).temperament, Id::just);
    EXPECT_EQ(state->getNumChildElements(), 1);
    EXPECT_EQ(state->getChildElement(0)->getTagName(), "PARAM");
}
