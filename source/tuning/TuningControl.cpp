#include "TuningControl.h"

#include "FileBytes.h"

TuningSettings TuningControl::get() const
{
    const std::scoped_lock hold(lock);
    return settings;
}

void TuningControl::set(const TuningSettings& newSettings)
{
    const std::scoped_lock hold(lock);
    settings = newSettings;
    handOff.publish({TuningTable::fromSettings(settings), settings.bendRange});
    ++changes;
}

namespace TuningFiles
{
namespace
{
// The file's text as the state will save it. Bytes that are not UTF-8, as in scales written in
// Latin-1, are taken one character each, so the saved text is always well-formed.
juce::String textOf(const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*>(bytes.getData());
    const auto size = static_cast<int>(bytes.getSize());
    if (juce::CharPointer_UTF8::isValidString(data, size))
    {
        auto text = juce::String::fromUTF8(data, size);
        if (text.getNumBytesAsUTF8() == bytes.getSize() &&
            std::memcmp(text.toRawUTF8(), data, bytes.getSize()) == 0)
            return text;
    }
    juce::String text;
    text.preallocateBytes(bytes.getSize() * 2);
    for (int i = 0; i < size; ++i)
        text +=
            juce::String::charToString(static_cast<juce::juce_wchar>(static_cast<unsigned char>(data[i])));
    return text;
}

template <typename Loaded, typename Parse>
bool load(const juce::File& file, std::optional<Loaded>& result, juce::String& error,
          const std::function<bool()>& stopRequested, Parse parse)
{
    const auto name = file.getFileName();
    const auto read = FileBytes::read(file, Scala::maximumFileBytes, stopRequested);
    switch (read.outcome)
    {
        case FileBytes::Outcome::read:
            break;
        case FileBytes::Outcome::missing:
            error = "cannot find " + file.getFullPathName();
            return false;
        case FileBytes::Outcome::directory:
            error = file.getFullPathName() + " is a directory";
            return false;
        case FileBytes::Outcome::empty:
            error = name + ": the file is empty";
            return false;
        case FileBytes::Outcome::tooLarge:
            error =
                name + ": the file is larger than " + juce::String(Scala::maximumFileBytes / 1024) + " KiB";
            return false;
        case FileBytes::Outcome::unreadable:
            error = "cannot read " + file.getFullPathName() + ": " + read.reason;
            return false;
        case FileBytes::Outcome::stopped:
            error = "reading " + file.getFullPathName() + " was interrupted";
            return false;
    }
    const juce::MemoryBlock bytes(read.bytes.data(), read.bytes.size());
    // Checked before the bytes become text, which would hide a UTF-16 byte-order mark.
    if (!Scala::isReadableText(name, {static_cast<const char*>(bytes.getData()), bytes.getSize()}, error))
        return false;
    Loaded loaded;
    loaded.fileName = name;
    loaded.text = textOf(bytes);
    if (!parse(name, std::string_view(loaded.text.toRawUTF8(), loaded.text.getNumBytesAsUTF8()), loaded,
               error))
        return false;
    result = std::move(loaded);
    return true;
}
} // namespace

bool loadScale(const juce::File& file, TuningSettings& settings, juce::String& error,
               const std::function<bool()>& stopRequested)
{
    return load(file, settings.scale, error, stopRequested,
                [](const auto& name, auto text, auto& loaded, auto& message)
                { return Scala::parseScale(name, text, loaded.scale, message); });
}

bool loadMapping(const juce::File& file, TuningSettings& settings, juce::String& error,
                 const std::function<bool()>& stopRequested)
{
    return load(file, settings.mapping, error, stopRequested,
                [](const auto& name, auto text, auto& loaded, auto& message)
                { return Scala::parseKeyboardMapping(name, text, loaded.mapping, message); });
}
} // namespace TuningFiles
