// The check that every OBJ test makes of the files the OBJ writer wrote: tinyobjloader, an independent
// reader, reads the OBJ and its MTL and finds what the files hold (when the library is installed).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sideformattesting.h"

#ifdef ZYN_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

namespace zyn::zyntest {

// The number of lines of the text that start with the prefix.
inline std::size_t CountLines(const std::string& text, const std::string& prefix) {
    std::size_t count = text.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    const std::string marked = "\n" + prefix;
    for (std::size_t at = text.find(marked); at != std::string::npos; at = text.find(marked, at + 1)) {
        ++count;
    }
    return count;
}

// The "d" value of the material's block in the MTL text; NaN when the block has none.
inline double WrittenOpacity(const std::string& mtl, const std::string& name) {
    const std::size_t block = mtl.find("newmtl " + name + "\n");
    if (block == std::string::npos) {
        return std::nan("");
    }
    const std::size_t end = mtl.find("\nnewmtl ", block + 1);
    const std::size_t d = mtl.find("\nd ", block);
    return d != std::string::npos && d < end ? std::strtod(mtl.c_str() + d + 3, nullptr) : std::nan("");
}

// tinyobjloader reads the OBJ file (and the MTL file it names, beside it) without an error and finds as many
// vertices, texture coordinates, normals, faces and materials as the files hold, and each material's
// dissolve is the opacity ("d") written for it.
inline void CheckWithTinyObjLoader(const std::filesystem::path& objPath) {
#ifdef ZYN_HAVE_TINYOBJLOADER
    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    config.mtl_search_path = objPath.parent_path().string();
    tinyobj::ObjReader reader;
    ASSERT_TRUE(reader.ParseFromFile(objPath.string(), config)) << reader.Error();
    const std::string text = ReadText(objPath);
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    EXPECT_EQ(attrib.vertices.size() / 3, CountLines(text, "v ")) << objPath;
    EXPECT_EQ(attrib.texcoords.size() / 2, CountLines(text, "vt ")) << objPath;
    EXPECT_EQ(attrib.normals.size() / 3, CountLines(text, "vn ")) << objPath;
    std::size_t faces = 0;
    for (const auto& shape : reader.GetShapes()) {
        faces += shape.mesh.num_face_vertices.size();
    }
    EXPECT_EQ(faces, CountLines(text, "f ")) << objPath;
    const std::size_t library = text.find("mtllib ");
    std::string mtl;
    if (library != std::string::npos) {
        const std::size_t end = text.find('\n', library);
        mtl = ReadText(objPath.parent_path() / text.substr(library + 7, end - library - 7));
    }
    EXPECT_EQ(reader.GetMaterials().size(), CountLines(mtl, "newmtl ")) << objPath;
    for (const auto& material : reader.GetMaterials()) {
        const double opacity = WrittenOpacity(mtl, material.name);
        EXPECT_FALSE(std::isnan(opacity)) << material.name;
        EXPECT_FLOAT_EQ(material.dissolve, static_cast<float>(opacity)) << material.name;
    }
#else
    (void)objPath;
#endif
}

} // namespace zyn::zyntest
