/*
 * Tests reading and writing of INI-style settings, first on text in memory and then on real files.
 * The text tests fix which line a lookup finds and which bytes an update may change. The file
 * tests add what happens around them: defaults for a missing file, modes, links and paths that are
 * not regular files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/private_profile.h"
#include "common/testing/temp_folder.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

TEST(PrivateProfile, LooksUpLikeWindows) {
    // Line ends are mixed on purpose, and two sections differ only in case and blanks, so the
    // lookup has to choose between them.
    const std::string file =
        "\xEF\xBB\xBF[First]\r\n"
        "default=one\r\n"
        "[ RenderDevices ]\r\n"
        "; default=commented\r\n"
        "  DEFAULT =  \"GPU-quoted\"  \r\n"
        "default=second\r\n"
        "empty=\r\n"
        "bare\r\n"
        "single='x'\n"
        "mixed=\"x'\n"
        "[renderdevices]\n"
        "other=later section\n";
    struct Case {
        const char* section;
        const char* key;
        // An empty string is a key that was found without a value; nullopt is a key or section
        // that was not found.
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"First", "default", "one"},                 // section right after a byte-order mark
        {"renderdevices", "Default", "GPU-quoted"},  // names ignore case and blanks; quotes go
        {"RenderDevices", "empty", ""},
        {"RenderDevices", "bare", ""},
        {"RenderDevices", "single", "x"},
        {"RenderDevices", "mixed", "\"x'"},        // quotes that do not pair stay
        {"RenderDevices", "other", std::nullopt},  // only the first matching section counts
        {"RenderDevices", "; default", "commented"},
        {"Missing", "default", std::nullopt},
        {"RenderDevices", "missing", std::nullopt},
    };
    // Of the two default keys in the section the first one wins. A leading semicolon makes no
    // comment: it is part of the key's name, so that line is found only when asked for with it.
    for (const Case& c : cases)
        EXPECT_EQ(findProfileValue(file, c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(findProfileValue("default=x\n[s]\n", "s", "default"), std::nullopt);  // keys before any section
}

TEST(PrivateProfile, UpdatesInPlaceAndKeepsEveryOtherLine) {
    struct Case {
        std::string before;
        std::string after;
    };
    // New lines take the line end the file already uses, or '\n' in an empty text, and a last line
    // without an end gets one first. A new key goes after the section's last entry, before the
    // blank line that separates the next section. An existing key keeps its spelling, but its
    // whole value is replaced, including what follows a semicolon.
    const Case cases[] = {
        {"", "[RenderDevices]\ndefault=v\n"},
        {"; note\r\n[Other]\r\nx=1", "; note\r\n[Other]\r\nx=1\r\n[RenderDevices]\r\ndefault=v\r\n"},
        {"[renderDEVICES]\r\n  Default = old ; kept?\r\nz=2\r\n", "[renderDEVICES]\r\nDefault=v\r\nz=2\r\n"},
        {"[RenderDevices]\nz=2\n\n[Next]\ny=3\n", "[RenderDevices]\nz=2\ndefault=v\n\n[Next]\ny=3\n"},
        {"[RenderDevices]\nz=2", "[RenderDevices]\nz=2\ndefault=v\n"},
        {"[RenderDevices]\n[Next]\n", "[RenderDevices]\ndefault=v\n[Next]\n"},
        {"x\r\n[RenderDevices\t\r", "x\r\n[RenderDevices\t\r\r\ndefault=v\r\n"},  // a lone '\r' ends the file
    };
    for (const Case& c : cases) {
        EXPECT_EQ(updateProfileValue(c.before, "RenderDevices", "default", "v"), c.after) << c.before;
        // Reading the result back shows that lookup and update agree on sections and keys, even
        // for the header without a closing bracket.
        EXPECT_EQ(findProfileValue(c.after, "RenderDevices", "default"), "v") << c.after;
    }
}

// A line break, an equals sign in the key or a bracket in the section name would be read back as
// something else, so the update returns no text at all.
TEST(PrivateProfile, RefusesWhatTheFormatCannotHold) {
    EXPECT_FALSE(updateProfileValue("", "Sec", "key", "two\nlines"));
    EXPECT_FALSE(updateProfileValue("", "Sec", "a=b", "v"));
    EXPECT_FALSE(updateProfileValue("", "Sec", "[key", "v"));
    EXPECT_FALSE(updateProfileValue("", "S]ec", "key", "v"));
    EXPECT_FALSE(updateProfileValue("", " ", "key", "v"));
    EXPECT_FALSE(updateProfileValue("", "Sec", "", "v"));
}

class PrivateProfileFile : public ::testing::Test {
protected:
    static std::string read(const fs::path& path) { return testing::readFile(path.string()); }
    testing::TempFolder folder;
    // This refers into folder, so folder must be declared first to be constructed before it.
    const fs::path& dir_ = folder.path();
};

TEST_F(PrivateProfileFile, CreatesTheFileButNeverTheFolder) {
    const std::string path = (dir_ / "Quorin.ini").string();
    EXPECT_EQ(getPrivateProfileString(path, "RenderDevices", "default", "auto"), "auto");
    ASSERT_TRUE(writePrivateProfileString(path, "RenderDevices", "default", "GPU-a"));
    // The other spelling must find the existing entry; otherwise the file would end up with two
    // sections.
    ASSERT_TRUE(writePrivateProfileString(path, "renderdevices", "DEFAULT", "GPU-b"));
    EXPECT_EQ(read(path), "[RenderDevices]\ndefault=GPU-b\n");
    EXPECT_EQ(getPrivateProfileString(path, "RenderDevices", "default", "auto"), "GPU-b");
    // A new settings file is readable and writable by its owner alone.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0600));

    EXPECT_FALSE(writePrivateProfileString((dir_ / "missing" / "Quorin.ini").string(), "S", "k", "v"));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    EXPECT_FALSE(writePrivateProfileString(dir_.string(), "S", "k", "v"));  // a folder is no settings file
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left
}

// A settings path that names a FIFO or a device reads as no file, at once.
TEST_F(PrivateProfileFile, FifosAndDevicesReadAsMissing) {
    const std::string fifo = (dir_ / "Quorin.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(60);  // a blocking open ends the test instead of hanging it
    EXPECT_EQ(getPrivateProfileString(fifo, "RenderDevices", "default", "auto"), "auto");
    // Writing must refuse too, since replacing the path would turn the FIFO into a regular file.
    EXPECT_FALSE(writePrivateProfileString(fifo, "RenderDevices", "default", "GPU-a"));
    ::alarm(0);
    // This device never reaches an end of file, so reading it to the end would not return.
    EXPECT_EQ(getPrivateProfileString("/dev/zero", "RenderDevices", "default", "auto"), "auto");
}

TEST_F(PrivateProfileFile, ReplacesTheTargetOfALinkAndKeepsItsMode) {
    const fs::path target = dir_ / "real.ini";
    std::ofstream(target, std::ios::binary) << "; mine\r\n";
    // A mode other than the 0600 of new files shows that the existing one is carried over.
    fs::permissions(target, fs::perms(0640));
    fs::create_symlink(target, dir_ / "Quorin.ini");
    ASSERT_TRUE(writePrivateProfileString((dir_ / "Quorin.ini").string(), "RenderDevices", "default", "auto"));
    // Renaming a new file over the link itself would leave a regular file here and the target
    // unchanged.
    EXPECT_TRUE(fs::is_symlink(dir_ / "Quorin.ini"));
    EXPECT_EQ(read(target), "; mine\r\n[RenderDevices]\r\ndefault=auto\r\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
}

}  // namespace
}  // namespace quorin
