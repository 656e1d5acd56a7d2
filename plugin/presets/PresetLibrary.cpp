#include "PresetLibrary.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
// Writes the whole block and makes it durable before the rename makes it
// visible: a crash after the rename must not leave an empty file.
bool writeDurably (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;

    const auto* data = static_cast<const char*> (bytes.getData());
    size_t done = 0;
    bool ok = true;

    while (ok && done < bytes.getSize())
    {
        const auto n = ::write (fd, data + done, bytes.getSize() - done);
        if (n > 0)
            done += (size_t) n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }

    ok = ok && ::fsync (fd) == 0;
    return ::close (fd) == 0 && ok;
}

juce::String describe (const juce::File& f) { return "\"" + f.getFullPathName() + "\""; }

// Held while a save picks its file and renames onto it, across processes:
// two saves of one new name at once then end in one file, not two.
struct FolderLock
{
    // The folder itself is locked, so that no lock file is left in it.
    explicit FolderLock (const juce::File& folder)
        : fd (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd >= 0)
            while (::flock (fd, LOCK_EX) != 0 && errno == EINTR) {}
    }

    ~FolderLock()
    {
        if (fd >= 0)
            ::close (fd);   // releases the lock
    }

    const int fd;
};
} // namespace

PresetLibrary::PresetLibrary() : PresetLibrary (defaultFolder()) {}

PresetLibrary::PresetLibrary (juce::File f) : writeFile (writeDurably), folder (std::move (f)) {}

juce::File PresetLibrary::defaultFolder()
{
    // An XDG_DATA_HOME that is not an absolute path is to be ignored.
    auto base = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    if (! juce::File::isAbsolutePath (base))
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share").getFullPathName();

    return juce::File (base).getChildFile ("KELO VORO").getChildFile ("Presets");
}

std::vector<PresetLibrary::Entry> PresetLibrary::scan() const
{
    std::vector<Entry> entries;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false,
                                                   juce::String ("*") + PresetFile::extension))
    {
        const auto read = PresetFile::fromFile (file);
        entries.push_back (read.ok() ? Entry { read.contents.name, file, {}, read.contents.values }
                                     : Entry { file.getFileNameWithoutExtension(), file, read.error, {} });
    }

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
    {
        const auto order = a.name.compareNatural (b.name);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return entries;
}

std::optional<PresetLibrary::Entry> PresetLibrary::find (const juce::String& name) const
{
    for (auto& entry : scan())
        if (entry.readable() && entry.name == name)
            return entry;

    return std::nullopt;
}

juce::String PresetLibrary::fileNameFor (const juce::String& name) const
{
    // Separators, control characters and the characters other systems
    // refuse become a space; runs of dots become one, and none may lead.
    juce::String safe;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        safe << (c < 0x20 || c == 0x7f || juce::String ("/\\:*?\"<>|").containsChar (c) ? juce::juce_wchar (' ') : c);
    }

    while (safe.contains (".."))
        safe = safe.replace ("..", ".");

    safe = safe.trimCharactersAtStart (". ").trimEnd();

    // At most 120 bytes of UTF-8, cut between characters.
    while (safe.getNumBytesAsUTF8() > 120)
        safe = safe.dropLastCharacters (1).trimEnd();

    if (safe.isEmpty())
        safe = "Preset";

    // Unique in the folder, case aside, unless the file already holds this
    // very name (then a save replaces it).
    const auto existing = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    const auto taken = [&] (const juce::String& candidate)
    {
        for (const auto& f : existing)
            if (f.getFileName().equalsIgnoreCase (candidate))
                return true;
        return false;
    };

    auto candidate = safe + PresetFile::extension;
    for (int n = 2; taken (candidate); ++n)
        candidate = safe + " " + juce::String (n) + PresetFile::extension;

    return candidate;
}

juce::Result PresetLibrary::makeFolder() const
{
    if (folder.isDirectory())
        return juce::Result::ok();

    // Another instance may make it (or its parents) at the same moment:
    // what counts is that the folder is there afterwards.
    std::error_code error;
    std::filesystem::create_directories (folder.getFullPathName().toStdString(), error);
    if (! folder.isDirectory())
        return juce::Result::fail ("The presets folder " + describe (folder) + " cannot be made.");

    return juce::Result::ok();
}

juce::Result PresetLibrary::save (const PresetFile::Contents& preset) const
{
    if (preset.name.trim().isEmpty())
        return juce::Result::fail ("A preset needs a name.");

    if (auto made = makeFolder(); made.failed())
        return made;

    // Hidden and of its own name, so that no reader lists it and two saves
    // at once never share one: the process and a count within it. (A Uuid's
    // random seed is a shared unguarded static in the framework.)
    static std::atomic<juce::uint32> saves { 0 };
    const auto temporary = folder.getChildFile ("." + juce::String ((int) ::getpid()) + "-" + juce::String (++saves) + ".tmp");
    const auto text = PresetFile::toText (preset);
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

    if (! writeFile (temporary, bytes))
    {
        temporary.deleteFile();
        return juce::Result::fail ("The preset cannot be written into " + describe (folder) + " (is the disk full or the folder read-only?).");
    }

    const FolderLock lock (folder);
    const auto existing = find (preset.name);
    const auto target = existing ? existing->file : folder.getChildFile (fileNameFor (preset.name));

    // rename(2) replaces the target in one step (juce::File::moveFileTo
    // deletes it first).
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        return juce::Result::fail ("The preset cannot be saved as " + describe (target) + ".");
    }

    return juce::Result::ok();
}

juce::Result PresetLibrary::rename (const Entry& entry, const juce::String& newName) const
{
    if (newName.trim().isEmpty())
        return juce::Result::fail ("A preset needs a name.");

    if (newName == entry.name)
        return juce::Result::ok();

    if (find (newName))
        return juce::Result::fail ("A preset named \"" + newName + "\" exists already.");

    auto read = PresetFile::fromFile (entry.file);
    if (! read.ok())
        return juce::Result::fail ("\"" + entry.name + "\" cannot be read: " + read.error + ".");

    read.contents.name = newName;
    if (auto saved = save (read.contents); saved.failed())
        return saved;

    entry.file.deleteFile();
    return juce::Result::ok();
}

juce::Result PresetLibrary::remove (const Entry& entry) const
{
    if (! entry.file.existsAsFile() || entry.file.getParentDirectory() != folder)
        return juce::Result::fail ("\"" + entry.name + "\" is not in the presets folder.");

    return entry.file.deleteFile() ? juce::Result::ok()
                                   : juce::Result::fail ("\"" + entry.name + "\" cannot be deleted.");
}
