// Scripted dialogs: message boxes and the save dialog answered from a queue.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/temp_folder.h"
#include "sdk/ui/dialogs.h"

namespace quorin::ui {
namespace {

// Checks that each dialog call returns at once with an answer from a shared queue, or with its
// default button when the queue is empty. A test queues answers first, calls messageBox or
// getSaveFileName, then reads the result and the dialog log. Queue and log outlive a single test,
// so the fixture empties both before and after every one; a leftover answer would otherwise be
// taken by the next test's first dialog.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        clearDialogAnswers();
        clearDialogLog();
    }
    void TearDown() override {
        clearDialogAnswers();
        clearDialogLog();
    }
};

// One row of the message box table: an empty answer means nothing is queued, so the box falls back
// on its default button, and logged is the button label the dialog log must hold.
struct BoxCase {
    const char* name;
    unsigned type;
    std::optional<DialogAnswer> answer;
    int expected;
    const wchar_t* logged;
};

TEST_F(Dialogs, MessageBoxesTakeTheScriptedButtonOrTheirDefault) {
    const BoxCase cases[] = {
        {"ok box, nothing queued", MB_OK | MB_ICONWARNING, std::nullopt, IDOK, L"OK"},
        {"yes/no, nothing queued", MB_YESNO, std::nullopt, IDYES, L"Yes"},
        {"yes/no, second default", MB_YESNO | MB_DEFBUTTON2, std::nullopt, IDNO, L"No"},
        {"yes/no answered no", MB_YESNO, DialogAnswer::pressing(IDNO), IDNO, L"No"},
        {"ok/cancel cancelled", MB_OKCANCEL, DialogAnswer::cancelling(), IDCANCEL, L"Cancel"},
        {"ok box cancelled: its only button", MB_OK, DialogAnswer::cancelling(), IDOK, L"OK"},
        {"a button the box lacks", MB_OK, DialogAnswer::pressing(IDYES), IDOK, L"OK"},
    };
    for (const BoxCase& c : cases) {
        // Without this the log would grow from row to row, and both the size check and index 0
        // would refer to earlier boxes.
        clearDialogLog();
        if (c.answer) queueDialogAnswer(*c.answer);
        EXPECT_EQ(messageBox(nullptr, L"text", L"Quorin VFB", c.type), c.expected) << c.name;
        // An ASSERT, because the lines below index the first record.
        ASSERT_EQ(dialogLog().size(), 1u);
        EXPECT_EQ(dialogLog()[0].answer, c.logged) << c.name;
        EXPECT_EQ(dialogLog()[0].caption, L"Quorin VFB");
        EXPECT_EQ(dialogLog()[0].type, c.type);
        EXPECT_EQ(pendingDialogAnswers(), 0u) << "each dialog takes one answer";
    }
}

TEST_F(Dialogs, TheSaveDialogTakesATypedNameInItsFolderWithTheDefaultExtension) {
    quorin::testing::TempFolder folder;
    SaveFileRequest request;
    request.fileName = L"quorin_render.exr";
    request.initialFolder = folder.path().wstring();
    request.filters = {{L"EXR", L"*.exr"}, {L"PNG", L"*.png"}};
    request.defaultExtension = L"exr";
    request.flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;

    queueDialogAnswer(DialogAnswer::typing(L"shot", 2));
    // getSaveFileName writes its result into the request, so each call works on a fresh copy and
    // the proposed name and folder stay intact for the next one.
    SaveFileRequest typed = request;
    ASSERT_TRUE(getSaveFileName(typed));
    EXPECT_EQ(typed.fileName, (folder.path() / "shot.exr").wstring());
    // The filter index counts from 1: 2 is the PNG filter. The name still gets .exr, since the
    // extension comes from defaultExtension and not from the chosen filter.
    EXPECT_EQ(typed.filterIndex, 2u);

    // Nothing queued: the default button saves under the proposed name.
    SaveFileRequest proposed = request;
    ASSERT_TRUE(getSaveFileName(proposed));
    EXPECT_EQ(proposed.fileName, (folder.path() / "quorin_render.exr").wstring());
    EXPECT_EQ(proposed.filterIndex, 1u);

    queueDialogAnswer(DialogAnswer::pressing(IDOK));
    SaveFileRequest pressed = request;
    ASSERT_TRUE(getSaveFileName(pressed)) << "OK is the Save button";
    EXPECT_EQ(pressed.fileName, (folder.path() / "quorin_render.exr").wstring());

    queueDialogAnswer(DialogAnswer::cancelling());
    SaveFileRequest cancelled = request;
    EXPECT_FALSE(getSaveFileName(cancelled));
    // A cancelled dialog leaves the proposed bare name as it was, without joining it to the
    // folder.
    EXPECT_EQ(cancelled.fileName, L"quorin_render.exr");

    queueDialogAnswer(DialogAnswer::typing((folder.path() / "missing" / "a.png").wstring()));
    SaveFileRequest missing = request;
    EXPECT_FALSE(getSaveFileName(missing)) << "the path must exist";

    // A name of 305 characters directly under the root, a folder that exists, so the missing
    // folder rule tested above cannot be what refuses it.
    queueDialogAnswer(DialogAnswer::typing(L"/" + std::wstring(300, L'a') + L".exr"));
    SaveFileRequest tooLong = request;
    EXPECT_FALSE(getSaveFileName(tooLong));
}

TEST_F(Dialogs, SavingOverAFileAsksFirstAndNoCancels) {
    quorin::testing::TempFolder folder;
    // The file has to exist beforehand, or no confirmation would be asked.
    folder.write("taken.png", "x");
    SaveFileRequest request;
    request.fileName = L"taken.png";
    request.initialFolder = folder.path().wstring();
    request.flags = OFN_OVERWRITEPROMPT;

    SaveFileRequest unanswered = request;
    EXPECT_FALSE(getSaveFileName(unanswered)) << "the confirmation's default is No";
    // The confirmation is a dialog with a record of its own, second after the save dialog's.
    ASSERT_EQ(dialogLog().size(), 2u);
    EXPECT_EQ(dialogLog()[1].caption, L"Confirm Save As");
    EXPECT_EQ(dialogLog()[1].text, L"taken.png already exists.\nDo you want to replace it?");

    // Order matters: the save dialog takes the first answer and the confirmation it raises takes
    // the second.
    queueDialogAnswer(DialogAnswer::typing(L"taken.png"));
    queueDialogAnswer(DialogAnswer::pressing(IDYES));
    SaveFileRequest confirmed = request;
    EXPECT_TRUE(getSaveFileName(confirmed));
    EXPECT_EQ(confirmed.fileName, (folder.path() / "taken.png").wstring());
}

TEST_F(Dialogs, AnObserverSeesEveryDialogAsItCloses) {
    std::vector<std::wstring> seen;
    // The observer holds a reference to the local vector, so it has to be removed before the test
    // returns.
    setDialogObserver([&](const DialogRecord& record) { seen.push_back(record.kind + L": " + record.answer); });
    messageBox(nullptr, L"a", L"b", MB_OK);
    setDialogObserver({});
    // Runs with no observer set, so the expected list still has a single entry.
    messageBox(nullptr, L"a", L"b", MB_OK);
    EXPECT_EQ(seen, std::vector<std::wstring>{L"message box: OK"});
}

}  // namespace
}  // namespace quorin::ui
