/*
 * Turns a tree of reference targets into nested chunks and builds it again from the bytes. Saving
 * and loading both recurse along the references, with a referred object's chunk lying inside the
 * reference chunk of the object that points to it. The loader makes each object before reading its
 * data and references, and hands its class down, because a parameter block can only be made from
 * its owner's class. The first problem throws and abandons the whole load.
 */
#include "standin/maxhost/object_store.h"

#include <utility>

#include "common/error.h"
#include "common/format.h"
#include "sdk/maxsdk/param_block.h"

namespace quorin::maxhost {

namespace {

void saveInto(ISave& out, ReferenceTarget& object) {
    out.BeginChunk(kObjectChunk);
    out.BeginChunk(kObjectClassChunk);
    const Class_ID id = object.ClassID();
    auto* block = dynamic_cast<IParamBlock2*>(&object);
    out.WriteValue(uint32_t(object.SuperClassID()));
    out.WriteValue(uint32_t(id.PartA()));
    out.WriteValue(uint32_t(id.PartB()));
    // Only a parameter block has an id to file; other objects store 0, which the loader reads but
    // does not use.
    out.WriteValue(int16_t(block ? block->ID() : 0));
    out.EndChunk();
    out.BeginChunk(kObjectDataChunk);
    object.Save(&out);
    out.EndChunk();
    for (int i = 0; i < object.NumRefs(); ++i) {
        ReferenceTarget* target = object.GetReference(i);
        // A null reference leaves no chunk, so each target is written with its index: with
        // references 0 and 2 set and 1 null, the chunks carry 0 and 2.
        if (!target) continue;
        out.BeginChunk(kObjectReferenceChunk);
        out.WriteValue(int32_t(i));
        saveInto(out, *target);
        out.EndChunk();
    }
    out.EndChunk();
}

// Deletes an object made while loading unless it was handed on.
struct Made {
    ReferenceTarget* object = nullptr;
    ~Made() {
        if (object) object->DeleteThis();
    }
    ReferenceTarget* release() { return std::exchange(object, nullptr); }
};

class Loader {
public:
    Loader(const uint8_t* bytes, size_t size, const FakeHost& host) : reader_(bytes, size), host_(host) {}

    ReferenceTarget* loadTop() { return loadObjectChunk(nullptr, nullptr); }

private:
    [[noreturn]] void fail(const std::string& what) {
        throwError(format("object chunk at %zu: %s", objectAt_, what.c_str()));
    }

    // The object chunk that begins here; `owner` and `ownerClass` are those of the object that
    // refers to it.
    ReferenceTarget* loadObjectChunk(ReferenceMaker* owner, ClassDesc2* ownerClass) {
        // Kept so that once a nested object has loaded, a later error in this one names this one's
        // offset again.
        const size_t outerObjectAt = objectAt_;
        objectAt_ = reader_.Offset();
        const IOResult opened = reader_.OpenChunk();
        if (opened == IO_END) fail("no object chunk");
        if (opened != IO_OK) fail("the chunk runs past the end of what holds it");
        if (reader_.CurChunkID() != kObjectChunk) fail(format("chunk 0x%04x is not an object", reader_.CurChunkID()));
        // The top object counts as 1, so 64 levels load and the 65th is refused, which bounds the
        // recursion whatever the bytes say.
        if (++depth_ > 64) fail("references nest too deeply");
        if (reader_.OpenChunk() != IO_OK || reader_.CurChunkID() != kObjectClassChunk)
            fail("the object has no class chunk");
        uint32_t superClass = 0, a = 0, b = 0;
        int16_t blockId = 0;
        if (reader_.ReadValue(superClass) != IO_OK || reader_.ReadValue(a) != IO_OK || reader_.ReadValue(b) != IO_OK ||
            reader_.ReadValue(blockId) != IO_OK)
            fail("the class chunk is short");
        reader_.CloseChunk();

        Made made;
        ClassDesc2* objectClass = nullptr;
        // A block is found by its id in the owner's class, not in the host. A block at the top, or
        // one referred to directly by another block, has no owner class and fails.
        if (superClass == PARAMETER_BLOCK2_CLASS_ID) {
            ParamBlockDesc2* desc = ownerClass ? ownerClass->GetParamBlockDescByID(blockId) : nullptr;
            if (!desc || (desc->Flags() & P_CLASS_PARAMS))
                fail(format("no parameter block %d of the owner's class", blockId));
            made.object = CreateParameterBlock2(desc, owner);
        } else {
            ClassDesc* desc = host_.findClass(superClass, Class_ID(a, b));
            if (!desc) fail(format("the host has no class (0x%08x, 0x%08x) of super class 0x%x", a, b, superClass));
            made.object = dynamic_cast<ReferenceTarget*>(desc->Create(TRUE));
            if (!made.object) fail("the class made no object");
            objectClass = dynamic_cast<ClassDesc2*>(desc);
        }

        IOResult result;
        // Chunks are taken in file order until the object's end; one with an unknown id is closed
        // without being read.
        while ((result = reader_.OpenChunk()) == IO_OK) {
            if (reader_.CurChunkID() == kObjectDataChunk) {
                if (made.object->Load(&reader_) != IO_OK) fail("the object's data is damaged");
            } else if (reader_.CurChunkID() == kObjectReferenceChunk) {
                int32_t index = -1;
                if (reader_.ReadValue(index) != IO_OK) fail("the reference chunk is short");
                if (index < 0 || index >= made.object->NumRefs()) fail(format("the object has no reference %d", index));
                ReferenceTarget* target = loadObjectChunk(made.object, objectClass);
                made.object->ReplaceReference(index, target);
                // The slot is read back because the owner may not have taken the target.
                if (made.object->GetReference(index) != target) fail(format("reference %d refused the object", index));
            }
            reader_.CloseChunk();
        }
        if (result == IO_ERROR) fail("a chunk runs past the end of its object");
        reader_.CloseChunk();
        --depth_;
        objectAt_ = outerObjectAt;
        return made.release();
    }

    MemoryChunkReader reader_;
    const FakeHost& host_;
    int depth_ = 0;
    size_t objectAt_ = 0;  // where the object being loaded begins
};

}  // namespace

std::vector<uint8_t> saveObject(ReferenceTarget& object) {
    MemoryChunkWriter writer;
    saveInto(writer, object);
    return writer.bytes();
}

ReferenceTarget* loadObject(const uint8_t* bytes, size_t size, const FakeHost& host) {
    return Loader(bytes, size, host).loadTop();
}

}  // namespace quorin::maxhost
