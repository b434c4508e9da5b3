// Saving the frame-buffer window's image: names, errors, the files, chromaticities, the dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "common/testing/file_size_limit.h"
#include "common/utf8.h"
#include "max/tests/vfb_fixture.h"
#include "max/vfb/vfb_save.h"

namespace quorin::max::vfb {
namespace {

namespace fs = std::filesystem;

// Adds a temporary folder to the window fixture, so that tests can compare full paths in error
// texts and count the files a save leaves behind.
class VfbSave : public VfbTest {
protected:
    std::wstring path(const std::string& name) const { return toWide(folder / name); }
    bool save(const std::string& name, std::wstring& error) const { return saveVfbImage(path(name), error); }
    // The value of an EXR header attribute (the bytes after its name and type), or empty.
    static std::string exrAttribute(const std::string& file, const std::string& name, const std::string& type) {
        // An attribute is stored as its name, a zero byte, its type, a zero byte, a 4-byte size
        // and then the value. The zero bytes are appended as one-character strings because a plain
        // literal would end at the first of them.
        const std::string key = name + std::string(1, '\0') + type + std::string(1, '\0');
        const size_t at = file.find(key);
        if (at == std::string::npos) return {};
        uint32_t size;
        // The size may lie at an unaligned offset, so it is copied out instead of being read
        // through a pointer. The file holds it in little-endian order, which must also be the
        // machine's order.
        std::memcpy(&size, file.data() + at + key.size(), 4);
        return file.substr(at + key.size() + 4, size);
    }
    static std::vector<float> floats(const std::string& bytes) {
        // Bytes beyond the last whole group of four are ignored, and an absent attribute gives an
        // empty vector.
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    quorin::testing::TempFolder folder;
};

TEST_F(VfbSave, TheNameChoosesTheFormatAndOtherNamesAreRefused) {
    std::wstring error;
    // The name is acceptable, so the refusal can only come from the image that has not been
    // submitted yet.
    EXPECT_FALSE(save("before.exr", error));
    EXPECT_EQ(error, L"the VFB has no image");
    submit(solid(4, 2, 0.5f, 0.25f, 1), 4, 2);

    struct NameCase {
        std::wstring name;
        bool saved;
    };
    // Only the end of the name counts, in any letter case: "f.exr.txt" is refused although it
    // contains ".exr".
    const NameCase cases[] = {{L"a.exr", true},  {L"b.EXR", true}, {L"c.Png", true}, {L"d.png", true},
                              {L"e.tif", false}, {L"exr", false},  {L".ex", false},  {L"f.exr.txt", false}};
    for (const NameCase& c : cases) {
        // Cleared so that a message from the previous case cannot pass for this one's.
        error.clear();
        // Names shorter than four characters go in without the folder. With it they would be long
        // enough, and the suffix check would never meet a string shorter than ".exr".
        const std::wstring full = c.name.size() < 4 ? c.name : toWide(folder.path().string()) + L"/" + c.name;
        EXPECT_EQ(saveVfbImage(full, error), c.saved) << toUtf8(c.name);
        if (!c.saved) {
            EXPECT_EQ(error, L"use a .exr (scene-referred) or .png (display-referred) file name");
        }
    }
    EXPECT_TRUE(fs::exists(folder / "b.EXR"));
    EXPECT_FALSE(fs::exists(folder / "e.tif"));
    EXPECT_NE(traceLog().find("vfb: image saved"), std::string::npos);
}

TEST_F(VfbSave, TheExrHoldsTheFloatsAsRenderedAndThePngTheDisplayBytes) {
    // The channels differ in pattern, and values above 1 and below 0 are included, so a swapped
    // plane or a clamp in the EXR would be noticed.
    submit(image(3, 2, [](uint32_t x, uint32_t y) { return std::array<float, 3>{x * 1.5f, float(y), -2.0f}; }), 3, 2);
    setVfbExposure(1.0f);  // exposure reaches the PNG only
    std::wstring error;
    ASSERT_TRUE(save("render.exr", error));
    const std::string exr = quorin::testing::readFile(folder / "render.exr");
    ASSERT_GT(exr.size(), 4u);
    // These four bytes are the magic number that starts an OpenEXR file.
    EXPECT_EQ(exr.substr(0, 4), std::string("\x76\x2f\x31\x01", 4));
    // The last row (y = 1): B plane (-2), G plane (1), R plane (0, 1.5, 3).
    const std::vector<float> lastRow = floats(exr.substr(exr.size() - 36));
    EXPECT_EQ(lastRow, (std::vector<float>{-2, -2, -2, 1, 1, 1, 0, 1.5f, 3}));

    ASSERT_TRUE(save("shown.png", error));
    // The signature takes 8 bytes and the chunk length 4, so the type IHDR is at 12. Width and
    // height fill 16 to 23, then come the bit depth at 24 and the colour type at 25. The row can
    // be searched for below because the pixel bytes appear in the file uncompressed.
    const std::string png = quorin::testing::readFile(folder / "shown.png");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(uint8_t(png[24]), 8u);
    EXPECT_EQ(uint8_t(png[25]), 2u) << "8-bit RGB";
    // Row 1 after its filter byte: (0, 2, 0) shown at EV +1 -> (0, 255, 0), (3, 2, 0) -> (255, 255, 0), ...
    EXPECT_NE(png.find(std::string("\0\0\xff\0\xff\xff\0\xff\xff\0", 10)), std::string::npos);
}

TEST_F(VfbSave, AFailedSaveLeavesTheUsersFileAsItWas) {
    submit(solid(4, 2, 1, 1, 1), 4, 2);
    const std::string kept = folder.write("kept.exr", "the user's older render");
    // Replacing a file by renaming another over it needs write access to the folder only, so the
    // file's own read-only mode has to be respected separately.
    ASSERT_EQ(::chmod(kept.c_str(), 0444), 0);
    std::wstring error;
    EXPECT_FALSE(save("kept.exr", error));
    EXPECT_EQ(error,
              L"cannot write " + path("kept.exr") + L" (disk full, no access or a bad path?): the file is read-only");
    EXPECT_EQ(quorin::testing::readFile(kept), "the user's older render");
    EXPECT_NE(traceLog().find("vfb: image save failed"), std::string::npos);

    // Here the reason comes from the system's error text, and the absent folder is not created.
    EXPECT_FALSE(save("missing/folder.png", error));
    EXPECT_EQ(error, L"cannot write " + path("missing/folder.png") +
                         L" (disk full, no access or a bad path?): No such file or directory");
    // The one entry is kept.exr, so both failed saves have cleaned up.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    // A writable file is replaced whole.
    const std::string older = folder.write("older.png", "old");
    // Three old bytes give way to a complete PNG, whose signature has the letters "PNG" from its
    // second byte on.
    ASSERT_TRUE(save("older.png", error));
    EXPECT_EQ(quorin::testing::readFile(older).substr(1, 3), "PNG");
}

// Under a file-size limit (ulimit -f) the save fails and says so; the limit's signal, which
// would end the host, is never raised, and no temporary file stays behind.
TEST_F(VfbSave, AFileLargerThanTheLimitIsAFailedSaveThatSaysWhy) {
    // The pixels alone need 256 x 128 x 12 = 393216 bytes in the EXR and 98304 in the PNG. Both
    // are far over the limit of 16384 bytes, so writing fails part of the way through.
    submit(solid(256, 128, 0.5f, 0.5f, 0.5f), 256, 128);  // an EXR of about 400 KB, a PNG of about 100 KB
    for (const char* name : {"big.exr", "big.png"}) {
        // The outcome is returned as text, either "saved" or the error message, so one comparison
        // covers both the failure and its reason.
        const quorin::testing::LimitedRun run = quorin::testing::runUnderFileSizeLimit(16u << 10, [&] {
            std::wstring error;
            return saveVfbImage(path(name), error) ? std::string("saved") : toUtf8(error);
        });
        EXPECT_EQ(run.signal, 0) << name;
        EXPECT_EQ(run.text, "cannot write " + folder / name + " (disk full, no access or a bad path?): File too large");
        // Checked inside the loop, so a leftover is blamed on the format that produced it.
        EXPECT_TRUE(fs::is_empty(folder.path())) << name << ": something was left behind";
    }
}

// One setup of the host's colour management and the result expected from it. An empty conversion
// means that the host gets none for this space, and squared makes the given one non-linear.
struct ChromaticityCase {
    const char* name;
    bool managed;
    const wchar_t* space;
    bool withConfig;
    std::optional<std::array<float, 9>> conversion;  // rendering space -> XYZ
    bool squared;
    bool expectChromaticities;
    Chromaticities expected;
    const char* expectedName;
    const char* warning;  // expected in the trace, or null
};

// The x, y pairs of red, green, blue and the white point, in the order in which the members are
// compared below.
constexpr Chromaticities kRec709{0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f};

TEST_F(VfbSave, ChromaticitiesComeFromTheHostsColourManagement) {
    const std::string config = folder.write("config.ocio", "ocio_profile_version: 2\n");
    // Rec.2020 to XYZ (D65).
    const std::array<float, 9> rec2020{0.636958f, 0.144617f, 0.168881f, 0.262700f, 0.677998f,
                                       0.059302f, 0.0f,      0.028073f, 1.060985f};
    // clang-format off
    const ChromaticityCase cases[] = {
        {"management off", false, L"ACEScg", true, std::nullopt, false, true, kRec709,
         "linear Rec.709 (Max colour management off / gamma mode)", nullptr},
        {"ACEScg without config", true, L"ACEScg", false, std::nullopt, false, true,
         {0.713f, 0.293f, 0.165f, 0.83f, 0.128f, 0.044f, 0.32168f, 0.33767f}, "ACEScg (built-in ACEScg)", nullptr},
        {"sRGB without config", true, L"Linear sRGB", false, std::nullopt, false, true, kRec709,
         "Linear sRGB (built-in linear Rec.709)", nullptr},
        {"Rec.2020 without config", true, L"Linear Rec.2020", false, std::nullopt, false, false, {}, "Linear Rec.2020",
         "vfb: warning: the rendering colour space 'Linear Rec.2020' has no OCIO config file: the EXR is written "
         "without chromaticities."},
        {"a working conversion", true, L"Custom Wide", true, rec2020, false, true,
         {0.708f, 0.292f, 0.17f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.329f}, "Custom Wide", nullptr},
        {"a conversion that is not linear", true, L"Linear P3-D65", true, rec2020, true, true,
         {0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f}, "Linear P3-D65 (known primaries)", nullptr},
        {"no conversion, known name", true, L"ACEScg", true, std::nullopt, false, true,
         {0.7132f, 0.2927f, 0.1595f, 0.8388f, 0.1287f, 0.0439f, 0.3127f, 0.329f}, "ACEScg (known primaries)", nullptr},
        {"no conversion, unknown name", true, L"Mystery", true, std::nullopt, false, false, {}, "Mystery",
         "vfb: warning: cannot derive the chromaticities of the rendering colour space 'Mystery': the EXR is written "
         "without them."},
    };
    // clang-format on
    for (const ChromaticityCase& c : cases) {
        // The same fake pipeline serves all the cases, so each one sets these fields again.
        maxhost::FakeColourPipeline& colour = host.colourPipeline();
        colour.configured = true;
        colour.managed = c.managed;
        colour.renderingSpace = c.space;
        colour.configPath = c.withConfig ? toWide(config) : L"";
        // Conversions stay registered for the later cases. That does not disturb them, because the
        // two spaces that get one are not used again.
        if (c.conversion) colour.conversions[{c.space, L"cie_xyz_d65_interchange"}] = {*c.conversion, c.squared};
        Chromaticities got{};
        std::string name;
        EXPECT_EQ(exrChromaticities(got, name), c.expectChromaticities) << c.name;
        EXPECT_EQ(name, c.expectedName) << c.name;
        if (c.expectChromaticities) {
            const float* g = &got.redX;
            const float* e = &c.expected.redX;
            // The tolerance leaves room for the rounding of values derived from a matrix.
            for (int i = 0; i < 8; ++i) EXPECT_NEAR(g[i], e[i], 2e-4) << c.name << " value " << i;
        }
        if (c.warning) {
            EXPECT_NE(traceLog().find(c.warning), std::string::npos) << c.name;
            // Reading the last record of an empty log would be undefined, so the test stops here
            // if nothing was logged. The warning has to reach the host's log as well as the trace.
            ASSERT_FALSE(host.logRecords().empty());
            EXPECT_EQ(host.logRecords().back().type, 2u);
            EXPECT_EQ(host.logRecords().back().title, L"Quorin VFB");
            // A result of 0 from a search limited to position 0 means that the text starts with
            // this prefix.
            EXPECT_EQ(host.logRecords().back().text.rfind(L"Quorin VFB: ", 0), 0u);
        }
    }
}

TEST_F(VfbSave, AnExrWithoutChromaticitiesStillNamesItsColourSpace) {
    host.colourPipeline().configured = true;
    host.colourPipeline().renderingSpace = L"Linear Rec.2020";
    submit(solid(2, 2, 1, 1, 1), 2, 2);
    std::wstring error;
    ASSERT_TRUE(save("wide.exr", error));
    const std::string exr = quorin::testing::readFile(folder / "wide.exr");
    // An empty result means that the attribute is absent from the header, not that it holds zeros.
    EXPECT_TRUE(exrAttribute(exr, "chromaticities", "chromaticities").empty());
    EXPECT_EQ(exrAttribute(exr, "quorin:colorSpace", "string"), "Linear Rec.2020");

    host.colourPipeline().renderingSpace = L"ACEScg";
    // The frame is still the first one and only the host's setting has changed, so the colour
    // space is looked up when saving, not when the frame arrives.
    ASSERT_TRUE(save("aces.exr", error));
    const std::string aces = quorin::testing::readFile(folder / "aces.exr");
    // Exact equality is possible because the built-in numbers are written as they are, without a
    // calculation from a matrix.
    EXPECT_EQ(floats(exrAttribute(aces, "chromaticities", "chromaticities")),
              (std::vector<float>{0.713f, 0.293f, 0.165f, 0.83f, 0.128f, 0.044f, 0.32168f, 0.33767f}));
    EXPECT_EQ(exrAttribute(aces, "quorin:colorSpace", "string"), "ACEScg (built-in ACEScg)");
}

TEST_F(VfbSave, TheSaveDialogOpensInTheOutputFolderAndAddsPngForThePngFilter) {
    host.scene().output.file.SetName((toWide(folder / "shots") + L"/frame.exr").c_str());
    std::filesystem::create_directories(folder.path() / "shots");
    // The folder part of the output name is used only if it exists, which is why the directory is
    // created before this check.
    EXPECT_EQ(defaultSaveFolder(), toWide(folder / "shots"));
    host.scene().output.file.SetName(L"/no/such/folder/frame.exr");
    host.setDir(21, toWide(folder.path().string()));
    EXPECT_EQ(defaultSaveFolder(), toWide(folder.path().string())) << "folder 21 when the output's is missing";

    submit(solid(2, 2, 1, 1, 1), 2, 2);
    ASSERT_TRUE(createVfbWindow());
    struct DialogCase {
        ui::DialogAnswer answer;
        const char* expectedFile;
    };
    // The second argument of typing is the chosen filter: 2 is PNG and 1 is EXR. A name that
    // already ends in .png is left alone under the PNG filter.
    const DialogCase cases[] = {
        {ui::DialogAnswer::typing(L"shown", 2), "shown.exr.png"},  // the dialog adds "exr"; the PNG filter ".png"
        {ui::DialogAnswer::typing(L"as.png", 2), "as.png"},
        {ui::DialogAnswer::typing(L"plain.exr", 1), "plain.exr"},
    };
    for (const DialogCase& c : cases) {
        // The answer has to be queued before the call, because the dialog takes it while
        // saveVfbImageDialog is still running.
        ui::queueDialogAnswer(c.answer);
        saveVfbImageDialog(vfbWindow());
        EXPECT_TRUE(fs::exists(folder / c.expectedFile)) << c.expectedFile;
    }
    // The folder of the last successful save is kept in the window state, which the fixture clears
    // between tests.
    EXPECT_EQ(vfbState().lastSaveFolder, toWide(folder.path().string()));

    // Emptied so that the count below covers this one call.
    ui::clearDialogLog();
    ui::queueDialogAnswer(ui::DialogAnswer::cancelling());
    saveVfbImageDialog(vfbWindow());
    EXPECT_EQ(ui::dialogLog().size(), 1u) << "cancelled: nothing more happens";

    const std::string locked = folder.write("locked.exr", "x");
    ::chmod(locked.c_str(), 0444);
    ui::clearDialogLog();
    ui::queueDialogAnswer(ui::DialogAnswer::typing(L"locked.exr"));
    // Two answers are needed: the first names the existing file, the second says Yes to the prompt
    // that follows. That Yes does not override the read-only mode, so a third entry reports the
    // failure.
    ui::queueDialogAnswer(ui::DialogAnswer::pressing(ui::IDYES));
    saveVfbImageDialog(vfbWindow());
    // Stops the test before entry 2 is read if fewer dialogs were shown.
    ASSERT_EQ(ui::dialogLog().size(), 3u);
    EXPECT_EQ(ui::dialogLog()[2].text, L"Could not save the image: cannot write " + path("locked.exr") +
                                           L" (disk full, no access or a bad path?): the file is read-only");
    EXPECT_EQ(ui::dialogLog()[2].type, ui::MB_OK | ui::MB_ICONWARNING);
}

}  // namespace
}  // namespace quorin::max::vfb
