// The structure check of a .3ds file image before lib3ds reads it: lib3ds trusts the counts and lengths it
// reads, so every chunk must lie inside its parent, nesting stays shallow, every count that lib3ds sizes an
// array or a loop by fits its chunk, face indices of material groups stay within the faces, name strings end
// inside their chunk, face corners name points of their mesh (lib3ds computes face normals while reading),
// and keyframer node ids are unique and form no parent cycle.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyn {

// Main chunks accepted: a mesh file, a project file and an editor file.
inline constexpr std::uint16_t ThreedsMainChunks[3] = {0x4D4D, 0xC23D, 0x3DAA};
// Deepest nesting of chunks accepted.
inline constexpr int ThreedsMaxChunkDepth = 32;

// True when lib3ds may read the image: the main chunk is one of the three, its length fits the image and
// every rule above holds.
bool Check3dsStructure(const unsigned char* data, std::size_t size);

} // namespace zyn
