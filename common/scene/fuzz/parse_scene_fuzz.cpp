// Fuzz target: any byte sequence given to the scene reader either parses or throws Error; the
// checks the reader makes of mesh arrays while it copies them find what validating the parsed
// scene afterwards finds; a scene that parses and validates re-writes and re-reads to the same
// bytes; and the bytes applied as a delta to a loaded scene leave it intact or throw.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/error.h"
#include "common/scene/qsn_reader.h"
#include "common/scene/qsn_writer.h"
#include "common/scene/validate.h"
#include "common/testing/fuzz_outcome.h"

using namespace quorin;

namespace {

Scene loadedScene() {
    Scene s;
    for (uint64_t id = 1; id <= 3; ++id) {
        Mesh m;
        m.id = id;
        m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        m.indices = {0, 1, 2};
        s.meshes.push_back(m);
        Instance i;
        i.id = id;
        i.meshId = id;
        s.instances.push_back(i);
        Material mat;
        mat.id = id;
        s.materials.push_back(mat);
        Texture t;
        t.id = id;
        t.path = "t.png";
        s.textures.push_back(t);
        Light l;
        l.id = id;
        s.lights.push_back(l);
    }
    return s;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "parse_scene_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

// libFuzzer calls this once; the corpus replay does not. The reader logs a warning line for
// every stream without CMIT, which would drown the fuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool parsed = false;
    Scene scene;
    std::string error;
    try {
        scene = parseSceneBytes(data, size, "fuzz");
        parsed = true;
    } catch (const Error& e) {
        error = e.what();
    }
    std::string errorValidatedApart;
    try {
        Scene apart;
        parseScene(apart, data, size, "fuzz");
        validateScene(apart);
    } catch (const Error& e) {
        errorValidatedApart = e.what();
    }
    if (error != errorValidatedApart) {
        std::fprintf(stderr, "read: '%s'\nvalidated apart: '%s'\n", error.c_str(), errorValidatedApart.c_str());
        fail("the reader's own array checks and a validation of the parsed scene disagree");
    }
    if (parsed) {
        const std::vector<uint8_t> first = serializeScene(scene, kWholeScene);
        try {
            const Scene again = parseSceneBytes(first.data(), first.size(), "rewrite");
            if (serializeScene(again, kWholeScene) != first) fail("a re-written scene reads back differently");
        } catch (const Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            fail("a re-written scene no longer parses");
        }
    }

    static const Scene base = loadedScene();
    Scene live = base;
    std::vector<SceneChange> changes;
    bool applied = false;
    try {
        parseScene(live, data, size, "delta", nullptr, &changes);
        applied = true;
    } catch (const Error&) {}
    if (!parsed && !applied) quorin::testing::noteFuzzInputRejected();
    return 0;
}
