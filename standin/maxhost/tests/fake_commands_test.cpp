// The stand-in host's command machinery: what its MAXScript runner accepts, how its menus place
// entries, and its notification registry.
#include <gtest/gtest.h>

#include "common/utf8.h"
#include "standin/maxhost/fake_commands.h"

namespace quorin::maxhost {
namespace {

// A script runs when its brackets and strings are balanced and it defines something, or when it is
// a call whose needs are met. Neither call in the table has them met: no toolbar is defined and no
// render callback is set.
TEST(FakeMaxScript, OnlyWellFormedDefinitionsAndTheToolbarCallOfADefinedToolbarRun) {
    struct Case {
        const wchar_t* script;
        bool runs;
    };
    // The second script has a ')' inside quotes, which must not close the bracket opened before
    // it.
    const Case cases[] = {
        {L"macroScript A category:\"Q\"\n(\n  on execute do Foo.bar()\n)", true},
        {L"fn f = (\n  \"a ) string\"\n)", true},
        {L"macroScript A\n(\n  on execute do Foo.bar(\n)", false},  // a parenthesis left open
        {L"macroScript A tooltip:\"open\n()", false},               // a string left open
        {L"rollout R \"R\"\n(\n]\n)", false},                       // brackets crossed
        {L"print 3", false},                                        // defines nothing
        {L"quorinShowToolbar()", false},                            // nothing defined yet
        {L"max quick render", false},                               // no final render given
        {L"", false},
    };
    for (const Case& c : cases) {
        // A new host for each script, so that no definition from one row can make a later row run.
        FakeMaxScript host;
        EXPECT_EQ(host.run(c.script), c.runs) << toUtf8(c.script);
    }
}

TEST(FakeMaxScript, TheToolbarCallRecreatesOneDockedToolbar) {
    FakeMaxScript host;
    ASSERT_TRUE(
        host.run(L"global QuorinToolbarRollout\nrollout QuorinToolbarRollout \"Quorin\"\n(\n)\n"
                 L"fn quorinShowToolbar =\n(\n  true\n)"));
    EXPECT_TRUE(host.defines(L"QuorinToolbarRollout"));
    EXPECT_TRUE(host.run(L"quorinShowToolbar()"));
    // The second call replaces the toolbar: two have been created by then, but one is present.
    EXPECT_TRUE(host.run(L"quorinShowToolbar()"));
    ASSERT_EQ(host.toolbars().size(), 1u);
    EXPECT_TRUE(host.toolbars()[0].docked);
    EXPECT_EQ(host.toolbarsCreated(), 2);
    int renders = 0;
    // True for the first render and false for the second, so the two calls below show that run()
    // passes the callback's answer on.
    host.setQuickRender([&] { return ++renders == 1; });
    EXPECT_TRUE(host.run(L"max quick render"));
    EXPECT_FALSE(host.run(L"max quick render")) << "the render's own answer";
}

TEST(FakeMenu, EntriesGoBeforeTheNamedEntryOrAtTheEndAndIdsAreUnique) {
    FakeMenu bar;
    bar.addHostEntry(L"help", L"Help");
    MaxSDK::CUI::IMenu* a = bar.CreateSubMenu(L"a", L"A", L"help");
    ASSERT_NE(a, nullptr);
    // No entry is called "nowhere", so B goes to the end, after Help, while A went in front of it.
    ASSERT_NE(bar.CreateSubMenu(L"b", L"B", L"nowhere"), nullptr);
    EXPECT_EQ(bar.CreateSubMenu(L"a", L"Again"), nullptr) << "an id in use";
    EXPECT_TRUE(a->CreateSeparator(L"s"));
    EXPECT_FALSE(a->CreateSeparator(L"s")) << "an id in use";
    // The separator "s" sits inside sub-menu A, yet its id is taken for the bar as well: ids are
    // unique over the whole menu tree.
    EXPECT_EQ(bar.CreateSubMenu(L"s", L"S"), nullptr) << "nor in a sub-menu";
    std::vector<std::wstring> order;
    for (const FakeMenu::Entry& e : bar.entries()) order.push_back(e.id);
    EXPECT_EQ(order, (std::vector<std::wstring>{L"a", L"help", L"b"}));
}

// Adds the broadcast code itself, so the sum tells which codes arrived and not just how many.
void countCall(void* param, NotifyInfo* info) { *static_cast<int*>(param) += info->intcode; }

TEST(FakeNotifications, BroadcastsReachTheRegisteredCodeUntilUnregistered) {
    FakeNotifications host;
    int sum = 0;
    EXPECT_EQ(host.registerProc(countCall, &sum, 20), 1);
    // The same procedure and parameter under a second code. Unregistering code 20 must leave this
    // one, so the last two broadcasts add 0 and 80 to the 20 from before.
    host.registerProc(countCall, &sum, 80);
    host.broadcast(20);
    EXPECT_EQ(sum, 20);
    EXPECT_EQ(host.unregisterProc(countCall, &sum, 20), 1);
    EXPECT_EQ(host.unregisterProc(countCall, &sum, 20), 0) << "nothing left to unregister";
    host.broadcast(20);
    host.broadcast(80);
    EXPECT_EQ(sum, 100);
    EXPECT_EQ(host.count(80), 1);
}

}  // namespace
}  // namespace quorin::maxhost
