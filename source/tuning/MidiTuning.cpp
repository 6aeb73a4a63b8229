#include "MidiTuning.h"

namespace MidiTuning
{
namespace
{
enum Form : std::uint8_t
{
    bulkDump = 0x01,
    singleNote = 0x02,
    bulkDumpWithBank = 0x04,
    scaleOctaveDump1Byte = 0x05,
    scaleOctaveDump2Byte = 0x06,
    singleNoteWithBank = 0x07,
    scaleOctave1Byte = 0x08,
    scaleOctave2Byte = 0x09,
};

constexpr int nameBytes = 16;

// The three bytes of a note's frequency: a key, then a 14-bit fraction of a semitone above it.
// 7F 7F 7F leaves the note as it is.
void setNote(TuningTable& table, int note, const std::uint8_t* frequency)
{
    if (frequency[0] == 0x7f && frequency[1] == 0x7f && frequency[2] == 0x7f)
        return;
    const int fraction = (frequency[1] << 7) | frequency[2];
    table.setPitch(note, frequency[0] + fraction / 16384.0);
}

// Twelve cents offsets from equal temperament, C first, applied to every octave.
void setOctave(TuningTable& table, const std::uint8_t* offsets, bool twoBytes)
{
    for (int n = 0; n < TuningTable::numNotes; ++n)
    {
        const auto* offset = offsets + (n % 12) * (twoBytes ? 2 : 1);
        const double cents =
            twoBytes ? (((offset[0] << 7) | offset[1]) - 8192) * (100.0 / 8192.0) : offset[0] - 64.0;
        table.setPitch(n, n + table.referenceOffset + cents / 100.0);
    }
}

// The checksum of a dump: the exclusive-or of every byte between F0 and the checksum itself.
bool checksumMatches(const std::uint8_t* data, int numBytes)
{
    std::uint8_t sum = 0;
    for (int i = 1; i < numBytes - 2; ++i)
        sum ^= data[i];
    return (sum & 0x7f) == data[numBytes - 2];
}
} // namespace

bool apply(const std::uint8_t* data, int numBytes, TuningTable& table)
{
    // F0, universal real-time (7F) or non-real-time (7E), device ID, tuning (08), form, ..., F7.
    constexpr int headerBytes = 5;
    if (numBytes < headerBytes + 1 || data[0] != 0xf0 || data[numBytes - 1] != 0xf7 ||
        (data[1] != 0x7e && data[1] != 0x7f) || data[3] != 0x08)
        return false;
    for (int i = 1; i < numBytes - 1; ++i)
        if (data[i] >= 0x80)
            return false;

    const auto* body = data + headerBytes;
    const int bodyBytes = numBytes - headerBytes - 1;
    switch (data[4])
    {
        case bulkDump:
        case bulkDumpWithBank:
        {
            const int head = (data[4] == bulkDumpWithBank ? 2 : 1) + nameBytes;
            if (bodyBytes != head + 3 * TuningTable::numNotes + 1 || !checksumMatches(data, numBytes))
                return false;
            for (int n = 0; n < TuningTable::numNotes; ++n)
                setNote(table, n, body + head + 3 * n);
            return true;
        }
        case singleNote:
        case singleNoteWithBank:
        {
            const int head = data[4] == singleNoteWithBank ? 3 : 2;
            if (bodyBytes < head)
                return false;
            const int changes = body[head - 1];
            if (bodyBytes != head + 4 * changes)
                return false;
            for (int k = 0; k < changes; ++k)
            {
                const auto* change = body + head + 4 * k;
                setNote(table, change[0], change + 1);
            }
            return true;
        }
        case scaleOctave1Byte:
        case scaleOctave2Byte:
        {
            const bool twoBytes = data[4] == scaleOctave2Byte;
            constexpr int channelMaskBytes = 3;
            if (bodyBytes != channelMaskBytes + 12 * (twoBytes ? 2 : 1))
                return false;
            setOctave(table, body + channelMaskBytes, twoBytes);
            return true;
        }
        case scaleOctaveDump1Byte:
        case scaleOctaveDump2Byte:
        {
            const bool twoBytes = data[4] == scaleOctaveDump2Byte;
            const int head = 2 + nameBytes;
            if (bodyBytes != head + 12 * (twoBytes ? 2 : 1) + 1 || !checksumMatches(data, numBytes))
                return false;
            setOctave(table, body + head, twoBytes);
            return true;
        }
        default:
            return false;
    }
}
} // namespace MidiTuning
