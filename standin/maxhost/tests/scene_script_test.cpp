/*
 * Checks how scene scripts are read, from the words of a line through the statements that change a
 * fake host to the wording of the errors. Tests feed script text to runSceneScript together with a
 * name, then read the result back through the host or through the parameter block of its
 * production renderer. The fixture gives each test a host of its own, whereas the count of living
 * renderers is shared by the whole process. That count shows whether replaced renderers and failed
 * creations were really deleted.
 */
#include <gtest/gtest.h>

#include "common/testing/error_of.h"
#include "standin/maxhost/scene_script.h"
#include "standin/maxhost/tests/test_renderer.h"

namespace quorin::maxhost::testing {
namespace {

using quorin::testing::errorOf;

// Quotes may open in the middle of a word: server_path="/a b/x" stays one word and loses its
// quotes. A # starts a comment only where a word would start, so label=a#b is kept whole. Inside
// quotes a backslash escapes a quote or another backslash, while \n stays two characters.
TEST(SceneScript, SplitsWordsLikeAShellWithoutOne) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {"   # only a comment", {}},
        {"renderer Quorin spp=4 # a comment", {"renderer", "Quorin", "spp=4"}},
        {"scene_file \"my scene.max\"\r", {"scene_file", "my scene.max"}},
        {"renderer Q server_path=\"/a b/x\" label=a#b", {"renderer", "Q", "server_path=/a b/x", "label=a#b"}},
        {"x \"say \\\"hi\\\" \\\\ \\n\"", {"x", "say \"hi\" \\ \\n"}},
        {"x \"\"", {"x", ""}},
        {"\ttime\t48", {"time", "48"}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitScriptWords(c.line), c.words) << c.line;
    EXPECT_EQ(errorOf([] { splitScriptWords("x \"open"); }), "unterminated quote");
}

class SceneScriptHost : public ::testing::Test {
protected:
    // Scripts find a renderer by its class name, so the class has to be registered before a test
    // runs its first script.
    void SetUp() override { host.registerClass(&testRendererDesc()); }
    FakeHost host;
};

TEST_F(SceneScriptHost, DescribesTheSessionAndItsRenderer) {
    // The renderer is named here by its class name with the space, which needs quotes; the other
    // tests use the internal name TestRenderer. Both have to find the same class.
    runSceneScript(
        "scene_file \"shot 12.max\"\n"
        "time 4800\n"
        "directory 9 /home/me/max\n"
        "\n"
        "renderer \"Test Renderer\" count=7 scale=-0.25 on=false label=\"a b\" tint=0.5,0.25,1 file=x.exr\n",
        "s.txt", host);
    EXPECT_EQ(host.GetCurFileName(), L"shot 12.max");
    EXPECT_EQ(host.GetTime(), 4800);
    EXPECT_STREQ(host.GetDir(9), L"/home/me/max");
    // A directory that no statement has set reads as an empty string, not as null.
    EXPECT_STREQ(host.GetDir(10), L"");
    auto* renderer = dynamic_cast<TestRenderer*>(host.GetRenderer(RS_Production, false));
    ASSERT_NE(renderer, nullptr);
    IParamBlock2& block = *renderer->block;
    EXPECT_EQ(block.GetInt(kCount), 7);
    // Values such as -0.25 and 0.5 are exact in binary, so comparing for equality is enough here
    // and for the tint.
    EXPECT_EQ(block.GetFloat(kScale), -0.25f);
    EXPECT_EQ(block.GetInt(kOn), 0);
    EXPECT_STREQ(block.GetStr(kLabel), L"a b");
    EXPECT_STREQ(block.GetStr(kFile), L"x.exr");
    Color tint;
    Interval valid = FOREVER;
    block.GetValue(kTint, 0, tint, valid);
    EXPECT_EQ(tint, Color(0.5f, 0.25f, 1.0f));

    // A second renderer statement replaces the first, which the host ends.
    runSceneScript("renderer TestRenderer loaded label=stored", "s.txt", host);
    // The count spans the process, so this also fails if an earlier test's host left its renderer
    // alive.
    EXPECT_EQ(TestRenderer::alive, 1);
}

TEST_F(SceneScriptHost, ALoadedRendererGetsItsBlockFromTheFile) {
    runSceneScript("renderer TestRenderer loaded label=stored", "s.txt", host);
    auto* renderer = dynamic_cast<TestRenderer*>(host.GetRenderer(RS_Production, false));
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(renderer->block, nullptr);
    EXPECT_STREQ(renderer->block->GetStr(kLabel), L"stored");
    // The script gives no count, so the block holds 5, the default in its description.
    EXPECT_EQ(renderer->block->GetInt(kCount), 5);
}

// Values read from a scene file are no edit: the loaded renderer hears of no change, while the
// same values set on a new renderer are changes, one a parameter.
TEST_F(SceneScriptHost, ALoadedRendererHearsOfNoChangeWhileItsBlockIsRead) {
    for (const bool loaded : {true, false}) {
        runSceneScript(std::string("renderer TestRenderer ") + (loaded ? "loaded " : "") + "label=stored count=3",
                       "s.txt", host);
        auto* renderer = dynamic_cast<TestRenderer*>(host.GetRenderer(RS_Production, false));
        ASSERT_NE(renderer, nullptr);
        EXPECT_STREQ(renderer->block->GetStr(kLabel), L"stored");
        EXPECT_EQ(renderer->block->GetInt(kCount), 3);
        // The script sets two parameters, label and count, so the new renderer has heard two
        // changes.
        EXPECT_EQ(renderer->changes, loaded ? 0 : 2);
        renderer->block->SetValue(kCount, 0, 4);  // an edit after the load is heard
        EXPECT_EQ(renderer->changes, loaded ? 1 : 3);
    }
    // A file value the class cannot take leaves nothing behind.
    const int alive = TestRenderer::alive;
    // The count was taken before the failing scripts; a half-loaded renderer left over from either
    // would raise it.
    EXPECT_EQ(errorOf([&] { runSceneScript("renderer TestRenderer loaded count=x", "s", host); }),
              "s:1: parameter count: 'x' is not an integer");
    EXPECT_EQ(errorOf([&] { runSceneScript("renderer TestRenderer loaded spp=4", "s", host); }),
              "s:1: the renderer 'TestRenderer' has no parameter 'spp'");
    EXPECT_EQ(TestRenderer::alive, alive);
}

TEST_F(SceneScriptHost, ErrorsNameTheScriptAndTheLine) {
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"lens 1", "s:1: unknown statement 'lens'"},
        {"\n\ntime", "s:3: expected: time <ticks>"},
        {"time 1.5", "s:1: time '1.5' is not an integer"},
        {"directory nine /x", "s:1: directory number 'nine' is not an integer"},
        {"scene_file \"a", "s:1: unterminated quote"},
        {"renderer", "s:1: expected: renderer <class> [loaded] [name=value ...]"},
        {"renderer Scanline", "s:1: no renderer class 'Scanline'"},
        {"renderer TestRenderer spp=4", "s:1: the renderer 'TestRenderer' has no parameter 'spp'"},
        {"renderer TestRenderer count", "s:1: expected name=value, not 'count'"},
        {"renderer TestRenderer count=4x", "s:1: parameter count: '4x' is not an integer"},
        {"renderer TestRenderer count=99999999999", "s:1: parameter count: '99999999999' is not an integer"},
        {"renderer TestRenderer on=yes", "s:1: parameter on: 'yes' is not 1, 0, true or false"},
        {"renderer TestRenderer scale=1,5", "s:1: parameter scale: '1,5' is not a number"},
        {"renderer TestRenderer tint=1,1", "s:1: parameter tint: '1,1' is not a colour r,g,b"},
    };
    for (const Case& c : cases) EXPECT_EQ(errorOf([&] { runSceneScript(c.script, "s", host); }), c.error) << c.script;
    EXPECT_EQ(errorOf([&] { loadSceneScript("/nonexistent/scene.txt", host); }),
              "cannot open the scene script /nonexistent/scene.txt");
}

}  // namespace
}  // namespace quorin::maxhost::testing
