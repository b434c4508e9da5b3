#pragma once

// Objects in a scene file, as the host saves and loads them: each object's class, its own
// chunks (ReferenceMaker::Save) and, in turn, the objects its references lead to. Parameter
// blocks are filed under their block id and rebuilt from their owner's class.
//
// Chunks: an object (0x2000) holds its class (0x2001: super class u32, Class_ID u32 u32, block
// id i16), its data (0x2002) and one chunk a reference (0x2003: the reference index i32, then
// the referred object's own 0x2000 chunk).

#include <cstdint>
#include <vector>

#include "standin/maxhost/fake_host.h"

namespace quorin::maxhost {

inline constexpr USHORT kObjectChunk = 0x2000;
inline constexpr USHORT kObjectClassChunk = 0x2001;
inline constexpr USHORT kObjectDataChunk = 0x2002;
inline constexpr USHORT kObjectReferenceChunk = 0x2003;

std::vector<uint8_t> saveObject(ReferenceTarget& object);

// Creates the object (through the host's classes, in loading mode), loads its data and its
// references. An Error, naming the chunk's offset and what is wrong, when the bytes do not hold
// an object the host can make; nothing made is left behind.
ReferenceTarget* loadObject(const uint8_t* bytes, size_t size, const FakeHost& host);

}  // namespace quorin::maxhost
