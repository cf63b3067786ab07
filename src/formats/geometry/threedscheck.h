// The structure check of a .3ds file image before lib3ds reads it: lib3ds trusts the counts and lengths it
// reads, so every chunk must lie inside its parent, nesting stays shallow, every count that lib3ds sizes an
// array or a loop by fits its chunk, face indices of material groups stay within the faces, name strings end
// inside their chunk, face corners name points of their mesh (lib3ds computes face normals while reading),
// and keyframer node ids are unique and form no parent cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zyn {

// Main chunks accepted: a mesh file, a project file and an editor file.
inline constexpr std::uint16_t ThreedsMainChunks[3] = {0x4D4D, 0xC23D, 0x3DAA};
// Deepest nesting of chunks accepted.
inline constexpr int ThreedsMaxChunkDepth = 32;

// True when lib3ds may read the image: the main chunk is one of the three, its length fits the image and
// every rule above holds.
bool Check3dsStructure(const unsigned char* data, std::size_t size);

// Where an image that its main chunk says is longer ends, the file cut: "at byte n, inside the chunk
// 0x4110 at byte m", the innermost chunk that runs past the end as far as the chunks holding sub-chunks
// lead; also for a few bytes that begin a main chunk's header. Empty for a whole image, an empty one and
// one that holds no main chunk; empty too, with the refusal noted (NoteMemoryRefusal), when memory is
// refused to the text.
std::string Describe3dsCut(const unsigned char* data, std::size_t size);

// Zero bytes that follow the main chunk of a prepared image.
inline constexpr std::size_t ImageSlack = 64;

// lib3ds inserts each object, light, camera, material, keyframer node and track key after a walk of its
// list, comparing names where it keeps the list in name order, and finds a node's parent by a walk of every
// node: reading a list costs the square of its length. Each list's length times the sum of its records'
// weights (1, and 1/32 for each byte of a record's name), a node list's square once more for the parent
// walks and the squares of the tracks' key counts add up to at most this (one list of 20,000 records of
// empty names).
inline constexpr std::uint64_t ThreedsListWorkCap = 400'000'000;

// Most ancestors a keyframer node may have. lib3ds finds a node's parent and frees a node's children by a
// call per level, 32 bytes of stack each: at this depth it takes 32 KiB of a thread's stack.
inline constexpr std::size_t ThreedsMaxNodeDepth = 1000;

enum class N3dsImageCheck { Accepted, Corrupted, TooManyRecords, TooDeep, OutOfMemory };

// The image lib3ds is handed: the structure check above, then a copy of the file that keeps only the chunks
// the toolkit reads (settings, ambient light, solid background, materials with their colours, percentages
// and two maps, meshes, lights, cameras and keyframer nodes with their tracks), each holding every byte
// lib3ds reads from it, every string ending within lib3ds's field, every track's keys within its chunk,
// one point, texture, matrix and face array a mesh with the points first, and the nodes' ids unique with
// their parents present, no deeper than ThreedsMaxNodeDepth; its lists within ThreedsListWorkCap. Anything
// but Accepted leaves the image empty.
// lib3ds never abandons a read of an accepted image, and so never ends in a loop or leaves process-wide
// state behind.
N3dsImageCheck Prepare3dsImage(const unsigned char* data, std::size_t size,
                               std::vector<unsigned char>& image);

} // namespace zyn
